// Port EDIDs against the simulated cards: input EDIDs written to and read from the card,
// the input EDID files of SDI cards, the cache, display EDIDs of outputs, the defaults
// named after the device, and the port-parameter event of a write.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "okl_baseDB.h"
#include "okl_dbTableCard.h"
#include "okl_dbTablePortEDID.h"
#include "okl_test_support.h"
#include "okl_xbar_edid_intra.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"
#include "xbar_card_setup.h"

namespace {

using xbartest::Agent;
using xbartest::hex;
using xbartest::unhex;
using Bytes = std::vector<u8>;
using namespace std::chrono_literals;

constexpr u8 kFill = 0x55;

// ---- agent commands ----------------------------------------------------------------------

// "getedid PORT TYPE LEN CACHE": "RC HEX" of a buffer of LEN bytes pre-filled with 0x55.
xbartest::AgentCommand cmd_getedid("getedid", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
    u32 port = 0;
    int type = 0, len = 0, cache = 0;
    in >> port >> type >> len >> cache;
    Bytes buf(static_cast<size_t>(len), kFill);
    const auto t = static_cast<EM_MATRIX_EDID_TYPE>(type);
    const int rc = cache ? okl_xbar_get_port_edid(h, port, t, buf.data(), len)
                         : okl_xbar_get_port_real_edid(h, port, t, buf.data(), len);
    return std::to_string(rc) + " " + hex(buf);
});
// "setedid PORT TYPE HEX": the result.
xbartest::AgentCommand cmd_setedid("setedid", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
    u32 port = 0;
    int type = 0;
    std::string text;
    in >> port >> type >> text;
    const Bytes b = unhex(text);
    return std::to_string(okl_xbar_set_port_edid(h, port, static_cast<EM_MATRIX_EDID_TYPE>(type), b.data(),
                                                 static_cast<int>(b.size())));
});
// "nullbuf": results of the calls with a NULL buffer, a NULL handle.
xbartest::AgentCommand cmd_nullbuf("nullbuf", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) -> std::string {
    u8 b[256] = {0};
    return std::to_string(okl_xbar_get_port_edid(h, 5, em_matrix_edid_in, nullptr, 256)) + " " +
           std::to_string(okl_xbar_get_port_real_edid(nullptr, 5, em_matrix_edid_in, b, 256)) + " " +
           std::to_string(okl_xbar_set_port_edid(h, 5, em_matrix_edid_in, nullptr, 256)) + " " +
           std::to_string(okl_xbar_set_port_edid(nullptr, 5, em_matrix_edid_in, b, 256)) + " " +
           std::to_string(okl_xbar_get_edid_cardDefault(h, 3, nullptr)) + " " +
           std::to_string(okl_xbar_get_edid_cardDefault(nullptr, 3, b));
});
// "carddefault SLOT": "RC HEX" of 256 bytes pre-filled with 0x55.
xbartest::AgentCommand cmd_carddefault("carddefault", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
    u32 slot = 0;
    in >> slot;
    Bytes buf(256, kFill);
    const int rc = okl_xbar_get_edid_cardDefault(h, slot, buf.data());
    return std::to_string(rc) + " " + hex(buf);
});
// "edidtext PORT HEX": a cache entry holding exactly these bytes (the accessors always
// store 256; a shorter entry comes only from outside and does not count).
xbartest::AgentCommand cmd_edidtext("edidtext", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
    u32 port = 0;
    std::string text;
    in >> port >> text;
    const Bytes b = unhex(text);
    okl_db_portedid_set_edid(static_cast<int>(port), b.data(), static_cast<int>(b.size()));
    const std::string sql = "update tabportedid set edid='" + hex(b) + "' where phy_index=" + std::to_string(port) + ";";
    return std::to_string(okl_bdb_exeSQL(sql.c_str()));
});
// "dbedid PORT": "RC HEX" of the cache entry.
xbartest::AgentCommand cmd_dbedid("dbedid", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
    u32 port = 0;
    in >> port;
    Bytes buf(256, kFill);
    const int rc = okl_db_portedid_get_edid(static_cast<int>(port), buf.data(), 256);
    return std::to_string(rc) + " " + hex(buf);
});
// "dbstate SLOT STATE": the state column alone, as a record whose card changed state.
xbartest::AgentCommand cmd_dbstate("dbstate", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
    int slot = 0, state = 0;
    in >> slot >> state;
    return std::to_string(okl_db_card_set_status(slot, state));
});
// "sql TEXT": one statement on the state database; 1 when it ran.
xbartest::AgentCommand cmd_sql("sql", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
    std::string sql;
    std::getline(in, sql);
    return std::to_string(okl_bdb_exeSQL(sql.c_str()));
});
xbartest::AgentCommand cmd_nosig("nosig", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) -> std::string {
    okl_xbar_pipe_param_disable_sig(h);
    return "ok";
});

// ---- helpers -----------------------------------------------------------------------------

u8 block_sum(const Bytes &e, int block)
{
    u8 s = 0;
    for (int i = 0; i < 128; ++i)
        s = static_cast<u8>(s + e[static_cast<size_t>(block * 128 + i)]);
    return s;
}

// A 128-byte EDID that announces one extension block, with a valid checksum.
Bytes edid128(u8 product)
{
    Bytes e(NLV_EDID_DEF_HDMI, NLV_EDID_DEF_HDMI + 128);
    e[10] = product;
    e[126] = 1;
    okl_xbar_edid_CountEDIDCRC(e.data(), 0);
    return e;
}
Bytes edid256(u8 product)
{
    Bytes e(NLV_EDID_DEF_DP, NLV_EDID_DEF_DP + 256);
    e[10] = product;
    okl_xbar_edid_CountEDIDCRC(e.data(), 0);
    return e;
}
Bytes padded(Bytes e)
{
    e.resize(256, 0xFF);
    return e;
}

// "RC HEX" answers.
struct Read {
    int rc = -100;
    Bytes data;
};
Read parse(const std::string &answer)
{
    Read r;
    std::istringstream in(answer);
    std::string h;
    in >> r.rc >> h;
    r.data = unhex(h);
    return r;
}

std::string nospace(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

// Frames heard by a card since `from`, by order byte.
size_t frames_of(int slot, size_t from, u8 order)
{
    const auto all = xbartest::heard(slot);
    size_t n = 0;
    char want[16];
    std::snprintf(want, sizeof(want), "EB 5F %02X ", order);
    for (size_t i = from; i < all.size(); ++i)
        n += all[i]["hex"].asString().rfind(want, 0) == 0;
    return n;
}

Bytes file_bytes(int port)
{
    const std::string s = okltest::read_file(okltest::path("/nandflash/config/edid/in_" + std::to_string(port) + ".edid"));
    return Bytes(s.begin(), s.end());
}
void put_file(int port, const Bytes &b)
{
    okltest::write_file(okltest::path("/nandflash/config/edid/in_" + std::to_string(port) + ".edid"),
                        std::string(b.begin(), b.end()));
}
bool file_exists(int port)
{
    return access(okltest::path("/nandflash/config/edid/in_" + std::to_string(port) + ".edid").c_str(), F_OK) == 0;
}

// The OEM database the device is delivered with: device name "QJ-%d", "QJ-34" here.
void provide_oem_database()
{
    const std::string path = okltest::path("/nandflash/database/matrix_oem_info.db");
    if (access(path.c_str(), F_OK) == 0)
        return;
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                      "create table tabname(oem_id text, oem_name text, dev_name text, localhost text);"
                                      "create table tabrecord(lab text, val text);"
                                      "insert into tabrecord values('current_oem_id','1'),('changeto_oem_id','1');"
                                      "insert into tabname values('1','Okl','QJ-%d','okl');",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(db);
}

class PortEdid : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        provide_oem_database();
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        core_ = std::make_unique<Agent>("okl_hwsrv");
        ASSERT_EQ("ok", core_->ask("open").substr(0, 2));
        hub_ = std::make_unique<Agent>("okl_hub");
        ASSERT_EQ("ok", hub_->ask("open").substr(0, 2));
    }
    // Every card of the chassis, as the hardware server brings them up.
    void bring_up()
    {
        ASSERT_EQ("ok", core_->ask("bringup", xbartest::kBringupWait).substr(0, 2));
        events(100);
    }
    void insert(int slot, const std::string &card)
    {
        okltest::simctl({"remove", std::to_string(slot)});
        int st = -1;
        okltest::simctl({"insert", std::to_string(slot), card}, &st);
        ASSERT_EQ(0, st);
    }
    // Events the core received as "BITS PARAM", until none comes within ms.
    std::vector<std::string> events(int ms = 500)
    {
        std::vector<std::string> out;
        for (;;) {
            std::istringstream in(core_->ask("fromapp " + std::to_string(ms)));
            std::string rc, src, tid, param, bits;
            in >> rc >> src >> tid >> param >> bits;
            if (rc != "1")
                return out;
            out.push_back(bits + " " + param);
        }
    }
    std::string edid_event(int port, pid_t pid)
    {
        return "10 " + std::to_string(0xEBu << 24 | static_cast<u32>(port) << 16 | (static_cast<u32>(pid) & 0xFFFF));
    }
    Read get(int port, int type, bool cache, int len = 256)
    {
        return parse(hub_->ask("getedid " + std::to_string(port) + " " + std::to_string(type) + " " +
                               std::to_string(len) + " " + (cache ? "1" : "0")));
    }
    std::string set(int port, int type, const Bytes &e)
    {
        return hub_->ask("setedid " + std::to_string(port) + " " + std::to_string(type) + " " + hex(e));
    }

    std::unique_ptr<Agent> core_;
    std::unique_ptr<Agent> hub_;
};

TEST_F(PortEdid, InputEdidWrittenToAndReadFromTheCard)
{
    bring_up();
    const int port = 5;  // slot 3, card port 0: an HDMI input card keeps its own EDID
    const size_t from = xbartest::heard(3).size();
    const Bytes e = edid128(0x71);
    EXPECT_EQ("0", set(port, 0, e));
    EXPECT_EQ(4u, frames_of(3, from, 0x11)) << "four blocks";
    // The card took it padded with 0xFF and unchanged (its EDID has two blocks).
    const Json::Value st = okltest::simctl({"status", "3"})["card"];
    EXPECT_EQ(hex(padded(e)), nospace(st["edid"][0].asString()));
    EXPECT_EQ((std::vector<std::string>{edid_event(port, hub_->pid())}), events());

    const Read r = get(port, 0, false);
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(padded(e), r.data);
    EXPECT_FALSE(file_exists(port));
}

TEST_F(PortEdid, CacheServesTheSecondReadOnly)
{
    bring_up();
    const int port = 6;
    size_t from = xbartest::heard(3).size();
    const Read first = get(port, 0, true);
    ASSERT_EQ(0, first.rc);
    EXPECT_EQ(1u, frames_of(3, from, 0x1A));
    EXPECT_EQ("256 " + hex(first.data), hub_->ask("dbedid " + std::to_string(port)));

    from = xbartest::heard(3).size();
    const Read second = get(port, 0, true);
    EXPECT_EQ(0, second.rc);
    EXPECT_EQ(first.data, second.data);
    EXPECT_EQ(0u, frames_of(3, from, 0x1A)) << "served from the cache";

    const Read real = get(port, 0, false);
    EXPECT_EQ(0, real.rc);
    EXPECT_EQ(1u, frames_of(3, from, 0x1A)) << "the real read asks the card";

    // A cache entry of 128 bytes does not count: the card is asked and the entry renewed.
    EXPECT_EQ("1", hub_->ask("edidtext " + std::to_string(port) + " " + hex(edid128(0x22))));
    from = xbartest::heard(3).size();
    const Read third = get(port, 0, true);
    EXPECT_EQ(0, third.rc);
    EXPECT_EQ(first.data, third.data);
    EXPECT_EQ(1u, frames_of(3, from, 0x1A));
    EXPECT_EQ("256 " + hex(first.data), hub_->ask("dbedid " + std::to_string(port)));
}

TEST_F(PortEdid, SdiCardKeepsItsInputEdidInAFile)
{
    insert(4, R"({"kind": "input", "type": 32})");
    bring_up();
    const int port = 7;
    unlink(okltest::path("/nandflash/config/edid/in_7.edid").c_str());
    const size_t from = xbartest::heard(4).size();
    const Bytes e = edid128(0x72);
    EXPECT_EQ("0", set(port, 0, e));

    // Type byte, then the 128 bytes with the extension count cleared and the checksum fixed.
    const Bytes f = file_bytes(port);
    ASSERT_EQ(129u, f.size());
    EXPECT_EQ(0x20, f[0]);
    Bytes stored(f.begin() + 1, f.end());
    EXPECT_EQ(0, stored[126]);
    EXPECT_EQ(0, block_sum(stored, 0));
    Bytes want = e;
    want[126] = 0;
    want[127] = stored[127];
    EXPECT_EQ(want, stored);
    EXPECT_EQ(0u, frames_of(4, from, 0x11)) << "the card hears no EDID";
    EXPECT_EQ((std::vector<std::string>{edid_event(port, hub_->pid())}), events());

    // A read obtains the file's 128 bytes: the rest of the caller's buffer keeps its fill.
    Read r = get(port, 0, false, 300);
    EXPECT_EQ(0, r.rc);
    Bytes expect_buf = stored;
    expect_buf.resize(300, kFill);
    EXPECT_EQ(expect_buf, r.data);
    // Through the cache: what the write cached (padded), and after a short entry the file
    // again, cached as the 128 bytes it gave.
    r = get(port, 0, true);
    EXPECT_EQ(padded(stored), r.data);
    EXPECT_EQ("1", hub_->ask("edidtext " + std::to_string(port) + " " + hex(e)));
    r = get(port, 0, true);
    expect_buf.resize(256);
    EXPECT_EQ(expect_buf, r.data);
    EXPECT_EQ("256 " + hex(padded(stored)), hub_->ask("dbedid " + std::to_string(port)));
    EXPECT_EQ(0u, frames_of(4, from, 0x1A)) << "never asked the card";
}

// A file that cannot be written is an error of its own: the old file stays whole and the
// card, which could not keep the EDID, hears nothing.
TEST_F(PortEdid, UnwritableFileIsAnError)
{
    insert(4, R"({"kind": "input", "type": 32})");
    bring_up();
    const int port = 7;
    Bytes old(257, 0x11);
    old[0] = 0x20;
    put_file(port, old);
    const std::string dir = okltest::path("/nandflash/config/edid");
    ASSERT_EQ(0, rename(dir.c_str(), (dir + ".away").c_str()));
    okltest::write_file(dir, "not a directory");
    const size_t from = xbartest::heard(4).size();
    const std::string rc = set(port, 0, edid128(0x76));
    unlink(dir.c_str());
    ASSERT_EQ(0, rename((dir + ".away").c_str(), dir.c_str()));
    EXPECT_EQ("-2", rc);
    EXPECT_EQ(old, file_bytes(port));
    EXPECT_EQ(0u, frames_of(4, from, 0x11));
    EXPECT_TRUE(events().empty());
}

TEST_F(PortEdid, MissingAndForeignFilesHeal)
{
    insert(4, R"({"kind": "input", "type": 32})");
    bring_up();
    const Read def = parse(hub_->ask("carddefault 4"));
    ASSERT_EQ(0, def.rc);
    EXPECT_EQ("QJ-34SDIA", std::string(def.data.begin() + 95, def.data.begin() + 104));

    const int port = 8;
    unlink(okltest::path("/nandflash/config/edid/in_8.edid").c_str());
    Read r = get(port, 0, false);
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(def.data, r.data);
    Bytes f = file_bytes(port);
    ASSERT_EQ(257u, f.size());
    EXPECT_EQ(0x20, f[0]);
    EXPECT_EQ(def.data, Bytes(f.begin() + 1, f.end()));

    // Written for an analogue-audio card: the default replaces it.
    Bytes foreign(257, 0x00);
    foreign[0] = 0x16;
    put_file(port, foreign);
    r = get(port, 0, false);
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(def.data, r.data);
    f = file_bytes(port);
    EXPECT_EQ(0x20, f[0]);
    EXPECT_EQ(def.data, Bytes(f.begin() + 1, f.end()));

    // A file left for a card that keeps its own EDID goes at the next read.
    put_file(5, foreign);
    EXPECT_EQ(0, get(5, 0, false).rc);
    EXPECT_FALSE(file_exists(5));
}

// The mend: no card default, no file and no buffer change.
TEST_F(PortEdid, CardNotNormalGivesNoDefault)
{
    insert(4, R"({"kind": "input", "type": 32})");
    bring_up();
    const int port = 7;
    Bytes foreign(129, 0x00);
    foreign[0] = 0x16;
    put_file(port, foreign);
    ASSERT_EQ("0", core_->ask("dbstate 4 4"));  // the card fell into UART error
    const size_t from = xbartest::heard(4).size();

    Read r = get(port, 0, false);
    EXPECT_EQ(-2, r.rc);
    EXPECT_EQ(Bytes(256, kFill), r.data);
    EXPECT_EQ(foreign, file_bytes(port)) << "file untouched";
    EXPECT_EQ(-2, get(port, 2, false).rc);
    EXPECT_EQ("-2 " + hex(Bytes(256, kFill)), hub_->ask("carddefault 4"));
    EXPECT_EQ(0u, frames_of(4, from, 0x11) + frames_of(4, from, 0x1A));
}

TEST_F(PortEdid, DisplayEdidOfAnOutput)
{
    bring_up();
    const int port = 17;  // slot 9, card port 0
    const Bytes disp = edid256(0x73);
    okltest::simctl({"display", std::to_string(port), "on", R"({"edid": ")" + hex(disp) + R"("})"});
    size_t from = xbartest::heard(9).size();
    Read r = get(port, 1, true);
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(disp, r.data);
    EXPECT_EQ(1u, frames_of(9, from, 0x01));
    from = xbartest::heard(9).size();
    EXPECT_EQ(disp, get(port, 1, true).data);
    EXPECT_EQ(0u, frames_of(9, from, 0x01));

    // Recording another load EDID touches only the cache.
    const Bytes rec = edid256(0x74);
    EXPECT_EQ("0", set(port, 1, rec));
    EXPECT_EQ(0u, frames_of(9, from, 0x01));
    EXPECT_EQ((std::vector<std::string>{edid_event(port, hub_->pid())}), events());
    EXPECT_EQ(rec, get(port, 1, true).data);
    EXPECT_EQ(disp, get(port, 1, false).data);

    // The mend: a cache that cannot be written is an error, and nothing is announced.
    ASSERT_EQ("1", core_->ask("sql alter table tabportedid rename to tabportedid_away;"));
    EXPECT_EQ("-8", set(port, 1, rec));
    ASSERT_EQ("1", core_->ask("sql alter table tabportedid_away rename to tabportedid;"));
    EXPECT_TRUE(events().empty());
}

TEST_F(PortEdid, DirectionsAndArguments)
{
    bring_up();
    struct Case {
        std::string cmd, want;
    } cases[] = {
        {"getedid 5 1 256 1", "-2"},   // an input has no display EDID
        {"getedid 17 0 256 1", "-2"},  // an output presents none
        {"getedid 5 3 256 1", "-2"},   // no such type
        {"getedid 5 -1 256 0", "-2"},
        {"getedid 35 0 256 1", "-2"},  // beyond the ports
        {"getedid 5 0 255 1", "-2"},   // buffer too small
        {"setedid 17 0 " + hex(edid128(1)), "-2"},
        {"setedid 5 1 " + hex(edid128(1)), "-2"},
        {"setedid 5 2 " + hex(edid128(1)), "-2"},
        {"setedid 0 0 " + hex(edid128(1)), "-2"},
        {"setedid 35 0 " + hex(edid128(1)), "-2"},
        {"setedid 5 0 " + hex(Bytes(200, 0)), "-2"},
        {"setedid 5 0 " + hex(Bytes(257, 0)), "-2"},
        {"nullbuf", "-2 -2 -2 -2 -1 -1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.want, hub_->ask(c.cmd).substr(0, c.want.size())) << c.cmd;
    EXPECT_TRUE(events(200).empty());
}

TEST_F(PortEdid, DefaultsNamedAfterTheDevice)
{
    insert(8, R"({"kind": "input", "type": 17})");   // VGA_SAUDIO: ten letters
    insert(13, R"({"kind": "input", "type": 38})");  // a reserved type has no name
    bring_up();

    // Port 0, whatever the type: the HDMI default named "QJ-34".
    Bytes matrix(NLV_EDID_DEF_HDMI, NLV_EDID_DEF_HDMI + 256);
    okl_xbar::edid::patch_monitor_name(matrix.data(), "QJ-34");
    EXPECT_EQ((Bytes{'Q', 'J', '-', '3', '4', 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}),
              Bytes(matrix.begin() + 95, matrix.begin() + 108));
    for (int type : {0, 1, 2}) {
        const Read r = get(0, type, true);
        EXPECT_EQ(0, r.rc) << type;
        EXPECT_EQ(matrix, r.data) << type;
    }
    EXPECT_EQ("0 " + hex(matrix), hub_->ask("carddefault 0"));

    // Five letters of the device, seven of the card: the line feed on byte 107.
    Read r = get(15, 2, false);
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("QJ-34VGA_SAU", std::string(r.data.begin() + 95, r.data.begin() + 107));
    EXPECT_EQ(0x0A, r.data[107]);
    EXPECT_EQ(0, block_sum(r.data, 0));
    EXPECT_EQ(0, block_sum(r.data, 1));
    EXPECT_EQ(Bytes(NLV_EDID_DEF_DVI + 108, NLV_EDID_DEF_DVI + 127), Bytes(r.data.begin() + 108, r.data.begin() + 127));
    EXPECT_EQ(Bytes(NLV_EDID_DEF_DVI + 128, NLV_EDID_DEF_DVI + 256), Bytes(r.data.begin() + 128, r.data.end()));

    // HDMI card "HDMI": "QJ-34HDMI", line feed, blanks.
    r = get(5, 2, false);
    EXPECT_EQ((Bytes{'Q', 'J', '-', '3', '4', 'H', 'D', 'M', 'I', 0x0A, 0x20, 0x20, 0x20}),
              Bytes(r.data.begin() + 95, r.data.begin() + 108));
    EXPECT_EQ(0, block_sum(r.data, 0));

    // No card name: the default as built in.
    r = get(25, 2, false);
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(Bytes(NLV_EDID_DEF_HDMI, NLV_EDID_DEF_HDMI + 256), r.data);
}

TEST_F(PortEdid, NoEventWithInnerSignalsDisabled)
{
    bring_up();
    ASSERT_EQ("ok", hub_->ask("nosig"));
    EXPECT_EQ("0", set(5, 0, edid128(0x75)));
    EXPECT_TRUE(events().empty());
}

}  // namespace
