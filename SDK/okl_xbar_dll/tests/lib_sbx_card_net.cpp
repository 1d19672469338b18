// Card network settings on the simulated second-generation cards of slots 2 (input) and 11
// (output): the library, the state database and the card agree after every change;
// unchanged and clashing values never reach the card; port changes and factory resets are
// announced to the core.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "okl_baseDB.h"
#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"
#include "xbar_suite_agents.h"

namespace {

using xbartest::Agent;
using Bytes = std::vector<u8>;

// ---- agent side ----------------------------------------------------------------------------

// "-" stands for a null buffer.
bool parse_hex(const std::string &text, Bytes &out)
{
    out.clear();
    if (text == "-")
        return false;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return true;
}

std::string hex(const u8 *b, size_t n)
{
    std::string s;
    char t[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof(t), "%02X", b[i]);
        s += t;
    }
    return s;
}

u32 read_u32(std::istringstream &in)
{
    std::string w;
    in >> w;
    return static_cast<u32>(std::stoll(w, nullptr, 0));
}

const u8 *arg_buf(std::istringstream &in, Bytes &store)
{
    std::string w;
    in >> w;
    return parse_hex(w, store) ? store.data() : nullptr;
}

using DbSet = int (*)(OBJ_OKL_XBAR_HANDLE *, u32, const u8 *);
using DbGet = int (*)(OBJ_OKL_XBAR_HANDLE *, u32, u8 *);
using NetSet = int (*)(OBJ_OKL_XBAR_HANDLE *, u32, const u8 *, u8 *);

struct Kind {
    const char *name;
    size_t len;
    DbSet db_set;
    DbGet db_get;
    DbGet hw_get;
    NetSet checked;  // null for the MAC (no act flag)
    DbSet plain;
    DbSet force;     // MAC only
};

const Kind kKinds[] = {
    {"mac", 6, okl_xbar_set_card_mac_information, okl_xbar_get_card_mac, okl_xbar_get_card_mac_fromHW, nullptr,
     okl_xbar_set_card_mac, okl_xbar_force_set_card_mac},
    {"ip", 4, okl_xbar_set_card_ip_information, okl_xbar_get_card_ip, okl_xbar_get_card_ip_fromHW,
     okl_xbar_set_card_net_ip, okl_xbar_set_card_ip, nullptr},
    {"mask", 4, okl_xbar_set_card_mask_information, okl_xbar_get_card_mask, okl_xbar_get_card_mask_fromHW,
     okl_xbar_set_card_net_mask, okl_xbar_set_card_mask, nullptr},
    {"gate", 4, okl_xbar_set_card_gate_information, okl_xbar_get_card_gate, okl_xbar_get_card_gate_fromHW,
     okl_xbar_set_card_net_gate, okl_xbar_set_card_gate, nullptr},
};

const Kind *kind_of(std::istringstream &in)
{
    std::string k;
    in >> k;
    for (const Kind &x : kKinds)
        if (k == x.name)
            return &x;
    return nullptr;
}

// A getter's result and the caller's buffer (prefilled with 0xAA) after it.
std::string get_text(DbGet fn, OBJ_OKL_XBAR_HANDLE *h, u32 slot, size_t len, bool null_buf)
{
    u8 buf[8];
    std::fill(std::begin(buf), std::end(buf), 0xAA);
    const int rc = fn(h, slot, null_buf ? nullptr : buf);
    return std::to_string(rc) + " " + hex(buf, len);
}

// cn_db KIND SLOT [HEX|-]: without a value the stored value, with one the store's result.
xbartest::AgentCommand cmd_db("cn_db", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const Kind *k = kind_of(in);
    const u32 slot = read_u32(in);
    std::string v;
    if (!(in >> v))
        return get_text(k->db_get, h, slot, k->len, false);
    Bytes b;
    return std::to_string(k->db_set(h, slot, parse_hex(v, b) ? b.data() : nullptr));
});

// cn_hw KIND SLOT [-]: the card's value, or tcp/udp/iptype.
xbartest::AgentCommand cmd_hw("cn_hw", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string k;
    in >> k;
    const u32 slot = read_u32(in);
    if (k == "iptype")
        return std::to_string(okl_xbar_get_card_ip_type(h, slot));
    if (k == "tcp" || k == "udp")
        return std::to_string(
            okl_xbar_get_card_net_port_fromHW(h, slot, k == "tcp" ? em_matrix_net_tcp : em_matrix_net_udp));
    if (k == "port") {
        const u32 type = read_u32(in);
        return std::to_string(okl_xbar_get_card_net_port_fromHW(h, slot, static_cast<EM_MATRIX_NET_PORT_TYPE>(type)));
    }
    std::istringstream kin(k);
    const Kind *kind = kind_of(kin);
    std::string null_flag;
    in >> null_flag;
    return get_text(kind->hw_get, h, slot, kind->len, null_flag == "-");
});

// cn_set KIND SLOT HEX|-: the checked setter ("rc act" where it has the flag).
xbartest::AgentCommand cmd_set("cn_set", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const Kind *k = kind_of(in);
    const u32 slot = read_u32(in);
    Bytes b;
    const u8 *v = arg_buf(in, b);
    if (k->checked == nullptr)
        return std::to_string(k->plain(h, slot, v));
    u8 act = 7;
    const int rc = k->checked(h, slot, v, &act);
    return std::to_string(rc) + " " + std::to_string(act);
});

// cn_plain KIND SLOT HEX: the checked setter without the flag.
xbartest::AgentCommand cmd_plain("cn_plain", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const Kind *k = kind_of(in);
    const u32 slot = read_u32(in);
    Bytes b;
    return std::to_string(k->plain(h, slot, arg_buf(in, b)));
});

// cn_cfg SLOT IP MASK GATE, cn_force_cfg SLOT IP MASK GATE.
std::string cfg(OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in, bool force)
{
    const u32 slot = read_u32(in);
    Bytes a, m, g;
    const u8 *pa = arg_buf(in, a);
    const u8 *pm = arg_buf(in, m);
    const u8 *pg = arg_buf(in, g);
    return std::to_string(force ? okl_xbar_force_set_card_netcfg(h, slot, pa, pm, pg)
                                : okl_xbar_set_card_netcfg(h, slot, pa, pm, pg));
}
xbartest::AgentCommand cmd_cfg("cn_cfg", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return cfg(h, in, false);
});
xbartest::AgentCommand cmd_force_cfg("cn_force_cfg", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return cfg(h, in, true);
});
xbartest::AgentCommand cmd_force_mac("cn_force_mac", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = read_u32(in);
    Bytes b;
    return std::to_string(okl_xbar_force_set_card_mac(h, slot, arg_buf(in, b)));
});

// cn_port SLOT TYPE [PORT]: set on the card, or the stored port. cn_portinfo SLOT TYPE PORT.
xbartest::AgentCommand cmd_port("cn_port", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = read_u32(in);
    const auto type = static_cast<EM_MATRIX_NET_PORT_TYPE>(read_u32(in));
    std::string p;
    if (!(in >> p))
        return std::to_string(okl_xbar_get_card_net_port(h, slot, type));
    return std::to_string(okl_xbar_set_card_net_port(h, slot, type, static_cast<u16>(std::stoul(p))));
});
xbartest::AgentCommand cmd_portinfo("cn_portinfo", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = read_u32(in);
    const auto type = static_cast<EM_MATRIX_NET_PORT_TYPE>(read_u32(in));
    const u32 port = read_u32(in);
    return std::to_string(okl_xbar_set_card_net_port_information(h, slot, type, static_cast<u16>(port)));
});

xbartest::AgentCommand cmd_iptype("cn_iptype", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = read_u32(in);
    return std::to_string(okl_xbar_set_card_ip_type(h, slot, static_cast<EM_MATRIX_IP_TYPE>(read_u32(in))));
});
xbartest::AgentCommand cmd_op("cn_op", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = read_u32(in);
    return std::to_string(okl_xbar_card_net_operate(h, slot, static_cast<EM_MATRIX_NET_PORT_OPERATION>(read_u32(in))));
});
xbartest::AgentCommand cmd_factory("cn_factory", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = read_u32(in);
    const auto io = static_cast<EM_MATRIX_IO_TYPE>(static_cast<int>(read_u32(in)));
    return std::to_string(okl_xbar_card_factory(h, slot, io, static_cast<EM_MATRIX_FACTORY_MODE>(read_u32(in))));
});
xbartest::AgentCommand cmd_sig("cn_sig", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string w;
    in >> w;
    if (w == "off")
        okl_xbar_pipe_param_disable_sig(h);
    else
        okl_xbar_pipe_param_enable_sig(h);
    return std::string("ok");
});
// cn_event SLOT TYPE PID: the card-parameter event as a process with that pid sends it.
xbartest::AgentCommand cmd_event("cn_event", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = read_u32(in);
    const auto type = static_cast<EM_MATRIX_CARD_PARAM_IRQ_TYPE>(read_u32(in));
    const pid_t real = h->pid;
    h->pid = static_cast<pid_t>(read_u32(in));
    okl_xbar_dlltoServer_innersignal_card_network(h, slot, type);
    h->pid = real;
    return std::string("ok");
});
xbartest::AgentCommand cmd_sql("cn_sql", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    std::string sql;
    std::getline(in, sql);
    // 1: the statement ran.
    return std::to_string(okl_bdb_exeSQL(sql.c_str()));
});

// Every call with a null handle: the results in one line.
xbartest::AgentCommand cmd_nullh("cn_nullh", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &) {
    u8 b[6] = {1, 2, 3, 4, 5, 6};
    std::vector<int> r;
    for (const Kind &k : kKinds) {
        r.push_back(k.db_set(nullptr, 2, b));
        r.push_back(k.db_get(nullptr, 2, b));
        r.push_back(k.hw_get(nullptr, 2, b));
        r.push_back(k.plain(nullptr, 2, b));
        if (k.checked != nullptr)
            r.push_back(k.checked(nullptr, 2, b, nullptr));
    }
    r.push_back(okl_xbar_set_card_net_port_information(nullptr, 2, em_matrix_net_tcp, 1));
    r.push_back(okl_xbar_get_card_net_port(nullptr, 2, em_matrix_net_tcp));
    r.push_back(okl_xbar_get_card_ip_type(nullptr, 2));
    r.push_back(okl_xbar_get_card_net_port_fromHW(nullptr, 2, em_matrix_net_tcp));
    r.push_back(okl_xbar_set_card_netcfg(nullptr, 2, b, b, b));
    r.push_back(okl_xbar_set_card_net_port(nullptr, 2, em_matrix_net_tcp, 1));
    r.push_back(okl_xbar_set_card_ip_type(nullptr, 2, em_matrix_ip_v4));
    r.push_back(okl_xbar_card_net_operate(nullptr, 2, em_matrix_net_port_reset));
    r.push_back(okl_xbar_force_set_card_mac(nullptr, 2, b));
    r.push_back(okl_xbar_force_set_card_netcfg(nullptr, 2, b, b, b));
    r.push_back(okl_xbar_card_factory(nullptr, 2, em_matrix_in, em_matrix_oklen_mode));
    okl_xbar_dlltoServer_innersignal_card_network(nullptr, 2, em_matrix_card_param_irq_tcp);
    std::string out;
    for (int x : r)
        out += (out.empty() ? "" : " ") + std::to_string(x);
    return out;
});

// ---- test side ----------------------------------------------------------------------------

std::string s(u32 v) { return std::to_string(v); }

// One core (brought up once) and one application serve every test; each test starts from
// the default network rows of slots 2 and 11, no faults, inner signals enabled and no
// event waiting at the core.
class CardNet : public xbartest::BroughtUpSuite<CardNet> {
protected:
    void SetUp() override
    {
        BroughtUpSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ("1", core_->ask("cn_sql update tabcardnetwork set net_mac='000000000000',net_ip='00000000',"
                                  "net_mask='FFFFFFFF',net_gate='FFFFFFFF',tcp_port=0,udp_port=0;"));
        ASSERT_EQ("ok", app_->ask("cn_sig on"));
        drain_core();
    }

    // The card's network record (okl_simctl status SLOT).
    static Json::Value card_net(int slot) { return okltest::simctl({"status", std::to_string(slot)})["card"]["net"]; }
    // Network frames (order 0x22) the card heard so far.
    static int net_frames(int slot) { return frames_with(slot, "EB 5F 22"); }
    static int frames_with(int slot, const std::string &prefix)
    {
        const Json::Value heard = okltest::simctl({"frames", std::to_string(slot)});
        int n = 0;
        for (const auto &f : heard["frames"])
            if (f["hex"].asString().rfind(prefix, 0) == 0)
                ++n;
        return n;
    }
    // Card and database agree on every value of the slot.
    void expect_card_equals_db(int slot)
    {
        const Json::Value n = card_net(slot);
        std::string mac = n["mac"].asString();
        mac.erase(std::remove(mac.begin(), mac.end(), '-'), mac.end());
        EXPECT_EQ("0 " + mac, app_->ask("cn_db mac " + s(slot))) << slot;
        EXPECT_EQ("0 " + quad_hex(n["ip"].asString()), app_->ask("cn_db ip " + s(slot))) << slot;
        EXPECT_EQ("0 " + quad_hex(n["mask"].asString()), app_->ask("cn_db mask " + s(slot))) << slot;
        EXPECT_EQ("0 " + quad_hex(n["gateway"].asString()), app_->ask("cn_db gate " + s(slot))) << slot;
        EXPECT_EQ(std::to_string(n["tcp"].asInt()), app_->ask("cn_port " + s(slot) + " 0")) << slot;
        EXPECT_EQ(std::to_string(n["udp"].asInt()), app_->ask("cn_port " + s(slot) + " 1")) << slot;
    }
    static std::string quad_hex(const std::string &dotted)
    {
        unsigned a = 0, b = 0, c = 0, d = 0;
        std::sscanf(dotted.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
        char t[9];
        std::snprintf(t, sizeof(t), "%02X%02X%02X%02X", a, b, c, d);
        return t;
    }
    // Copies what the card holds into the database, as the hardware server's set-up does.
    void adopt_card_values(int slot)
    {
        const Json::Value n = card_net(slot);
        std::string mac = n["mac"].asString();
        mac.erase(std::remove(mac.begin(), mac.end(), '-'), mac.end());
        ASSERT_EQ("0", core_->ask("cn_db mac " + s(slot) + " " + mac));
        ASSERT_EQ("0", core_->ask("cn_db ip " + s(slot) + " " + quad_hex(n["ip"].asString())));
        ASSERT_EQ("0", core_->ask("cn_db mask " + s(slot) + " " + quad_hex(n["mask"].asString())));
        ASSERT_EQ("0", core_->ask("cn_db gate " + s(slot) + " " + quad_hex(n["gateway"].asString())));
        ASSERT_EQ("0", core_->ask("cn_portinfo " + s(slot) + " 0 " + std::to_string(n["tcp"].asInt())));
        ASSERT_EQ("0", core_->ask("cn_portinfo " + s(slot) + " 1 " + std::to_string(n["udp"].asInt())));
    }
    std::string app_pid16() const { return std::to_string(app_->pid() & 0xFFFF); }
    // The next event the core received from an application: "bits param" or "none".
    std::string core_event(int ms = 3000)
    {
        std::istringstream in(core_->ask("fromapp " + std::to_string(ms)));
        int rc = 0, src = 0;
        unsigned thread = 0, param = 0;
        std::string bits;
        in >> rc >> src >> thread >> param >> bits;
        if (rc != 1)
            return "none";
        return bits + " " + std::to_string(param);
    }
    static std::string card_param(unsigned type, unsigned slot, unsigned pid16)
    {
        return "4000 " + std::to_string(type << 24 | slot << 16 | pid16);
    }
};

TEST_F(CardNet, DatabaseValuesRoundTrip)
{
    // The default rows.
    EXPECT_EQ("0 000000000000", app_->ask("cn_db mac 2"));
    EXPECT_EQ("0 00000000", app_->ask("cn_db ip 11"));
    EXPECT_EQ("0 FFFFFFFF", app_->ask("cn_db mask 2"));
    EXPECT_EQ("0 FFFFFFFF", app_->ask("cn_db gate 11"));
    EXPECT_EQ("0", app_->ask("cn_port 2 0"));

    EXPECT_EQ("0", app_->ask("cn_db mac 2 001A2B3C4D5E"));
    EXPECT_EQ("0", app_->ask("cn_db ip 2 0A000102"));
    EXPECT_EQ("0", app_->ask("cn_db mask 2 FFFF0000"));
    EXPECT_EQ("0", app_->ask("cn_db gate 2 0A000001"));
    EXPECT_EQ("0", app_->ask("cn_portinfo 2 0 6000"));
    EXPECT_EQ("0", app_->ask("cn_portinfo 2 1 60000"));
    EXPECT_EQ("0 001A2B3C4D5E", core_->ask("cn_db mac 2"));
    EXPECT_EQ("0 0A000102", core_->ask("cn_db ip 2"));
    EXPECT_EQ("0 FFFF0000", core_->ask("cn_db mask 2"));
    EXPECT_EQ("0 0A000001", core_->ask("cn_db gate 2"));
    EXPECT_EQ("6000", core_->ask("cn_port 2 0"));
    EXPECT_EQ("60000", core_->ask("cn_port 2 1"));
    EXPECT_EQ(0, net_frames(2)) << "the database setters never talk to the card";

    // A stored text that is too short reads as a database failure; the buffer is kept.
    EXPECT_EQ("1", core_->ask("cn_sql update tabcardnetwork set net_ip='0A00' where slot_id=2;"));
    EXPECT_EQ("-8 AAAAAAAA", app_->ask("cn_db ip 2"));
    EXPECT_EQ("1", core_->ask("cn_sql update tabcardnetwork set tcp_port=-4 where slot_id=2;"));
    EXPECT_EQ("-8", app_->ask("cn_port 2 0"));
}

TEST_F(CardNet, QueriesReadTheCard)
{
    for (int slot : {2, 11}) {
        const Json::Value n = card_net(slot);
        std::string mac = n["mac"].asString();
        mac.erase(std::remove(mac.begin(), mac.end(), '-'), mac.end());
        EXPECT_EQ("0 " + mac, app_->ask("cn_hw mac " + s(slot)));
        EXPECT_EQ("0 " + quad_hex(n["ip"].asString()), app_->ask("cn_hw ip " + s(slot)));
        EXPECT_EQ("0 " + quad_hex(n["mask"].asString()), app_->ask("cn_hw mask " + s(slot)));
        EXPECT_EQ("0 " + quad_hex(n["gateway"].asString()), app_->ask("cn_hw gate " + s(slot)));
        EXPECT_EQ(std::to_string(n["ip_type"].asInt()), app_->ask("cn_hw iptype " + s(slot)));
        EXPECT_EQ(std::to_string(n["tcp"].asInt()), app_->ask("cn_hw tcp " + s(slot)));
        EXPECT_EQ(std::to_string(n["udp"].asInt()), app_->ask("cn_hw udp " + s(slot)));
    }
    // The port query carries the port type; the MAC query none.
    EXPECT_GE(frames_with(2, "EB 5F 22 09 00 08 02 00 00 00 00 00 01"), 1) << "UDP port query";
    EXPECT_GE(frames_with(2, "EB 5F 22 05 00 03 02 00 00"), 1) << "MAC query";
    // A card without a network interface refuses.
    EXPECT_EQ("-10 AAAAAAAAAAAA", app_->ask("cn_hw mac 9"));
}

struct ShortCase {
    const char *kind;    // cn_hw kind
    const char *item;    // the request's item byte, for the fault's match
    int frame_bytes;     // the reply cut to this many bytes
    const char *answer;  // what the query answers
};

TEST_F(CardNet, ShortQueryRepliesAreFormatErrors)
{
    // Full replies: 9 header and echo bytes, 2 nibble bytes a data byte, the check byte.
    const ShortCase cases[] = {
        {"mac", "3", 9 + 2 * 5 + 1, "-7 AAAAAAAAAAAA"},
        {"mac", "3", 9 + 2 * 4 + 2, "-7 AAAAAAAAAAAA"},  // an odd nibble count: 4 whole bytes
        {"ip", "5", 9 + 2 * 3 + 1, "-7 AAAAAAAA"},
        {"mask", "6", 9 + 2 * 1 + 1, "-7 AAAAAAAA"},
        {"gate", "7", 9 + 2 * 3 + 1, "-7 AAAAAAAA"},
        {"tcp", "8", 9 + 2 * 3 + 1, "-7"},
        {"udp", "8", 9 + 2 * 2 + 1, "-7"},
        {"ip", "5", 9 + 1, "-10 AAAAAAAA"},  // no item at all: the card gave nothing
    };
    int slot = 2;
    for (const auto &c : cases) {
        // The cases alternate between the input and the output card.
        slot = slot == 2 ? 11 : 2;
        okltest::simctl({"fault", s(slot), "short", std::to_string(c.frame_bytes), "match",
                         std::string("0x22,0,") + c.item, "count", "1"});
        EXPECT_EQ(c.answer, app_->ask(std::string("cn_hw ") + c.kind + " " + s(slot)))
            << c.kind << " cut to " << c.frame_bytes << " on slot " << slot;
    }
    okltest::simctl({"fault", "clear"});
    // Over-long replies carry the value first: it is read from the received bytes.
    const Json::Value n = card_net(2);
    okltest::simctl({"fault", "2", "overlong", "6", "match", "0x22,0,5", "count", "1"});
    EXPECT_EQ("0 " + quad_hex(n["ip"].asString()), app_->ask("cn_hw ip 2"));
    // Silence, a reply cut by 0xEB and a refusal give the card's code, the buffer untouched.
    okltest::simctl({"fault", "2", "silence", "count", "1"});
    EXPECT_EQ("-8 AAAAAAAA", app_->ask("cn_hw ip 2"));
    okltest::simctl({"fault", "2", "status", "0xF2", "count", "1"});
    EXPECT_EQ("-10 AAAAAAAA", app_->ask("cn_hw gate 2"));
    okltest::simctl({"fault", "2", "status", "0xF2", "count", "1"});
    EXPECT_EQ("-10", app_->ask("cn_hw iptype 2"));
}

TEST_F(CardNet, CheckedSettersKeepCardAndDatabaseEqual)
{
    adopt_card_values(2);
    adopt_card_values(11);
    expect_card_equals_db(2);
    expect_card_equals_db(11);

    // MAC: a new one reaches the card and the row; the same again sends nothing; another
    // card's MAC is refused.
    int frames = net_frames(2);
    EXPECT_EQ("0", app_->ask("cn_set mac 2 001C91AA0002"));
    EXPECT_EQ(++frames, net_frames(2));
    EXPECT_EQ("00-1C-91-AA-00-02", card_net(2)["mac"].asString());
    EXPECT_EQ("0", app_->ask("cn_set mac 2 001C91AA0002"));
    EXPECT_EQ(frames, net_frames(2)) << "unchanged MAC sent";
    const int frames11 = net_frames(11);
    EXPECT_EQ("-2", app_->ask("cn_set mac 11 001C91AA0002"));
    EXPECT_EQ(frames11, net_frames(11)) << "clashing MAC sent";

    // Address: the same rules, with the act flag.
    EXPECT_EQ("0 1", app_->ask("cn_set ip 2 C0A80A02"));
    EXPECT_EQ("192.168.10.2", card_net(2)["ip"].asString());
    frames = net_frames(2);
    EXPECT_EQ("0 0", app_->ask("cn_set ip 2 C0A80A02"));
    EXPECT_EQ("-2 0", app_->ask("cn_set ip 11 C0A80A02"));
    EXPECT_EQ(frames, net_frames(2));
    EXPECT_EQ(frames11, net_frames(11));

    // Gateway equal to the card's own address is refused; a mask another card uses is not.
    EXPECT_EQ("-2 0", app_->ask("cn_set gate 2 C0A80A02"));
    EXPECT_EQ(frames, net_frames(2));
    EXPECT_EQ("0 1", app_->ask("cn_set gate 2 C0A80A01"));
    const std::string mask11 = quad_hex(card_net(11)["mask"].asString());
    EXPECT_EQ("0 1", app_->ask("cn_set mask 2 FFFF0000"));
    EXPECT_EQ("0 1", app_->ask("cn_set mask 11 FFFF0000"));
    EXPECT_EQ("0 0", app_->ask("cn_set mask 11 FFFF0000"));
    EXPECT_EQ("0", app_->ask("cn_plain mask 11 " + mask11));

    // The whole configuration: address first, so the gateway check sees the new address.
    EXPECT_EQ("-1", app_->ask("cn_cfg 11 C0A80B0B FFFFFF00 C0A80B0B")) << "gateway = new address";
    EXPECT_EQ("192.168.11.11", card_net(11)["ip"].asString());
    EXPECT_EQ("0", app_->ask("cn_cfg 11 C0A80B0C FFFFFF00 C0A80B01"));
    EXPECT_EQ("192.168.11.12", card_net(11)["ip"].asString());
    EXPECT_EQ("255.255.255.0", card_net(11)["mask"].asString());
    EXPECT_EQ("192.168.11.1", card_net(11)["gateway"].asString());
    frames = net_frames(11);
    EXPECT_EQ("0", app_->ask("cn_cfg 11 C0A80B0C FFFFFF00 C0A80B01"));
    EXPECT_EQ(frames, net_frames(11)) << "an unchanged configuration sends nothing";

    // A value the card refuses is not stored; the flag says it went out. (The fault only
    // changes the reply: the card model took the value, so it is sent again afterwards.)
    okltest::simctl({"fault", "2", "status", "0xF2", "match", "0x22,5", "count", "1"});
    EXPECT_EQ("-10 1", app_->ask("cn_set ip 2 C0A80A63"));
    EXPECT_EQ("0 C0A80A02", app_->ask("cn_db ip 2"));
    EXPECT_EQ("0 1", app_->ask("cn_set ip 2 C0A80A63"));

    expect_card_equals_db(2);
    expect_card_equals_db(11);
}

TEST_F(CardNet, ControlPortsAreCheckedAndAnnounced)
{
    adopt_card_values(2);
    const Json::Value n = card_net(2);
    const int tcp = n["tcp"].asInt();
    const int udp = n["udp"].asInt();
    const int frames = net_frames(2);
    EXPECT_EQ("0", app_->ask("cn_port 2 0 " + std::to_string(tcp))) << "unchanged";
    EXPECT_EQ("-2", app_->ask("cn_port 2 0 " + std::to_string(udp))) << "TCP = UDP";
    EXPECT_EQ("-2", app_->ask("cn_port 2 1 " + std::to_string(tcp))) << "UDP = TCP";
    EXPECT_EQ(frames, net_frames(2));
    EXPECT_EQ("none", core_event(200)) << "nothing announced";

    EXPECT_EQ("0", app_->ask("cn_port 2 0 5005"));
    EXPECT_EQ(frames + 1, net_frames(2));
    EXPECT_EQ(5005, card_net(2)["tcp"].asInt());
    EXPECT_EQ("5005", app_->ask("cn_port 2 0"));
    EXPECT_EQ(card_param(5, 2, app_->pid() & 0xFFFF), core_event());
    EXPECT_EQ("0", app_->ask("cn_port 11 1 50011"));
    EXPECT_EQ(50011, card_net(11)["udp"].asInt());
    EXPECT_EQ(card_param(6, 11, app_->pid() & 0xFFFF), core_event());

    // A refused port is neither stored nor announced.
    okltest::simctl({"fault", "2", "status", "0xF1", "match", "0x22,8", "count", "1"});
    EXPECT_EQ("-10", app_->ask("cn_port 2 0 5006"));
    EXPECT_EQ("5005", app_->ask("cn_port 2 0"));
    EXPECT_EQ("none", core_event(300));

    // Only the low 16 bits of a large process id travel.
    EXPECT_EQ("ok", app_->ask("cn_event 11 6 0x12345"));
    EXPECT_EQ(card_param(6, 11, 0x2345), core_event());
    EXPECT_EQ("ok", app_->ask("cn_event 3 0 0x10001"));
    EXPECT_EQ(card_param(0, 3, 1), core_event());
}

TEST_F(CardNet, TypeAndOperation)
{
    EXPECT_EQ("0", app_->ask("cn_iptype 2 6"));
    EXPECT_EQ(6, card_net(2)["ip_type"].asInt());
    EXPECT_EQ("6", app_->ask("cn_hw iptype 2"));
    EXPECT_EQ("0", app_->ask("cn_iptype 2 4"));
    EXPECT_EQ("4", app_->ask("cn_hw iptype 2"));
    EXPECT_GE(frames_with(2, "EB 5F 22 05 04 02 00 00 04"), 1) << "the type as one raw byte";

    const int resets = card_net(11)["resets"].asInt();
    EXPECT_EQ("0", app_->ask("cn_op 11 0"));
    EXPECT_FALSE(card_net(11)["port_open"].asBool());
    EXPECT_EQ("0", app_->ask("cn_op 11 1"));
    EXPECT_TRUE(card_net(11)["port_open"].asBool());
    EXPECT_EQ("0", app_->ask("cn_op 11 2"));
    EXPECT_EQ(resets + 1, card_net(11)["resets"].asInt());
    EXPECT_GE(frames_with(11, "EB 5F 22 05 09 02 00 00 02"), 1);
}

TEST_F(CardNet, ForcedConfigurationStoresWhatTheCardTook)
{
    EXPECT_EQ("0", core_->ask("cn_force_mac 2 001C91BB0002"));
    EXPECT_EQ("00-1C-91-BB-00-02", card_net(2)["mac"].asString());
    EXPECT_EQ("0 001C91BB0002", core_->ask("cn_db mac 2"));
    // The same MAC again is sent again: no checks.
    const int frames = net_frames(2);
    EXPECT_EQ("0", core_->ask("cn_force_mac 2 001C91BB0002"));
    EXPECT_EQ(frames + 1, net_frames(2));

    const std::string db_mask_before = core_->ask("cn_db mask 2");
    ASSERT_NE("0 FFFFFF00", db_mask_before);
    okltest::simctl({"fault", "2", "status", "0xF2", "match", "0x22,6", "count", "1"});
    // The refusal's card result comes back so that the caller retries the set-up.
    EXPECT_EQ("-10", core_->ask("cn_force_cfg 2 0A0A0A02 FFFFFF00 0A0A0A01"));
    EXPECT_EQ("10.10.10.2", card_net(2)["ip"].asString());
    EXPECT_EQ("10.10.10.1", card_net(2)["gateway"].asString());
    EXPECT_EQ("0 0A0A0A02", core_->ask("cn_db ip 2"));
    EXPECT_EQ("0 0A0A0A01", core_->ask("cn_db gate 2"));
    EXPECT_EQ(db_mask_before, core_->ask("cn_db mask 2")) << "refused mask not stored";

    EXPECT_EQ("0", core_->ask("cn_force_cfg 2 0A0A0A02 FFFFFF00 0A0A0A01"));
    EXPECT_EQ("255.255.255.0", card_net(2)["mask"].asString());
    EXPECT_EQ("0 FFFFFF00", core_->ask("cn_db mask 2"));

    okltest::simctl({"fault", "11", "status", "0xF1", "match", "0x22,3", "count", "1"});
    EXPECT_EQ("-10", core_->ask("cn_force_mac 11 001C91BB000B"));
    EXPECT_EQ("0 000000000000", core_->ask("cn_db mac 11"));
}

TEST_F(CardNet, DatabaseTroubleStopsTheCheckedSetters)
{
    adopt_card_values(2);
    // The row count cannot run: nothing is sent.
    ASSERT_EQ("1", core_->ask("cn_sql alter table tabcardnetwork rename column net_mac to net_mac_x;"));
    const int frames = net_frames(2);
    EXPECT_EQ("-8", app_->ask("cn_set mac 2 001C91CC0002"));
    EXPECT_EQ(frames, net_frames(2));
    ASSERT_EQ("1", core_->ask("cn_sql alter table tabcardnetwork rename column net_mac_x to net_mac;"));

    // A stored address that cannot be read counts as different: the value is sent.
    const std::string ip = quad_hex(card_net(2)["ip"].asString());
    ASSERT_EQ("1", core_->ask("cn_sql update tabcardnetwork set net_ip='C0' where slot_id=2;"));
    EXPECT_EQ("0 1", app_->ask("cn_set ip 2 " + ip));
    EXPECT_EQ(frames + 1, net_frames(2));
    EXPECT_EQ("0 " + ip, app_->ask("cn_db ip 2"));
}

TEST_F(CardNet, FactoryResetFollowsTheStoredDirection)
{
    const int resets2 = okltest::simctl({"status", "2"})["card"]["factory_resets"].asInt();
    const int resets11 = okltest::simctl({"status", "11"})["card"]["factory_resets"].asInt();
    // Slot 2 holds an input card: the output direction is refused before anything is sent.
    EXPECT_EQ("-2", app_->ask("cn_factory 2 1 0"));
    EXPECT_EQ("-2", app_->ask("cn_factory 11 0 0"));
    EXPECT_EQ("-2", app_->ask("cn_factory 2 0 2")) << "unknown mode";
    EXPECT_EQ("-2", app_->ask("cn_factory 8 -1 0")) << "an empty slot has no direction";
    EXPECT_EQ(0, frames_with(2, "EB 5F 14") + frames_with(2, "EB 5F 04"));
    EXPECT_EQ("none", core_event(200));

    EXPECT_EQ("0", app_->ask("cn_factory 2 0 1"));
    EXPECT_EQ(resets2 + 1, okltest::simctl({"status", "2"})["card"]["factory_resets"].asInt());
    EXPECT_EQ(1, okltest::simctl({"status", "2"})["card"]["factory_mode"].asInt());
    EXPECT_EQ(1, frames_with(2, "EB 5F 14 01 01"));
    EXPECT_EQ(card_param(0, 2, app_->pid() & 0xFFFF), core_event());

    EXPECT_EQ("0", app_->ask("cn_factory 11 1 0"));
    EXPECT_EQ(resets11 + 1, okltest::simctl({"status", "11"})["card"]["factory_resets"].asInt());
    EXPECT_EQ(1, frames_with(11, "EB 5F 04 01 00 A5"));
    EXPECT_EQ(card_param(0, 11, app_->pid() & 0xFFFF), core_event());

    // With the session's inner signals disabled the reset still happens, unannounced.
    EXPECT_EQ("ok", app_->ask("cn_sig off"));
    EXPECT_EQ("0", app_->ask("cn_factory 11 1 1"));
    EXPECT_EQ(resets11 + 2, okltest::simctl({"status", "11"})["card"]["factory_resets"].asInt());
    EXPECT_EQ("none", core_event(300));
    EXPECT_EQ("ok", app_->ask("cn_sig on"));

    // A card that refuses: its result, no event.
    okltest::simctl({"fault", "11", "status", "0xF1", "match", "0x04", "count", "1"});
    EXPECT_EQ("-10", app_->ask("cn_factory 11 1 0"));
    EXPECT_EQ("none", core_event(300));
}

TEST_F(CardNet, BadInputIsRefusedBeforeTheCard)
{
    const int frames2 = net_frames(2);
    const std::vector<std::string> calls = {
        // slots outside 1..17
        "cn_set mac 0 001C91000000", "cn_set ip 18 0A000001", "cn_set mask 25 FFFFFF00", "cn_hw mac 0",
        "cn_hw ip 18", "cn_hw iptype 0", "cn_hw tcp 20", "cn_db mac 0 001C91000000", "cn_port 18 0",
        "cn_portinfo 0 0 5000", "cn_op 0 2", "cn_iptype 19 4", "cn_force_mac 18 001C91000000",
        "cn_force_cfg 0 0A000001 FFFFFF00 0A0000FE", "cn_cfg 18 0A000001 FFFFFF00 0A0000FE", "cn_factory 0 0 0",
        "cn_factory 18 0 0",
        // null buffers
        "cn_set mac 2 -", "cn_set gate 2 -", "cn_hw mac 2 -", "cn_plain ip 2 -", "cn_db ip 2 -", "cn_cfg 2 0A000001 - 0A0000FE",
        "cn_force_cfg 2 0A000001 FFFFFF00 -", "cn_force_mac 2 -",
        // types, operations, IP types, factory modes and directions
        "cn_port 2 2 5000", "cn_port 2 2", "cn_portinfo 2 7 5000", "cn_hw port 2 2", "cn_op 2 3",
        "cn_op 2 -1", "cn_iptype 2 5", "cn_iptype 2 0", "cn_factory 2 0 -1", "cn_factory 2 4 0",
        "cn_factory 2 -1 0"};
    for (const auto &c : calls) {
        const std::string r = app_->ask(c);
        EXPECT_EQ("-2", r.substr(0, 2)) << c << " -> " << r;
    }
    EXPECT_EQ(frames2, net_frames(2));
    const std::string nulls = app_->ask("cn_nullh");
    std::istringstream in(nulls);
    int v, count = 0;
    while (in >> v) {
        EXPECT_EQ(-2, v) << "call " << count << " of " << nulls;
        ++count;
    }
    EXPECT_EQ(30, count);
    EXPECT_EQ("none", core_event(200));
}

}  // namespace
