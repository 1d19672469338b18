// Card probing on the simulated chassis (34 ports; the _16 variant runs the same file on
// the 16-port chassis): every slot decodes to what the chassis file says, the replies a
// card can get wrong, signals and displays after okl_simctl changes them, the seamless
// record, and the bring-up routine other tests start from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "okl_dbTableCardSeamless.h"
#include "okl_dbTableConnect.h"
#include "okl_dbTablePipe.h"
#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"

namespace {

using xbartest::Agent;
using xbartest::card_text;
using xbartest::display_text;
using xbartest::signal_text;
using namespace std::chrono_literals;

// ---- agent commands ------------------------------------------------------------------

u32 arg_u32(std::istringstream &in)
{
    // Starting at zero makes a missing argument read as 0, a slot the library calls under test
    // reject with -2.
    u32 v = 0;
    in >> v;
    return v;
}

// probe SLOT -> "RC CARD"
xbartest::AgentCommand cmd_probe("probe", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = arg_u32(in);
    // The record starts zeroed and its text is sent back even when the read fails, so tests of a
    // failing probe compare only the code before the first space.
    OKL_XBAR_OBJ_CARD c{};
    c.slot_id = slot;
    const int rc = okl_xbar_get_card_information_fromHW(h, slot, &c);
    return std::to_string(rc) + " " + card_text(c);
});
// power SLOT ON
xbartest::AgentCommand cmd_power("power", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    // Both arguments are read into locals in separate statements, because C++ does not fix the
    // order in which function arguments are evaluated and the stream must give the slot first.
    const u32 slot = arg_u32(in);
    const u32 on = arg_u32(in);
    return std::to_string(okl_xbar_set_slot_power(h, slot, on ? em_matrix_poweron : em_matrix_poweroff));
});
// store SLOT: probe and store as a normal card -> "RC"
xbartest::AgentCommand cmd_store("store", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = arg_u32(in);
    OKL_XBAR_OBJ_CARD c{};
    c.slot_id = slot;
    // A failed probe returns its own code and stores nothing. The status is set only after a good
    // read, and a later refresh depends on it, since refresh accepts only a card stored as normal.
    int rc = okl_xbar_get_card_information_fromHW(h, slot, &c);
    if (rc == 0) {
        c.card_status = em_matrix_card_normal;
        rc = okl_xbar_set_card_information(h, slot, &c);
    }
    return std::to_string(rc);
});
// sig SLOT / disp SLOT: read without storing -> "RC PORT:FIELDS PORT:FIELDS"
xbartest::AgentCommand cmd_sig("sig", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = arg_u32(in);
    OKL_XBAR_OBJ_INPUT_SIGNAL s[2]{};
    // Slot N owns ports 2N-1 and 2N, so slot 3 asks for ports 5 and 6. The same numbering is used
    // for displays, clippers and the port loops in the tests.
    s[0].port_id = 2 * slot - 1;
    s[1].port_id = 2 * slot;
    std::string out = std::to_string(okl_xbar_get_card_input_signal_information_fromHW(h, slot, s, 2));
    for (auto &x : s)
        out += " " + std::to_string(x.port_id) + ":" + signal_text(x);
    return out;
});
xbartest::AgentCommand cmd_disp("disp", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = arg_u32(in);
    OKL_XBAR_OBJ_OUTPUT_DISPLAY d[2]{};
    d[0].port_id = 2 * slot - 1;
    d[1].port_id = 2 * slot;
    std::string out = std::to_string(okl_xbar_get_card_output_display_information_fromHW(h, slot, d, 2));
    for (auto &x : d)
        out += " " + std::to_string(x.port_id) + ":" + display_text(x);
    return out;
});
xbartest::AgentCommand cmd_refresh("refresh", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_refresh_card_seamless_information(h, arg_u32(in)));
});
// What the state database holds, read by any process.
xbartest::AgentCommand cmd_dbsig("dbsig", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    OKL_XBAR_OBJ_INPUT_SIGNAL s{};
    const u32 port = arg_u32(in);
    const int rc = okl_xbar_get_port_input_signal_information(h, port, &s);
    return std::to_string(rc) + " " + signal_text(s);
});
xbartest::AgentCommand cmd_dbdisp("dbdisp", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    OKL_XBAR_OBJ_OUTPUT_DISPLAY d{};
    const u32 port = arg_u32(in);
    const int rc = okl_xbar_get_port_output_display_information(h, port, &d);
    return std::to_string(rc) + " " + display_text(d);
});
xbartest::AgentCommand cmd_dbcard("dbcard", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 slot = arg_u32(in);
    OKL_XBAR_OBJ_CARD c{};
    const int rc = okl_xbar_get_card_information(h, slot, &c);
    // The stored status stands between the code and the card text, so a card left working by the
    // bring-up answers "0 2 " followed by the text a probe would give.
    return std::to_string(rc) + " " + std::to_string(c.card_status) + " " + card_text(c);
});
// sml SLOT -> "OUTPORT FREEBUF INPORT SW1 SW2 CLIPPER_ODD CLIPPER_EVEN"
xbartest::AgentCommand cmd_sml("sml", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    // These reads go to the database tables by slot and port without the library handle. The slot
    // is kept signed because the port arithmetic and the record calls use int.
    const int slot = static_cast<int>(arg_u32(in));
    std::ostringstream o;
    o << okl_db_cardsml_get_record(slot, em_field_seamless_outport) << " "
      << okl_db_cardsml_get_record(slot, em_field_seamless_free_inbuffer) << " "
      << okl_db_cardsml_get_record(slot, em_field_seamless_inport) << " "
      << okl_db_cardsml_get_record(slot, em_field_seamless_sw_in1) << " "
      << okl_db_cardsml_get_record(slot, em_field_seamless_sw_in2) << " "
      << okl_db_pipe_get_clipper_status(2 * slot - 1, 0) << " " << okl_db_pipe_get_clipper_status(2 * slot, 0);
    return o.str();
});
// route OUT IN: a recorded video route, as the switching engine leaves it.
xbartest::AgentCommand cmd_route("route", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    // The output port comes first in the command and in the call: "route 19 3" records input 3 as
    // the source of output 19. It writes the database record.
    const int out = static_cast<int>(arg_u32(in));
    const int inp = static_cast<int>(arg_u32(in));
    return std::to_string(okl_db_connect_set_input_port_id(0, out, inp));
});
// dirs PORT -> "VIDEO AUDIO ACTIVE_VIDEO ACTIVE_AUDIO"
xbartest::AgentCommand cmd_dirs("dirs", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const u32 port = arg_u32(in);
    std::ostringstream o;
    o << okl_xbar_get_video_pipe_io(h, port) << " " << okl_xbar_get_audio_pipe_io(h, port) << " "
      << okl_xbar_get_active_video_pipe_io(h, port) << " " << okl_xbar_get_active_audio_pipe_io(h, port);
    return o.str();
});

// ---- the chassis file ------------------------------------------------------------------

int num(const Json::Value &v, int dflt)
{
    // A key that is absent reads as null in a const Json::Value, so this one test covers both a
    // missing key and an explicit null. Strings are parsed with base 0, so "0x10" gives 16, and
    // text that is no number makes stol throw.
    if (v.isNull())
        return dflt;
    if (v.isString())
        return static_cast<int>(std::stol(v.asString(), nullptr, 0));
    return v.asInt();
}

// The default applies only when the key is absent; a key that is present decides by its own value,
// so an explicit false overrides a default of true.
bool flag(const Json::Value &obj, const char *name, bool dflt)
{
    return obj.isMember(name) ? obj[name].asBool() : dflt;
}

// The record a probe must give for a card object of the chassis file (the card models'
// defaults as sim/cards/README.md gives them).
std::string expected_card(const Json::Value &c)
{
    const std::string kind = c["kind"].asString();
    const bool io = kind == "input" || kind == "output";
    const bool tlv = c.get("layout", "old").asString() == "tlv";
    // Input and output cards keep these values. The kinds below replace some of them, with the
    // comma operator making both assignments one statement under the if, and keys in the chassis
    // file have the last word.
    int type = 3, major = 1, minor = 0;
    if (kind == "netswitch")
        type = 64, minor = 2;
    if (kind == "controller")
        type = 48, major = 2, minor = 1;
    if (kind == "monitor")
        type = 53, minor = 5;
    type = num(c["type"], type);
    // sscanf stores only what it matches, so a version of "2" changes the major number and leaves
    // the minor number at the default for the kind.
    if (c.isMember("version"))
        std::sscanf(c["version"].asCString(), "%d.%d", &major, &minor);
    const int build = num(c["build"], 1);
    const int chip = num(c["chip"], 4);
    const int dual = c.get("link", "single").asString() == "dual" ? 1 : 0;
    // Boards can update their firmware by default and input and output cards cannot. An "update"
    // object with "supported" is read last and overrides the "firmware_update" key.
    bool fw = flag(c, "firmware_update", !io);
    if (c.isMember("update") && c["update"].isMember("supported"))
        fw = c["update"]["supported"].asBool();
    // A "parameters" object replaces the default count with the number of its members, but the
    // extra ones of a netswitch or monitor are added in either case: a monitor listing two gives 2
    // + 6 = 8.
    int params = 0;
    if (c.isMember("parameters"))
        params = static_cast<int>(c["parameters"].size());
    else if (kind == "input")
        params = 3;
    else if (kind == "output")
        params = 4 + (flag(c, "seamless", false) ? 1 : 0);
    if (kind == "netswitch")
        params += 1;
    if (kind == "monitor")
        params += 6;

    // The braced lists below fill these fields by position, so a field that is added or moved here
    // has to be changed in all three lists and in the snprintf call.
    struct {
        int dir, link, gens, iap, audio, net, irq, uart, sync, chip;
    } e{};
    const int dir = kind == "input" ? 0 : kind == "output" ? 1 : -1;
    if (!tlv) {
        // The old layout yields only direction, link, update ability and chip; the other fields
        // are 0, not -1. A board counts as updatable whatever fw says.
        e = {dir, dual, 0, io ? (fw ? 1 : 0) : 1, 0, 0, 0, 0, 0, chip};
        if (!io)
            e.dir = -1;
    } else if (io) {
        // The mere presence of "net" counts as 1 unless "network" gives a number. Only the low
        // three bits are kept below, so 9 would be expected as 1.
        const int net = num(c["network"], c.isMember("net") ? 1 : 0);
        e = {dir,
             dual,
             num(c["generation"], 0),
             fw ? 1 : 0,
             flag(c, "audio_matrix", false) ? 1 : 0,
             net & 7,
             flag(c, "irq", false) ? 1 : 0,
             flag(c, "uart_setting", false) ? 1 : 0,
             flag(c, "sync", false) ? 1 : 0,
             chip == 6 ? -1 : chip};
    } else {
        // Boards in the TLV layout have no direction, and the five abilities from audio to sync
        // are expected as -1, meaning not known. As for TLV cards, chip 6 is expected as -1, while
        // the old layout keeps 6.
        e = {-1, 0, 0, 0, -1, -1, -1, -1, -1, chip == 6 ? -1 : chip};
    }
    char b[128];
    // The order must match card_text, since the tests compare whole strings. An old-layout input
    // card with no further keys gives "3,1.0,1,0,0,0,0,0,0,0,0,0,3,4": type, version, build, nine
    // zeros, three parameters and chip 4.
    std::snprintf(b, sizeof(b), "%d,%d.%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", type, major, minor, build, e.dir,
                  e.link, e.gens, e.iap, e.audio, e.net, e.irq, e.uart, e.sync, params, e.chip);
    return b;
}

// Parse errors are not reported here; a file that cannot be read shows up in SetUp, which requires
// a "slots" member in the result.
Json::Value read_json(const std::string &file)
{
    std::ifstream f(file);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    Json::parseFromStream(b, f, &v, &errs);
    return v;
}

// Frames each card heard so far (status counts them all; the frame list keeps the last).
std::map<int, size_t> frames_heard_all()
{
    std::map<int, size_t> m;
    const Json::Value status = okltest::simctl({"status"});
    for (const Json::Value &s : status["slots"])
        if (!s["card"].isNull())
            m[s["slot"].asInt()] = s["card"]["frames_heard"].asUInt64();
    return m;
}
// The map has no entry for a slot without a card, and operator[] then gives 0. Each call asks the
// simulator again, so two calls around a request measure what it sent.
size_t frames_count(int slot) { return frames_heard_all()[slot]; }

// Orders (frame byte 2) of the frames a card heard after it had heard `before`.
std::vector<std::string> orders_heard(int slot, size_t before)
{
    const size_t total = frames_count(slot);
    const Json::Value f = okltest::simctl({"frames", std::to_string(slot)})["frames"];
    std::vector<std::string> out;
    const size_t n = total > before ? total - before : 0;
    // The new frames are the last n of the list: with 50 kept and 3 new, reading starts at index
    // 47. If the list holds fewer than n, it starts at 0 and returns what is left.
    for (Json::ArrayIndex i = f.size() > n ? f.size() - static_cast<Json::ArrayIndex>(n) : 0; i < f.size(); ++i)
        out.push_back(f[i]["hex"].asString().substr(6, 2));
    return out;
}

// The answer is an array of the slots whose route is open, so "[3]" means slot 3 alone and "[]"
// means none.
Json::Value uart_routed() { return okltest::simctl({"status"})["uart"]["routed"]; }

// An empty indentation makes the writer put everything on one line without spaces, which the
// comparisons with "[]" need and which lets a card object be passed as one simctl argument.
std::string json_text(const Json::Value &v)
{
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

int chassis_ports() { return okltest::simctl({"status"})["ports"].asInt(); }

// Runs each test against the live simulator with one agent, core_, doing the hardware work.
// Expected values come from the chassis file, so a test that changes a slot must put it back or
// the tests after it will disagree with the file.
class Probe : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        // GTEST_SKIP returns from SetUp here and the test body does not run, but TearDown still
        // does, with core_ unset.
        if (access((okltest::root() + "/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        // The running chassis, not a build setting, decides the port count, and that count then
        // picks the matching file, such as chassis34.json.
        ports_ = chassis_ports();
        if (only_34() && ports_ != 34)
            GTEST_SKIP() << "34-port chassis";
        chassis_ = read_json(okltest::source_dir() + "/sim/chassis/chassis" + std::to_string(ports_) + ".json");
        ASSERT_TRUE(chassis_.isMember("slots"));
        // Faults stay in the simulator between tests, so they are cleared on both sides: here
        // against leftovers of a run that was cut short, and in TearDown for the next test.
        okltest::simctl({"fault", "clear"});
        // Removed before the agent starts, so it does not meet a pid file from an earlier run. The
        // result is ignored because the file may well be absent.
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        core_ = std::make_unique<Agent>("okl_hwsrv");
        ASSERT_EQ("ok", core_->ask("open").substr(0, 2));
    }
    void TearDown() override
    {
        if (core_)
            core_->ask("close");
        core_.reset();
        okltest::simctl({"fault", "clear"});
    }
    // SetUp calls this, not the constructor, so the override of a derived fixture takes effect.
    virtual bool only_34() const { return false; }
    // Returns the slots that could not be powered, such as " 3 7", so comparing with "" names them
    // in the failure. Empty slots are passed over, and boards 18 to 20 lie beyond the last card
    // slot, 17 on the 34-port chassis.
    std::string power_all()
    {
        std::string bad;
        for (int s = 1; s <= ports_ / 2; ++s)
            if (chassis_["slots"].isMember(std::to_string(s)) && core_->ask("power " + std::to_string(s) + " 1") != "0")
                bad += " " + std::to_string(s);
        return bad;
    }

    int ports_ = 0;
    // Read once from the file. Changes made through simctl do not reach it, so it still describes
    // a card after that card has been taken out.
    Json::Value chassis_;
    std::unique_ptr<Agent> core_;
};

// Cases written for the slots of the 34-port chassis file.
class Probe34 : public Probe {
protected:
    bool only_34() const override { return true; }
};

// ---- tests ---------------------------------------------------------------------------------

TEST_F(Probe, EverySlotDecodesToWhatTheChassisFileSays)
{
    // Power comes first because an unpowered card stays silent and would give -9 instead of its
    // record.
    ASSERT_EQ("", power_all());
    std::vector<int> slots;
    for (int s = 1; s <= ports_ / 2; ++s)
        slots.push_back(s);
    // The boards sit at 18 to 20 on either chassis, beyond the card slots counted from the ports.
    slots.insert(slots.end(), {18, 19, 20});
    // Taken once before the loop. As each slot is probed a single time, the frames after these
    // counts are exactly those of one probe.
    const std::map<int, size_t> before = frames_heard_all();
    for (int s : slots) {
        const std::string key = std::to_string(s);
        SCOPED_TRACE("slot " + key);
        const std::string got = core_->ask("probe " + key);
        if (!chassis_["slots"].isMember(key)) {
            // The trailing space is part of the comparison, so a longer code that starts with -2
            // would not pass.
            EXPECT_EQ("-2 ", got.substr(0, 3)) << "empty slot";
            continue;
        }
        EXPECT_EQ("0 " + expected_card(chassis_["slots"][key]), got);
        // A good read leaves the route open (looked at for a card of each layout and a board).
        if (s == 1 || s == 2 || s == 20) {
            // The list must hold this slot alone, which also shows that the route of the slot
            // probed before it has been closed.
            EXPECT_EQ("[" + key + "]", json_text(uart_routed()));
        }
    }
    // The old layout tells a direction by the requests a card answers; the boards and the
    // TLV layout are read with the one attribute request.
    for (const auto &key : chassis_["slots"].getMemberNames()) {
        const Json::Value &c = chassis_["slots"][key];
        const std::string kind = c["kind"].asString();
        const bool old = c.get("layout", "old").asString() == "old";
        // Requests are compared as a full sequence, so a repeated or extra one fails too. An old
        // input card hears 12 and no 02; an old output card hears 12 first and then 02.
        std::vector<std::string> want{"00"};
        if (old && kind == "input")
            want = {"00", "12", "20"};
        if (old && kind == "output")
            want = {"00", "12", "02", "20"};
        const int s = std::stoi(key);
        EXPECT_EQ(want, orders_heard(s, before.at(s))) << "slot " << key;
    }
}

TEST_F(Probe34, BoardsAreReadWithoutAPresenceCheck)
{
    // Taken out, the controller board is still asked: silence, not "no card".
    const Json::Value board = chassis_["slots"]["19"];
    // The checks after this are EXPECT and not ASSERT, so the board goes back in even when one
    // fails.
    okltest::simctl({"remove", "19"});
    EXPECT_EQ("-9 ", core_->ask("probe 19").substr(0, 3));
    okltest::simctl({"insert", "19", json_text(board)});
    EXPECT_EQ("0 " + expected_card(board), core_->ask("probe 19"));
}

TEST_F(Probe34, CardsThatAnswerBadlyGiveTheirCodesWithRoutesClosedAndTheLockFree)
{
    ASSERT_EQ("", power_all());
    // A second process is needed to test the lock: it can take it only if core_ has released it.
    Agent app("okl_hub");
    ASSERT_EQ("ok", app.ask("open").substr(0, 2));
    // An empty fault leaves the slot as it is, and a null log means that no message is looked for.
    // The expected code is kept as text because it is compared with the start of the agent's
    // answer.
    struct Case {
        const char *what;
        std::vector<std::string> fault;  // after "fault SLOT"
        int slot;
        const char *cmd;
        std::string rc;
        const char *log;
    };
    // The number after "short" is the length of the whole reply, five of it framing: 9 leaves 4
    // data bytes and 6 leaves 1. Leading noise and a bad status byte must be tolerated, so those
    // two cases expect 0.
    const std::vector<Case> cases = {
        {"attributes: empty slot", {}, 4, "probe", "-2", "slot[4] don't have card!"},
        {"attributes: silence", {"silence"}, 3, "probe", "-9", "get slot[3]'s base information error! getlen = -8"},
        {"attributes: 0xEB inside", {"eb"}, 2, "probe", "-9", "get slot[2]'s base information error!"},
        {"attributes: 4 bytes", {"short", "9"}, 3, "probe", "-10", "get slot[3]'s base information error! getlen too small!"},
        {"attributes: noise first", {"noise", "40"}, 3, "probe", "0", nullptr},
        {"attributes: over-long", {"overlong", "200"}, 3, "probe", "-9", "get slot[3]'s base information error!"},
        {"signals: silence", {"silence"}, 3, "sig", "-1", "slot[3] CMD_0x12 error, ERR_CODE=-8"},
        {"signals: one byte for two ports", {"short", "6"}, 1, "sig", "-1",
         "slot[1] CMD_0x12 error, getlen too small, getlen =1"},
        {"signals: 0xEB inside", {"eb"}, 5, "sig", "-1", "slot[5] CMD_0x12 error"},
        {"signals: empty slot", {}, 8, "sig", "-2", "slot[8] don't have card!"},
        {"displays: silence", {"silence"}, 11, "disp", "-1", "slot[11] CMD_0x02 error, ERR_CODE=-8"},
        {"displays: one byte", {"short", "6"}, 9, "disp", "-1", "slot[9] CMD_0x02 error, getlen too small, getlen =1"},
        {"displays: bad status byte", {"status", "0xF1"}, 9, "disp", "0", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string slot = std::to_string(c.slot);
        if (!c.fault.empty()) {
            std::vector<std::string> f{"fault", slot};
            f.insert(f.end(), c.fault.begin(), c.fault.end());
            int st = 0;
            okltest::simctl(f, &st);
            // Were the fault not accepted, the card would answer normally and the case would test
            // nothing, so the test stops here.
            ASSERT_EQ(0, st);
        }
        // Opened before the request, so that the message the request causes can be waited for.
        okltest::Log log;
        const std::string got = core_->ask(std::string(c.cmd) + " " + slot);
        EXPECT_EQ(c.rc, got.substr(0, got.find(' '))) << got;
        if (c.log != nullptr) {
            EXPECT_NE("", log.wait_for(c.log, 3s));
        }
        // A good probe leaves its route open and -2 comes from a slot without a card, so the
        // closed routes are checked for the other failures.
        if (c.rc != "0" && c.rc != "-2") {
            EXPECT_EQ("[]", json_text(uart_routed())) << "a failed read closes every route";
        }
        EXPECT_EQ("0", app.ask("lock 4")) << "the lock is free again";
        EXPECT_EQ("0", app.ask("unlock"));
        // Several cases share slots 3 and 9, and without this a fault would carry over into the
        // next case on that slot.
        okltest::simctl({"fault", slot, "clear"});
    }
    // 0 and 21 lie outside the slots a probe accepts. Slot 18 can be probed, but it is a board
    // without ports, so asking it for signals gives the same code.
    EXPECT_EQ("-2", core_->ask("probe 0").substr(0, 2));
    EXPECT_EQ("-2", core_->ask("probe 21").substr(0, 2));
    EXPECT_EQ("-2", core_->ask("sig 18").substr(0, 2));
    EXPECT_EQ("-2", core_->ask("disp 0").substr(0, 2));
}

TEST_F(Probe34, UnpoweredCardHearsNothing)
{
    ASSERT_EQ("0", core_->ask("power 17 0"));
    // Counted after the power is switched off. The equal count below then shows that the request
    // never reached the card, not merely that its answer was lost.
    const size_t before = frames_count(17);
    EXPECT_EQ("-9 ", core_->ask("probe 17").substr(0, 3));
    EXPECT_EQ(before, frames_count(17));
    ASSERT_EQ("0", core_->ask("power 17 1"));
    EXPECT_EQ("0 " + expected_card(chassis_["slots"]["17"]), core_->ask("probe 17"));
}

TEST_F(Probe34, SignalsAndDisplaysFollowTheCardsAfterARepoll)
{
    // The db commands below read stored values, so the bring-up has to fill the database first. It
    // is given a longer wait than other commands.
    ASSERT_EQ("ok", core_->ask("bringup", xbartest::kBringupWait).substr(0, 2));
    Agent app("okl_hub");
    ASSERT_EQ("ok", app.ask("open").substr(0, 2));
    // As the chassis file starts them.
    EXPECT_EQ("0 2,0,0,0,1,0,1280,720", app.ask("dbsig 5"));
    EXPECT_EQ("0 2,2,2,3,0,2000,3840,2160", app.ask("dbsig 3"));
    EXPECT_EQ("0 2,1,-1,0,-1,2000,-1,-1", app.ask("dbsig 1"));
    EXPECT_EQ("0 2,2,6,7,7", app.ask("dbdisp 21"));
    EXPECT_EQ("0 2,1,-1,3,-1", app.ask("dbdisp 17")) << "no ability bit reads as unknown";

    struct Change {
        // The simctl command names a port while the repoll takes its slot: port 6 belongs to slot
        // 3. Some entries also check the neighbouring port, which must keep its values.
        std::vector<std::string> simctl;
        int slot;
        std::vector<std::pair<std::string, std::string>> want;  // app command -> answer
    };
    // The answer follows the order of the JSON keys: hdmi true reads as 2, false as 3 and a port
    // that is off as 0. The scdc value is printed in hex, so 8195 becomes 2003, and keys left out
    // read as -1, apart from scdc, which reads as 2000.
    const std::vector<Change> changes = {
        {{"signal", "6", "on", R"({"hdmi":true,"hdcp":2,"tmds":2,"cs":1,"cd":2,"scdc":8195,"width":3840,"height":2160})"},
         3,
         {{"dbsig 6", "0 2,2,2,1,2,2003,3840,2160"}, {"dbsig 5", "0 2,0,0,0,1,0,1280,720"}}},
        {{"signal", "5", "off"}, 3, {{"dbsig 5", "0 0,0,-1,-1,-1,2000,-1,-1"}}},
        {{"signal", "2", "on", R"({"hdmi":false,"hdcp":1,"cs":2})"}, 1, {{"dbsig 2", "0 3,1,-1,2,-1,2000,-1,-1"}}},
        {{"display", "22", "on", R"({"hdmi":false,"hdcp":0,"sink":1,"cs":4,"cd":2})"},
         11,
         {{"dbdisp 22", "0 3,0,1,4,2"}, {"dbdisp 21", "0 2,2,6,7,7"}}},
        {{"display", "17", "off"}, 9, {{"dbdisp 17", "0 0,0,-1,-1,-1"}}},
        {{"display", "18", "on", R"({"hdmi":true,"hdcp":1,"cs":2})"}, 9, {{"dbdisp 18", "0 2,1,-1,2,-1"}}},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.simctl[0] + " " + c.simctl[1]);
        int st = 0;
        okltest::simctl(c.simctl, &st);
        ASSERT_EQ(0, st);
        // The database keeps the old values until this repoll, so it must come between the change
        // and the reads.
        EXPECT_EQ("0 ", core_->ask("repoll " + std::to_string(c.slot)).substr(0, 2));
        for (const auto &w : c.want)
            EXPECT_EQ(w.second, app.ask(w.first)) << w.first;
    }
    // The repoll of an input card asks for signals only.
    const size_t before = frames_count(3);
    core_->ask("repoll 3");
    EXPECT_EQ(std::vector<std::string>{"12"}, orders_heard(3, before));
    EXPECT_EQ("[]", json_text(uart_routed())) << "the poll closes its route";
}

TEST_F(Probe34, SeamlessRecordFromTheCardsParameters)
{
    ASSERT_EQ("ok", core_->ask("bringup", xbartest::kBringupWait).substr(0, 2));
    // Slot 10 shows seamless output on its first port: board port 0, buffer 1 free.
    EXPECT_EQ("0 1 0 0 0 0 0", core_->ask("sml 10"));
    // Outputs 19 and 20 are the two ports of slot 10. The routes must be recorded before the
    // refresh, which takes the input ports from them.
    ASSERT_EQ("0", core_->ask("route 19 3"));
    ASSERT_EQ("0", core_->ask("route 20 5"));
    okltest::Log log;
    const size_t before = frames_count(10);
    EXPECT_EQ("0", core_->ask("refresh 10"));
    EXPECT_EQ("0 1 3 3 5 0 0", core_->ask("sml 10")) << "the user's input is the one routed to the odd port";
    // Parameter 14 asked of the even port first (port byte 1), then the odd port.
    ASSERT_EQ(before + 2, frames_count(10));
    const Json::Value f = okltest::simctl({"frames", "10"})["frames"];
    // Guards the two indexes below, which count back from the end of the list. In both frames 0E
    // is parameter 14 in hex.
    ASSERT_GE(f.size(), 2u);
    EXPECT_EQ("EB 5F 80 03 00 01 0E A5", f[f.size() - 2]["hex"].asString());
    EXPECT_EQ("EB 5F 80 03 00 00 0E A5", f[f.size() - 1]["hex"].asString());
    EXPECT_NE("", log.wait_for("Set Slot10 Seamless inport=3;", 3s));

    // Cards inserted for this test: parameter 14 = 2 on both ports, and 1 on the first.
    struct Inserted {
        // The destructor removes the cards even when an ASSERT leaves the test early, so later
        // tests find slots 13 and 16 empty, as the chassis file has them.
        ~Inserted()
        {
            okltest::simctl({"remove", "13"});
            okltest::simctl({"remove", "16"});
        }
    } inserted;
    // A single number applies to both ports, while the list in the next string gives one value for
    // each port, odd port first.
    const std::string both = R"({"kind":"output","type":61,"layout":"tlv","parameters":{"14":2}})";
    const std::string clip = R"({"kind":"output","type":61,"layout":"tlv","parameters":{"14":[1,0]}})";
    int st = 0;
    okltest::simctl({"insert", "13", both}, &st);
    ASSERT_EQ(0, st);
    okltest::simctl({"insert", "16", clip}, &st);
    ASSERT_EQ(0, st);
    for (const char *s : {"13", "16"}) {
        // A newly inserted card needs power before store can probe it, and refresh takes it only
        // once it is stored as normal.
        ASSERT_EQ("0", core_->ask(std::string("power ") + s + " 1"));
        ASSERT_EQ("0", core_->ask(std::string("store ") + s));
    }
    // Port 25 is the odd port of slot 13. It gets a route so that the zeros expected below show
    // the input is not taken over when both ports claim seamless output.
    ASSERT_EQ("0", core_->ask("route 25 1"));
    EXPECT_EQ("0", core_->ask("refresh 13"));
    EXPECT_EQ("-1 -1 0 0 0 0 0", core_->ask("sml 13")) << "two seamless ports: no seamless output kept";
    EXPECT_NE("", log.wait_for("Slot13 both ports report seamless", 3s));
    EXPECT_EQ("0", core_->ask("refresh 16"));
    // The sixth number belongs to port 31 and the last to port 32, matching the values [1,0] the
    // card was given.
    EXPECT_EQ("-1 -1 0 0 0 1 0", core_->ask("sml 16")) << "value 1 marks the port for switch groups";

    // Only a normal card in a card slot.
    EXPECT_EQ("-2", core_->ask("refresh 8"));
    EXPECT_EQ("-2", core_->ask("refresh 0"));
    EXPECT_EQ("-2", core_->ask("refresh 18"));
}

TEST_F(Probe, BringupLeavesEveryCardWorking)
{
    const std::string up = core_->ask("bringup", xbartest::kBringupWait);
    ASSERT_EQ("ok", up.substr(0, 2)) << up;
    Agent app("okl_hub");
    ASSERT_EQ("ok", app.ask("open").substr(0, 2));
    std::set<std::string> entries;
    // After "ok" the answer lists entries of the form SLOT:TYPE:DIR, separated by spaces. A set
    // makes the check independent of their order.
    std::istringstream in(up.substr(2));
    for (std::string e; in >> e;)
        entries.insert(e);
    for (const auto &key : chassis_["slots"].getMemberNames()) {
        const Json::Value &c = chassis_["slots"][key];
        const std::string want = expected_card(c);
        // The type is the first field of the expected text, so everything before the first comma
        // is enough.
        const std::string type = want.substr(0, want.find(','));
        const std::string kind = c["kind"].asString();
        const int dir = kind == "input" ? 0 : kind == "output" ? 1 : -1;
        EXPECT_EQ(1u, entries.count(key + ":" + type + ":" + std::to_string(dir))) << up;
        // Read through the second process, which shows that the bring-up stored the card in the
        // shared database and marked it normal.
        EXPECT_EQ("0 2 " + want, app.ask("dbcard " + key)) << "slot " << key;
        // Boards have no ports, so there are no directions to check for them.
        if (dir < 0)
            continue;
        const int slot = std::stoi(key);
        for (int p = 2 * slot - 1; p <= 2 * slot; ++p) {
            const std::string d = std::to_string(dir);
            // The recorded direction stays with both ports, and only the active one can be
            // withdrawn. Each of the two rules below can do so, and a port that neither touches
            // keeps the direction of its card.
            std::string active = d;
            if (p % 2 == 0 && c.get("link", "single").asString() == "dual")
                active = "-1";  // the second port of a dual-link card is not used
            // "seamless_port" counts from 0 for the odd port. With 0 on slot 10, port 19 stays
            // active and port 20 reads -1.
            if (c.get("seamless", false).asBool() && p != 2 * slot - 1 + num(c["seamless_port"], 0))
                active = "-1";  // only the seamless output of such a card
            EXPECT_EQ(d + " " + d + " " + active + " " + active, app.ask("dirs " + std::to_string(p))) << "port " << p;
        }
    }
    // Empty slots keep no direction.
    for (int s = 1; s <= ports_ / 2; ++s) {
        if (!chassis_["slots"].isMember(std::to_string(s))) {
            // The video direction of the even port stands for the whole slot here; the prefix
            // leaves the other three numbers unchecked.
            EXPECT_EQ("-1 ", app.ask("dirs " + std::to_string(2 * s)).substr(0, 3)) << "slot " << s;
        }
    }
}

}  // namespace
