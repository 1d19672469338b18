// Port parameters on the simulated chassis: values through every codec form, lists,
// attributes against the attribute defaults of the state database, relevance, ranges,
// names, output delays, the pseudo-ports of the fixed boards and the side effects of a
// write (mute first, card port reset, seamless refresh, the 0x10 event at the core).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "okl_baseDB.h"
#include "okl_dbTablePortEDID.h"
#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"
#include "xbar_suite_agents.h"

namespace {

using xbartest::Agent;

// ---- agent side ----------------------------------------------------------------------------

long arg(std::istringstream &in, long dflt = 0)
{
    std::string w;
    if (!(in >> w))
        return dflt;
    return std::stol(w, nullptr, 0);
}

EM_MATRIX_PARA_LIST id_arg(std::istringstream &in) { return static_cast<EM_MATRIX_PARA_LIST>(arg(in)); }

std::string join(int rc, const std::vector<long> &v)
{
    std::string s = std::to_string(rc);
    for (long x : v)
        s += " " + std::to_string(x);
    return s;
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

// pp_get PORT ID [CAP]: "rc count values..."
xbartest::AgentCommand cmd_get("pp_get", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 port = static_cast<u32>(arg(in));
    const auto id = id_arg(in);
    const u16 cap = static_cast<u16>(arg(in, 16));
    std::vector<u32> v(16, 0xEEEEEEEE);
    u16 n = 0xEEEE;
    const int rc = okl_xbar_get_port_parameter_value(h, port, id, v.data(), cap, &n);
    std::vector<long> out{n};
    for (u16 i = 0; rc == 0 && i < n && i < v.size(); ++i)
        out.push_back(static_cast<long>(v[i]));
    return join(rc, out);
});
xbartest::AgentCommand cmd_set("pp_set", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 port = static_cast<u32>(arg(in));
    const auto id = id_arg(in);
    return std::to_string(okl_xbar_set_port_parameter_value(h, port, id, static_cast<u32>(arg(in))));
});
// pp_list PORT CAP: "rc count ids..."
xbartest::AgentCommand cmd_list("pp_list", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 port = static_cast<u32>(arg(in));
    const u8 cap = static_cast<u8>(arg(in, 64));
    std::vector<EM_MATRIX_PARA_LIST> ids(64, static_cast<EM_MATRIX_PARA_LIST>(0));
    u16 n = 0xEEEE;
    const int rc = okl_xbar_get_port_parameter_list(h, port, ids.data(), cap, &n);
    std::vector<long> out{n};
    for (u16 i = 0; rc == 0 && i < n && i < ids.size(); ++i)
        out.push_back(ids[i]);
    return join(rc, out);
});
// pp_attr PORT ID: "rc para|name|ability|type|relevance|occupied|max|min|step|start|default"
xbartest::AgentCommand cmd_attr("pp_attr", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 port = static_cast<u32>(arg(in));
    const auto id = id_arg(in);
    OKL_XBAR_OBJ_PARA_ATTRIBUTE a{};
    const int rc = okl_xbar_get_port_parameter_attribute(h, port, id, &a);
    char b[160];
    std::snprintf(b, sizeof(b), "%d %d|%s|%d|%d|%d|%d|%d|%d|%d|%d|%d", rc, static_cast<int>(a.para), a.para_name,
                  static_cast<int>(a.para_ability), static_cast<int>(a.para_func_type),
                  static_cast<int>(a.para_relevance), a.para_occupied_byte, a.para_max, a.para_min,
                  a.para_adjust_step_len, a.para_adjust_start_val, a.para_factory_default);
    return std::string(b);
});
xbartest::AgentCommand cmd_rel("pp_rel", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 port = static_cast<u32>(arg(in));
    return std::to_string(okl_xbar_get_port_parameter_relevance(h, port, id_arg(in)));
});
xbartest::AgentCommand cmd_min("pp_min", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 port = static_cast<u32>(arg(in));
    return std::to_string(okl_xbar_get_port_parameter_minimum(h, port, id_arg(in)));
});
xbartest::AgentCommand cmd_max("pp_max", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 port = static_cast<u32>(arg(in));
    return std::to_string(okl_xbar_get_port_parameter_maximum(h, port, id_arg(in)));
});
// pp_name PORT ID [LEN]: "rc name"; the buffer is prefilled with '#'.
xbartest::AgentCommand cmd_name("pp_name", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 port = static_cast<u32>(arg(in));
    const auto id = id_arg(in);
    const u32 len = static_cast<u32>(arg(in, 64));
    std::vector<char> buf(len + 1, '#');
    buf[len] = '\0';
    const int rc = okl_xbar_get_port_parameter_name(h, port, id, buf.data(), len);
    return std::to_string(rc) + " " + std::string(buf.data());
});
// pp_delay PORT [STEP]
xbartest::AgentCommand cmd_delay("pp_delay", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 port = static_cast<u32>(arg(in));
    std::string w;
    if (!(in >> w))
        return std::to_string(okl_xbar_get_port_delay(h, port));
    return std::to_string(okl_xbar_set_port_delay(h, port, static_cast<u8>(std::stol(w, nullptr, 0))));
});
xbartest::AgentCommand cmd_slot("pp_slot", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_port_paramter_check_port_slod_id(h, static_cast<u32>(arg(in))));
});
xbartest::AgentCommand cmd_sig("pp_sig", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string w;
    in >> w;
    if (w == "off")
        okl_xbar_pipe_param_disable_sig(h);
    else
        okl_xbar_pipe_param_enable_sig(h);
    return std::string("ok");
});
// pp_defedid SLOT: the card default EDID of the slot, hex.
xbartest::AgentCommand cmd_defedid("pp_defedid", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u8 e[256];
    const int rc = okl_xbar_get_edid_cardDefault(h, static_cast<u32>(arg(in)), e);
    return std::to_string(rc) + " " + hex(e, sizeof(e));
});
// pp_cached PORT: the EDID cached for the port, hex.
xbartest::AgentCommand cmd_cached("pp_cached", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    u8 e[256] = {0};
    const int rc = okl_db_portedid_get_edid(static_cast<int>(arg(in)), e, sizeof(e));
    return std::to_string(rc) + " " + hex(e, sizeof(e));
});
xbartest::AgentCommand cmd_sql("pp_sql", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    std::string sql;
    std::getline(in, sql);
    return std::to_string(okl_bdb_exeSQL(sql.c_str()));  // 1: the statement ran
});
// Calls with null pointers, short buffers and ids outside 1..255: every result.
xbartest::AgentCommand cmd_bad("pp_bad", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    u32 v[4];
    u16 n = 0;
    EM_MATRIX_PARA_LIST ids[4];
    OKL_XBAR_OBJ_PARA_ATTRIBUTE a{};
    char name[64];
    const auto id = [](int x) { return static_cast<EM_MATRIX_PARA_LIST>(x); };
    const std::vector<long> r = {
        okl_xbar_get_port_parameter_value(nullptr, 7, em_volume, v, 4, &n),
        okl_xbar_get_port_parameter_value(h, 7, em_volume, nullptr, 4, &n),
        okl_xbar_get_port_parameter_value(h, 7, em_volume, v, 0, &n),
        okl_xbar_get_port_parameter_value(h, 7, em_volume, v, 4, nullptr),
        okl_xbar_get_port_parameter_value(h, 7, id(0), v, 4, &n),
        okl_xbar_get_port_parameter_value(h, 7, id(256), v, 4, &n),
        okl_xbar_set_port_parameter_value(nullptr, 7, em_volume, 1),
        okl_xbar_set_port_parameter_value(h, 7, id(0), 1),
        okl_xbar_set_port_parameter_value(h, 7, id(300), 1),
        okl_xbar_set_port_parameter_value(h, 7, em_card_port_reset, 3),  // the encoder refuses
        okl_xbar_get_port_parameter_list(nullptr, 7, ids, 4, &n),
        okl_xbar_get_port_parameter_list(h, 7, nullptr, 4, &n),
        okl_xbar_get_port_parameter_list(h, 7, ids, 0, &n),
        okl_xbar_get_port_parameter_list(h, 7, ids, 4, nullptr),
        okl_xbar_get_port_parameter_attribute(nullptr, 7, em_volume, &a),
        okl_xbar_get_port_parameter_attribute(h, 7, em_volume, nullptr),
        okl_xbar_get_port_parameter_attribute(h, 7, id(256), &a),
        okl_xbar_get_port_parameter_name(nullptr, 7, em_volume, name, 64),
        okl_xbar_get_port_parameter_name(h, 7, em_volume, nullptr, 64),
        okl_xbar_get_port_parameter_name(h, 7, em_volume, name, 63),
        okl_xbar_get_port_parameter_name(h, 7, id(0), name, 64),
        okl_xbar_get_port_parameter_minimum(h, 7, id(256)),
        okl_xbar_get_port_parameter_maximum(h, 7, id(0)),
        okl_xbar_get_port_delay(nullptr, 17),
        okl_xbar_set_port_delay(nullptr, 17, 1),
        okl_xbar_port_paramter_check_port_slod_id(nullptr, 1),
        // the Part's codes of its own: relevance -1, minimum and maximum -5 for a null handle
        okl_xbar_get_port_parameter_relevance(nullptr, 7, em_gain),
        okl_xbar_get_port_parameter_relevance(h, 7, id(0)),
        okl_xbar_get_port_parameter_minimum(nullptr, 7, em_gain),
        okl_xbar_get_port_parameter_maximum(nullptr, 7, em_gain),
    };
    return join(0, r);
});

// ---- test side ----------------------------------------------------------------------------

// Slot 4 (ports 7 and 8): a second-generation input card with parameters of every codec
// form. Slot 8 (ports 15 and 16): an old-layout input card listing seven parameters in its
// board attributes.
const char kParamCard[] = R"({"kind":"input","type":54,"layout":"tlv","generation":1,"version":"1.1","build":1,
  "parameters":{
    "1":2, "14":0,
    "20":{"value":[40,60],"min":5,"max":100,"step":2,"start":3,"default":50,"ability":4,"type":1,"relevance":1},
    "36":{"value":0,"ability":3,"relevance":0},
    "45":20,
    "46":{"value":656,"min":200,"max":1000,"relevance":3},
    "81":{"value":100,"min":0,"max":100}, "84":10,
    "87":{"value":8,"min":3,"max":30}, "88":{"value":5,"max":30},
    "91":0, "94":0, "110":1,
    "10":{"value":1,"relevance":2},
    "160":{"value":255,"name":"AnalogDir"}
  }})";
const char kOldCard[] = R"({"kind":"input","type":3,"layout":"old","version":"1.0",
  "parameters":{"1":1,"2":1,"3":1,"20":50,"81":100,"91":0,"110":1}})";

std::string s(long v) { return std::to_string(v); }

class PortParam : public xbartest::BroughtUpSuite<PortParam> {
public:
    // Cards 4 and 8 of the test go in before the bring-up.
    static std::string prepare_chassis()
    {
        int st = -1;
        okltest::simctl({"insert", "4", kParamCard}, &st);
        if (st != 0)
            return "insert 4 failed";
        okltest::simctl({"insert", "8", kOldCard}, &st);
        if (st != 0)
            return "insert 8 failed";
        return "";
    }

protected:
    void SetUp() override
    {
        BroughtUpSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Events only where a test looks at them: the core's queue is small.
        ASSERT_EQ("ok", app_->ask("pp_sig off"));
        drain_core();
    }

    static Json::Value card(int slot) { return okltest::simctl({"status", std::to_string(slot)})["card"]; }
    // The card's stored value of a parameter at board port 0 or 1.
    static long card_value(int slot, int id, int board_port)
    {
        return card(slot)["parameters"][std::to_string(id)][board_port].asInt64();
    }
    static std::vector<std::string> frames(int slot)
    {
        const Json::Value heard = okltest::simctl({"frames", std::to_string(slot)});
        std::vector<std::string> out;
        for (const auto &f : heard["frames"])
            out.push_back(f["hex"].asString());
        return out;
    }
    // Frames heard since a count taken before, as one text each.
    static std::vector<std::string> frames_since(int slot, size_t before)
    {
        std::vector<std::string> all = frames(slot);
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
    }
    static int count_with(const std::vector<std::string> &f, const std::string &prefix)
    {
        int n = 0;
        for (const auto &x : f)
            n += x.rfind(prefix, 0) == 0;
        return n;
    }
    std::string core_event(int ms = 3000)
    {
        std::istringstream in(core_->ask("fromapp " + std::to_string(ms)));
        int rc = 0, src = 0;
        unsigned thread = 0, param = 0;
        std::string bits;
        in >> rc >> src >> thread >> param >> bits;
        return rc == 1 ? bits + " " + std::to_string(param) : "none";
    }
    std::string port_event(unsigned id, unsigned port) const
    {
        return "10 " + std::to_string(id << 24 | (port & 0xFF) << 16 | (app_->pid() & 0xFFFF));
    }
};

struct ValueCase {
    u32 port;
    int id;
    u32 value;
    long card_value;    // what the card stores (its wire value)
    const char *reads;  // the get's answer: "rc count values"
};

TEST_F(PortParam, ValuesRoundTripThroughEachCodecForm)
{
    const ValueCase cases[] = {
        {7, 1, 3, 3, "0 1 3"},              // one byte, read from bits 4-5
        {8, 10, 2, 2, "0 1 2"},             // two bytes 00 v
        {8, 20, 77, 77, "0 1 77"},          // one 7-bit byte, the second port
        {7, 46, 700, 700, "0 1 700"},       // two 7-bit halves
        {7, 45, 23, 23, "0 1 23"},          // the resolution bit, read back from byte 9
        {7, 160, 300, 300, "0 1 300"},      // an id above 150: two 7-bit bytes
        {8, 110, 2, 2, "0 1 2"},
        {7, 88, 20, 20, "0 1 4294967273"},  // treble above 15 reads as v - 43 (unsigned)
        {7, 94, 1, 1, "0 1 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("port " + s(c.port) + " id " + s(c.id));
        EXPECT_EQ("0", app_->ask("pp_set " + s(c.port) + " " + s(c.id) + " " + s(c.value)));
        EXPECT_EQ(c.card_value, card_value(4, c.id, static_cast<int>((c.port - 1) & 1)));
        EXPECT_EQ(c.reads, app_->ask("pp_get " + s(c.port) + " " + s(c.id)));
    }
    // Value get and set leave no UART route open.
    EXPECT_EQ(0u, okltest::simctl({"status"})["uart"]["routed"].size());
    // The request bytes of a read: the board port and the id.
    const size_t before = frames(4).size();
    EXPECT_EQ("0 1 1", app_->ask("pp_get 7 94"));
    EXPECT_EQ(std::vector<std::string>{"EB 5F 80 03 00 00 5E A5"}, frames_since(4, before));
}

TEST_F(PortParam, LevelChangesMuteThePortFirst)
{
    for (const int id : {81, 84, 87, 88, 94}) {
        SCOPED_TRACE("id " + s(id));
        ASSERT_EQ("0", app_->ask("pp_set 8 91 0"));
        const size_t before = frames(4).size();
        EXPECT_EQ("0", app_->ask("pp_set 8 " + s(id) + " 9"));
        const std::vector<std::string> f = frames_since(4, before);
        // Bass reads the card's minimum first; then the mute, then the value.
        std::vector<std::string> sets;
        for (const auto &x : f)
            if (x.rfind("EB 5F 80 04 01", 0) == 0)
                sets.push_back(x);
        ASSERT_EQ(2u, sets.size());
        EXPECT_EQ("EB 5F 80 04 01 01 5B 01 A5", sets[0]) << "mute = 1 on board port 1";
        EXPECT_EQ("EB 5F 80 04 01 01 " + std::string(id == 81 ? "51" : id == 84 ? "54" : id == 87 ? "57" : id == 88 ? "58" : "5E"),
                  sets[1].substr(0, 20));
        EXPECT_EQ(1, card_value(4, 91, 1));
    }
    // Bass travels offset by the card's minimum (3): 9 + 3.
    EXPECT_EQ(12, card_value(4, 87, 1));
    EXPECT_EQ(9, card_value(4, 88, 1)) << "treble's minimum is 0";
    // Other parameters do not mute.
    ASSERT_EQ("0", app_->ask("pp_set 8 91 0"));
    EXPECT_EQ("0", app_->ask("pp_set 8 20 33"));
    EXPECT_EQ(0, card_value(4, 91, 1));
    // Real ports announce each write: mute, then the value.
    ASSERT_EQ("ok", app_->ask("pp_sig on"));
    EXPECT_EQ("0", app_->ask("pp_set 7 81 50"));
    EXPECT_EQ(port_event(91, 7), core_event());
    EXPECT_EQ(port_event(81, 7), core_event());
}

TEST_F(PortParam, ListsFromTheCardAndFromOldAttributes)
{
    const std::string l = app_->ask("pp_list 7");
    EXPECT_EQ("0 ", l.substr(0, 2)) << l;
    std::istringstream in(l);
    int rc = 0, n = 0;
    in >> rc >> n;
    std::vector<int> ids;
    for (int id; in >> id;)
        ids.push_back(id);
    EXPECT_EQ(static_cast<size_t>(n), ids.size());
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), 160));
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), 46));
    EXPECT_EQ("-2 61166", app_->ask("pp_list 7 3")) << "more ids than room";

    // An old card without a list: the ids of its 12-byte board attributes.
    EXPECT_EQ("0 7 1 2 3 20 81 91 110", app_->ask("pp_list 15"));
    EXPECT_EQ("0 7 1 2 3 20 81 91 110", app_->ask("pp_list 16 7"));
    // Attributes of 5 bytes: none.
    okltest::simctl({"fault", "8", "short", "10", "match", "0x00", "count", "1"});
    EXPECT_EQ("0 0", app_->ask("pp_list 15"));
    // Board attributes that do not come: their error.
    okltest::simctl({"fault", "8", "silence", "match", "0x00", "count", "1"});
    EXPECT_EQ("-8 61166", app_->ask("pp_list 15"));
    // A new card that does not list: -2.
    okltest::simctl({"fault", "4", "status", "0xF1", "match", "0x80,6", "count", "1"});
    EXPECT_EQ("-2 61166", app_->ask("pp_list 8"));
}

struct AttrCase {
    int n;  // attribute bytes the card's reply keeps
    const char *expect;
};

TEST_F(PortParam, AttributesCompletedFromTheDefaults)
{
    // Card: min 5, max 100, step 2, start 3, default 50. Defaults of id 20 (Brightness):
    // occupied 1, max 127, min 0, step 1, start 0, default 0.
    const AttrCase cases[] = {
        {11, "0 20|Brightness|4|1|1|1|100|5|2|3|50"}, {10, "0 20|Brightness|4|1|1|1|100|5|2|3|0"},
        {9, "0 20|Brightness|4|1|1|1|127|0|1|0|0"},   {8, "0 20|Brightness|4|1|1|1|100|5|2|0|0"},
        {6, "0 20|Brightness|4|1|1|1|100|5|1|0|0"},   {4, "0 20|Brightness|4|1|1|1|127|5|1|0|0"},
        {1, "-10 20|Brightness|0|0|0|0|0|0|0|0|0"},
    };
    for (const auto &c : cases) {
        if (c.n < 11)
            okltest::simctl({"fault", "4", "short", s(c.n + 8), "match", "0x80,7", "count", "1"});
        EXPECT_EQ(c.expect, app_->ask("pp_attr 8 20")) << c.n << " bytes";
    }
    // The minimum is a 7-bit pair: 200 reads 200.
    EXPECT_EQ("0 46|InputHorPosition|4|1|1|2|1000|200|1|0|656", app_->ask("pp_attr 7 46"));
    // Above 150 the name is the card's, from byte 4 of its detail reply.
    EXPECT_EQ("0 160|AnalogDir|4|1|0|0|16383|0|1|0|255", app_->ask("pp_attr 7 160"));
    // A refused id below 151 comes whole from the defaults; above, -10; without a row, -8.
    EXPECT_EQ("0 22|Hue|4|1|1|1|127|0|1|0|0", app_->ask("pp_attr 7 22"));
    EXPECT_EQ("-10", app_->ask("pp_attr 7 200").substr(0, 3));
    EXPECT_EQ("-8", app_->ask("pp_attr 7 37").substr(0, 2));
    // A relevance the defaults do not know: -8.
    ASSERT_EQ("1", core_->ask("pp_sql update tabsubfunattribute set relevance=-1 where subfun_enum=23;"));
    EXPECT_EQ("-8", app_->ask("pp_attr 7 23").substr(0, 2));
    ASSERT_EQ("1", core_->ask("pp_sql update tabsubfunattribute set relevance=1 where subfun_enum=23;"));
    // An ability or a kind the enums do not have reads as unknown (0).
    ASSERT_EQ("1", core_->ask("pp_sql update tabsubfunattribute set ability=9, type=6 where subfun_enum=22;"));
    EXPECT_EQ("0 22|Hue|0|0|1|1|127|0|1|0|0", app_->ask("pp_attr 7 22"));
    ASSERT_EQ("1", core_->ask("pp_sql update tabsubfunattribute set ability=-3, type=-1 where subfun_enum=22;"));
    EXPECT_EQ("0 22|Hue|0|0|1|1|127|0|1|0|0", app_->ask("pp_attr 7 22"));
    ASSERT_EQ("1", core_->ask("pp_sql update tabsubfunattribute set ability=4, type=1 where subfun_enum=22;"));
    EXPECT_EQ("0 22|Hue|4|1|1|1|127|0|1|0|0", app_->ask("pp_attr 7 22"));
}

TEST_F(PortParam, RelevanceAndRanges)
{
    // Audio levels and recall setup are answered without asking the card.
    const size_t before = frames(4).size();
    for (const int id : {81, 84, 87, 88, 91, 94})
        EXPECT_EQ("0", app_->ask("pp_rel 7 " + s(id))) << id;
    EXPECT_EQ("1", app_->ask("pp_rel 7 74"));
    EXPECT_EQ(before, frames(4).size());
    EXPECT_EQ("1", app_->ask("pp_rel 7 20"));
    EXPECT_EQ("2", app_->ask("pp_rel 7 10"));
    EXPECT_EQ("3", app_->ask("pp_rel 7 46"));
    EXPECT_EQ("1", app_->ask("pp_rel 7 36")) << "card port reset without relevance bits";
    EXPECT_EQ("0", app_->ask("pp_rel 7 22")) << "refused";
    okltest::simctl({"fault", "4", "short", "9", "match", "0x80,7", "count", "1"});
    EXPECT_EQ("0", app_->ask("pp_rel 7 46")) << "too short";

    EXPECT_EQ("200", app_->ask("pp_min 7 46"));
    EXPECT_EQ("1000", app_->ask("pp_max 7 46"));
    EXPECT_EQ("5", app_->ask("pp_min 8 20"));
    EXPECT_EQ("100", app_->ask("pp_max 8 20"));
    EXPECT_EQ("0", app_->ask("pp_min 7 22")) << "refused";
    okltest::simctl({"fault", "4", "short", s(5 + 8), "match", "0x80,7", "count", "2"});
    EXPECT_EQ("200", app_->ask("pp_min 7 46")) << "five bytes hold the minimum";
    EXPECT_EQ("0", app_->ask("pp_max 7 46")) << "but not the maximum";
}

TEST_F(PortParam, NamesFromTheTableAndFromTheCard)
{
    EXPECT_EQ("17 ColorTemperatiure", app_->ask("pp_name 7 25"));
    EXPECT_EQ("6 Volume", app_->ask("pp_name 405 81")) << "no card needed below 151";
    EXPECT_EQ("-8 ################################################################", app_->ask("pp_name 7 16"));
    EXPECT_EQ("9 AnalogDir", app_->ask("pp_name 7 160"));
    EXPECT_EQ("14 HDCPMaxVersion", app_->ask("pp_name 3 165"));
    EXPECT_EQ("-10", app_->ask("pp_name 7 200").substr(0, 3));
    // A reply cut inside the name: only the received characters, terminated.
    okltest::simctl({"fault", "4", "short", s(4 + 3 + 4 + 5 + 1), "match", "0x80,2", "count", "1"});
    EXPECT_EQ("5 Analo", app_->ask("pp_name 7 160"));
    // Longer replies: the name still ends at its zero byte.
    okltest::simctl({"fault", "4", "overlong", "6", "match", "0x80,2", "count", "1"});
    EXPECT_EQ("9 AnalogDir", app_->ask("pp_name 7 160"));
}

TEST_F(PortParam, OutputDelay)
{
    EXPECT_EQ("0", app_->ask("pp_delay 18 5"));
    EXPECT_EQ(5, card(9)["output_delay"][1].asInt());
    EXPECT_EQ("5", app_->ask("pp_delay 18"));
    EXPECT_EQ("0", app_->ask("pp_delay 17 15"));
    EXPECT_EQ(15, card(9)["output_delay"][0].asInt());
    EXPECT_EQ("15", core_->ask("pp_delay 17"));
    const size_t before = frames(9).size();
    EXPECT_EQ("-2", app_->ask("pp_delay 17 16"));
    EXPECT_EQ("-2", app_->ask("pp_delay 1 3")) << "an input";
    EXPECT_EQ("-2", app_->ask("pp_delay 1"));
    EXPECT_EQ(before, frames(9).size());
    // A refusal is returned and not stored.
    okltest::simctl({"fault", "9", "status", "0xF4", "match", "0x05", "count", "1"});
    EXPECT_EQ("-15", app_->ask("pp_delay 18 7"));
    EXPECT_EQ("5", app_->ask("pp_delay 18"));
    EXPECT_EQ("EB 5F 05 02 01 07 A5", frames(9).back());
}

TEST_F(PortParam, PseudoPortsReachTheFixedBoards)
{
    const struct {
        u32 port;
        int slot;
    } slots[] = {{405, 19}, {406, 19}, {409, 20}, {410, 20}, {500, 18}, {599, 18}};
    for (const auto &c : slots)
        EXPECT_EQ(s(c.slot), app_->ask("pp_slot " + s(c.port)));

    ASSERT_EQ("ok", app_->ask("pp_sig on"));
    // Set on 410 names board port 154, a read board port 1.
    size_t before = frames(20).size();
    EXPECT_EQ("0", app_->ask("pp_set 410 172 1"));
    EXPECT_EQ("0 1 1", app_->ask("pp_get 410 172"));
    EXPECT_EQ((std::vector<std::string>{"EB 5F 80 05 01 9A AC 00 01 A5", "EB 5F 80 03 00 01 AC A5"}),
              frames_since(20, before));
    EXPECT_TRUE(card(20)["buzzer"].asBool());
    EXPECT_EQ("0", app_->ask("pp_set 410 172 0"));
    before = frames(20).size();
    EXPECT_EQ("0 1 1", app_->ask("pp_get 409 170"));
    EXPECT_EQ("EB 5F 80 03 00 00 AA A5", frames_since(20, before).at(0));
    before = frames(19).size();
    EXPECT_EQ("-10", app_->ask("pp_set 405 20 1")) << "the controller has no such parameter";
    EXPECT_EQ("-10", app_->ask("pp_set 406 20 1"));
    EXPECT_EQ((std::vector<std::string>{"EB 5F 80 04 01 95 14 01 A5", "EB 5F 80 04 01 96 14 01 A5"}),
              frames_since(19, before));
    // Switch port = number - 500 on a write; reads name board port 0 or 1 by parity.
    before = frames(18).size();
    EXPECT_EQ("0", app_->ask("pp_set 503 170 2"));
    EXPECT_EQ(2, card(18)["vlan"]["3"].asInt());
    app_->ask("pp_get 503 170");
    EXPECT_EQ((std::vector<std::string>{"EB 5F 80 05 01 03 AA 00 02 A5", "EB 5F 80 03 00 00 AA A5"}),
              frames_since(18, before));
    // The list forms of the boards: the controller's temperature, one point into a
    // one-value array; eight fans and three voltage points of the monitor.
    const std::string t = app_->ask("pp_get 405 125 1");
    EXPECT_EQ("0 1 ", t.substr(0, 4)) << t;
    const std::string fans = app_->ask("pp_get 409 35 16");
    EXPECT_EQ("0 8 ", fans.substr(0, 4)) << fans;
    const std::string volts = app_->ask("pp_get 410 126 16");
    EXPECT_EQ("0 3 ", volts.substr(0, 4)) << volts;
    // Pseudo-ports send no event.
    EXPECT_EQ("none", core_event(300));
}

TEST_F(PortParam, PortsOutsideTheMapAreRefused)
{
    ASSERT_EQ("ok", app_->ask("pp_sig on"));
    const size_t before4 = frames(4).size();
    const size_t before17 = frames(17).size();
    for (const u32 port : {0u, 35u, 407u, 408u, 411u, 499u, 600u}) {
        SCOPED_TRACE("port " + s(port));
        EXPECT_EQ("-2", app_->ask("pp_slot " + s(port)));
        EXPECT_EQ("-2 61166", app_->ask("pp_get " + s(port) + " 81"));
        EXPECT_EQ("-2", app_->ask("pp_set " + s(port) + " 81 1"));
        EXPECT_EQ("-2 61166", app_->ask("pp_list " + s(port)));
        EXPECT_EQ("-2", app_->ask("pp_attr " + s(port) + " 20").substr(0, 2));
        EXPECT_EQ("-1", app_->ask("pp_rel " + s(port) + " 20"));
        EXPECT_EQ("-2", app_->ask("pp_min " + s(port) + " 20"));
        EXPECT_EQ("-2", app_->ask("pp_max " + s(port) + " 20"));
        EXPECT_EQ("-2", app_->ask("pp_name " + s(port) + " 20").substr(0, 2));
        EXPECT_EQ("-2", app_->ask("pp_delay " + s(port)));
        EXPECT_EQ("-2", app_->ask("pp_delay " + s(port) + " 1"));
    }
    EXPECT_EQ("-2", app_->ask("pp_delay 405 1")) << "delays are for real ports only";
    std::string expect_bad = "0";
    for (int i = 0; i < 26; ++i)
        expect_bad += " -2";
    EXPECT_EQ(expect_bad + " -1 -1 -5 -5", app_->ask("pp_bad"));
    EXPECT_EQ(before4, frames(4).size());
    EXPECT_EQ(before17, frames(17).size());
    EXPECT_EQ("none", core_event(200));
}

TEST_F(PortParam, CardRefusalsAndBrokenReplies)
{
    ASSERT_EQ("ok", app_->ask("pp_sig on"));
    EXPECT_EQ("-10", app_->ask("pp_set 7 22 5")) << "no such parameter on the card";
    EXPECT_EQ("-10 61166", app_->ask("pp_get 7 22"));
    okltest::simctl({"fault", "4", "status", "0xF2", "match", "0x80,0", "count", "1"});
    EXPECT_EQ("-7 61166", app_->ask("pp_get 7 20")) << "status byte is not the echo";
    okltest::simctl({"fault", "4", "short", "8", "match", "0x80,0", "count", "1"});
    EXPECT_EQ("-10 61166", app_->ask("pp_get 7 20")) << "no value byte";
    okltest::simctl({"fault", "4", "short", "9", "match", "0x80,0,0,46", "count", "1"});
    EXPECT_EQ("-2 0", app_->ask("pp_get 7 46")) << "one byte of a two-byte value";
    // Nothing is announced for a refused write.
    EXPECT_EQ("none", core_event(200));
}

TEST_F(PortParam, SignalsFollowTheSessionSwitch)
{
    ASSERT_EQ("ok", app_->ask("pp_sig on"));
    EXPECT_EQ("0", app_->ask("pp_set 8 20 44"));
    EXPECT_EQ(port_event(20, 8), core_event());
    EXPECT_EQ("ok", app_->ask("pp_sig off"));
    EXPECT_EQ("0", app_->ask("pp_set 8 20 45"));
    EXPECT_EQ("none", core_event(300));
    EXPECT_EQ(45, card_value(4, 20, 1));
}

TEST_F(PortParam, CardPortReset)
{
    okltest::Log log;
    ASSERT_EQ("ok", app_->ask("pp_sig on"));
    // Reset 1: the card restores the port; the event carries 0xEC.
    const int resets0 = card(4)["port_resets"][0].asInt();
    const int edid_writes = card(4)["edid_writes"].asInt();
    EXPECT_EQ("0", app_->ask("pp_set 7 20 90"));
    EXPECT_EQ(port_event(20, 7), core_event());
    EXPECT_EQ("0", app_->ask("pp_set 7 36 1", std::chrono::seconds(30)));
    EXPECT_EQ(resets0 + 1, card(4)["port_resets"][0].asInt());
    EXPECT_EQ(50, card_value(4, 20, 0)) << "back at its default";
    EXPECT_EQ(port_event(0xEC, 7), core_event());
    EXPECT_EQ(edid_writes, card(4)["edid_writes"].asInt());

    // Reset 2 of an active input: the card default EDID goes back to the card and into
    // the cache, the seamless state is refreshed, the event carries 36.
    const std::string def = core_->ask("pp_defedid 4");
    ASSERT_EQ("0 ", def.substr(0, 2));
    EXPECT_EQ("0", app_->ask("pp_set 7 36 2", std::chrono::seconds(30)));
    EXPECT_EQ(resets0 + 2, card(4)["port_resets"][0].asInt());
    EXPECT_EQ(edid_writes + 1, card(4)["edid_writes"].asInt());
    std::string card_edid = card(4)["edid"][0].asString();
    card_edid.erase(std::remove(card_edid.begin(), card_edid.end(), ' '), card_edid.end());
    EXPECT_EQ(def.substr(2), card_edid);
    EXPECT_EQ("256 " + def.substr(2), core_->ask("pp_cached 7"));
    EXPECT_NE("", log.wait_for("Check Slot4 Seamless States Start", std::chrono::seconds(5)));
    EXPECT_EQ(port_event(36, 7), core_event());
}

}  // namespace
