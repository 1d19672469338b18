// End-to-end tests of the device-information interface in the sandbox: the real okl_hwsrv
// brings the simulated chassis up, and an application agent (a protocol server by name)
// opens a library session and holds one device-information record. The agent answers
// one line per command; the commands below call the interface.
#ifndef DEVINFO_SBX_H
#define DEVINFO_SBX_H

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devinfo_hub_db.h"
#include "okl_test_support.h"
#include "okl_xbar_app_device_info.h"
#include "okl_xbar_dll_for_app.h"
#include "xbar_agent.h"

namespace devinfotest {

using namespace std::chrono_literals;

// ---- agent side -------------------------------------------------------------------------

namespace agent {

// The one record of the agent process, null until "devinit" has run. It returns a reference to the
// pointer so that "devinit" can replace it; the other commands only read it.
inline OKL_XBAR_APP_DEV_INFO *&record()
{
    static OKL_XBAR_APP_DEV_INFO *r = nullptr;
    return r;
}

// Takes all remaining words of the line. Base 0 lets a command use decimal, hex or octal: "0x10"
// is 16 and "010" is 8. A word that does not start with a number makes stol throw, so word
// arguments must be taken off the stream first.
inline std::vector<long> numbers(std::istringstream &in)
{
    std::vector<long> v;
    std::string w;
    while (in >> w)
        v.push_back(std::stol(w, nullptr, 0));
    return v;
}

// A missing argument reads as 0: "setdelay 3" sets port 3 to a delay of 0, and "dir v" asks for
// port 0.
inline long arg(const std::vector<long> &v, size_t i) { return i < v.size() ? v[i] : 0; }

// The rest of the line after one blank, unchanged.
inline std::string rest(std::istringstream &in)
{
    std::string r;
    std::getline(in, r);
    // Only the separating blank goes, so a second blank belongs to the text. An empty rest is
    // returned as it is, since substr(1) on an empty string throws.
    return r.empty() ? r : r.substr(1);
}

inline std::string hex(const u8 *b, int n)
{
    std::string s;
    char t[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(t, sizeof(t), "%02X", b[i]);
        s += t;
    }
    return s;
}

using Fn = std::string (*)(OBJ_OKL_XBAR_HANDLE *, std::istringstream &);

// One command per interface call; every answer starts with the call's result.
inline const std::vector<std::pair<const char *, Fn>> &commands()
{
    // Built on the first call and kept. The lambdas capture nothing, as they must convert to the
    // plain function pointer Fn; whatever has to last between commands lives in record() or behind
    // the handle.
    static const std::vector<std::pair<const char *, Fn>> c = {
        {"devinit",
         [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) -> std::string {
             // The old record goes before the new one is made, so repeating "devinit" does not
             // pile up records. On the first call the pointer is still null.
             okl_xbar_app_device_info_destroy(record());
             record() = okl_xbar_app_device_info_init(h);
             if (!record())
                 return "null";
             // The answer is "ok TYPE INPUTS OUTPUTS". The fixture tests its first two characters,
             // so "null" counts as a failed start.
             return "ok " + std::to_string(okl_xbar_app_get_devtype(record())) + " " +
                    std::to_string(okl_xbar_app_get_video_in(record())) + " " +
                    std::to_string(okl_xbar_app_get_video_out(record()));
         }},
        // "dir v|a|va|aa|sv|sa PORT [DIR]": get, get active, set (video or audio).
        {"dir",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             std::string kind;
             in >> kind;
             // The kind has to be off the stream by now, since numbers() takes everything that is
             // left. DIR is absent for the four getters and then reads as 0, which they do not
             // use.
             const auto v = numbers(in);
             const int p = static_cast<int>(arg(v, 0)), d = static_cast<int>(arg(v, 1));
             OKL_XBAR_APP_DEV_INFO *r = record();
             if (kind == "v")
                 return std::to_string(okl_xbar_app_get_vid_port_dir(r, p));
             if (kind == "a")
                 return std::to_string(okl_xbar_app_get_aud_port_dir(r, p));
             if (kind == "va")
                 return std::to_string(okl_xbar_app_get_vid_active_port_dir(r, p));
             if (kind == "aa")
                 return std::to_string(okl_xbar_app_get_aud_active_port_dir(r, p));
             if (kind == "sv")
                 return std::to_string(okl_xbar_app_set_vid_port_dir(r, p, d));
             if (kind == "sa")
                 return std::to_string(okl_xbar_app_set_aud_port_dir(r, p, d));
             // A word instead of a number, so a mistyped kind cannot pass for a result of the
             // interface.
             return "bad";
         }},
        {"display",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             const auto v = numbers(in);
             return std::to_string(
                 okl_xbar_app_get_out_dislpay(record(), static_cast<int>(arg(v, 0)), static_cast<int>(arg(v, 1))));
         }},
        {"signal",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             return std::to_string(okl_xbar_app_get_in_signal(record(), static_cast<int>(arg(numbers(in), 0))));
         }},
        {"hdcpstat",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             return std::to_string(okl_xbar_app_get_hdcp_stat(record(), static_cast<int>(arg(numbers(in), 0))));
         }},
        // "hdcpmod DIR PORT ACT", "sethdcp DIR PORT MODE ACT"
        {"hdcpmod",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             const auto v = numbers(in);
             // The arguments go through in the order typed: direction, port, then the active flag.
             return std::to_string(okl_xbar_app_get_hdcp_mod(record(), static_cast<int>(arg(v, 0)),
                                                             static_cast<int>(arg(v, 1)), static_cast<int>(arg(v, 2))));
         }},
        {"sethdcp",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             const auto v = numbers(in);
             return std::to_string(okl_xbar_app_set_hdcp_mod(record(), static_cast<int>(arg(v, 0)),
                                                             static_cast<int>(arg(v, 1)), static_cast<int>(arg(v, 2)),
                                                             static_cast<int>(arg(v, 3))));
         }},
        {"delay",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             return std::to_string(okl_xbar_app_get_outport_delay(record(), static_cast<int>(arg(numbers(in), 0))));
         }},
        {"setdelay",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             const auto v = numbers(in);
             // The delay is narrowed to s8 before the call, so only -128 to 127 arrive unchanged;
             // 200 would arrive as -56.
             return std::to_string(okl_xbar_app_set_outport_delay(record(), static_cast<int>(arg(v, 0)),
                                                                  static_cast<s8>(arg(v, 1))));
         }},
        // Routes through the library directly: "route v|a IN OUT" (stash and commit).
        {"route",
         [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
             std::string kind;
             in >> kind;
             const auto v = numbers(in);
             const u32 i = static_cast<u32>(arg(v, 0)), o = static_cast<u32>(arg(v, 1));
             if (kind == "v") {
                 // The stash gets a statement of its own because the operands of + have no fixed
                 // order of evaluation, and the commit must come second. The commit runs even when
                 // the stash refused the pair; the answer gives both results, stash first.
                 const int s = okl_xbar_stash_video_switch_data(h, i, o);
                 return std::to_string(s) + " " + std::to_string(okl_xbar_set_video_switch_done(h));
             }
             const int s = okl_xbar_stash_audio_switch_data(h, i, o);
             return std::to_string(s) + " " + std::to_string(okl_xbar_set_audio_switch_done(h));
         }},
        {"routed",
         [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
             std::string kind;
             in >> kind;
             // Only the output number is given; the answer is what the library reports as its
             // route. Every kind other than "v" asks for audio.
             const u32 o = static_cast<u32>(arg(numbers(in), 0));
             return std::to_string(kind == "v" ? okl_xbar_get_video_switch_state(h, o)
                                               : okl_xbar_get_audio_switch_state(h, o));
         }},
        {"store",
         [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
             // Writes the current routing only and leaves the used flag alone, so a preset that
             // was unused stays unused and "recall" still refuses it.
             return std::to_string(okl_xbar_app_set_cursw2preset(h, static_cast<int>(arg(numbers(in), 0))));
         }},
        {"storeused",
         [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
             // Marks the preset used and then stores the routing. -1 means the flag could not be
             // set, -2 that the routing could not be stored.
             return std::to_string(okl_xbar_app_store_preset(h, static_cast<int>(arg(numbers(in), 0))));
         }},
        {"recall",
         [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
             // Needs a preset that is marked used, and queues nothing until both stored layers
             // have passed their checks against the current port directions.
             return std::to_string(okl_xbar_app_set_preset2cursw(h, static_cast<int>(arg(numbers(in), 0))));
         }},
        // "fan ID" -> "rc gear state ..." (eight pairs for 255)
        {"fan",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             const int id = static_cast<int>(arg(numbers(in), 0));
             int gear[OKL_XBAR_APP_FAN_NUM], state[OKL_XBAR_APP_FAN_NUM];
             // Filled with -9 so that an element the call did not write shows up in the answer as
             // -9 and not as stray stack contents.
             std::fill(gear, gear + OKL_XBAR_APP_FAN_NUM, -9);
             std::fill(state, state + OKL_XBAR_APP_FAN_NUM, -9);
             const int rc = okl_xbar_app_get_fanstatus(record(), id, gear, state);
             std::string out = std::to_string(rc);
             // For a single fan the pair is read from element 0, whatever the ID is; only
             // OKL_XBAR_APP_FAN_ALL prints the whole arrays.
             for (int i = 0; i < (id == OKL_XBAR_APP_FAN_ALL ? OKL_XBAR_APP_FAN_NUM : 1); ++i)
                 out += " " + std::to_string(gear[i]) + ":" + std::to_string(state[i]);
             return out;
         }},
        {"setfan",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             const auto v = numbers(in);
             return std::to_string(okl_xbar_app_set_fanstatus(record(), static_cast<int>(arg(v, 0)),
                                                              static_cast<int>(arg(v, 1)), static_cast<int>(arg(v, 2))));
         }},
        // "hwtemp SLOT" -> "rc int frac state"
        {"hwtemp",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             // -99 plays the same part as -9 in "fan": seeing it in the answer means the call left
             // that output untouched.
             int i = -99, f = -99;
             bool_t s = -99;
             const int rc = okl_xbar_app_get_hwtemp(record(), static_cast<int>(arg(numbers(in), 0)), &i, &f, &s);
             return std::to_string(rc) + " " + std::to_string(i) + " " + std::to_string(f) + " " + std::to_string(s);
         }},
        {"chtemp",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &) -> std::string {
             int i = -99, f = -99;
             const int rc = okl_xbar_app_get_ext_21167temp(record(), &i, &f);
             return std::to_string(rc) + " " + std::to_string(i) + " " + std::to_string(f);
         }},
        // "volt ID" -> "rc int,frac:state int,frac:state" (two elements)
        {"volt",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             // Both elements are printed every time, so an ID that fills only one shows
             // -99,-99:-99 for the other.
             int i[2] = {-99, -99}, f[2] = {-99, -99}, s[2] = {-99, -99};
             const int rc = okl_xbar_app_get_ext_hwvolt(record(), static_cast<int>(arg(numbers(in), 0)), i, f, s);
             std::string out = std::to_string(rc);
             for (int k = 0; k < 2; ++k)
                 out += " " + std::to_string(i[k]) + "," + std::to_string(f[k]) + ":" + std::to_string(s[k]);
             return out;
         }},
        // "setname TEXT" (the rest of the line), through the record the session holds.
        {"setname",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             // Taken with rest() and not with >>, so blanks inside the name survive. The length
             // passed does not include the closing NUL.
             const std::string name = rest(in);
             return std::to_string(okl_xbar_app_set_name(record(), name.c_str(), static_cast<int>(name.size())));
         }},
        {"getname",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &) -> std::string {
             char buf[64];
             const int n = okl_xbar_app_get_name(record(), buf, sizeof(buf));
             // The string is built from the returned length and does not rely on a closing NUL.
             // For a result of 0 or less the text is empty and the answer ends in the blank after
             // the number.
             return std::to_string(n) + " " + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
         }},
        // Children of this process not yet reaped: "none" or the first one's pid.
        {"zombie",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &) -> std::string {
             errno = 0;
             // WNOHANG keeps the agent from blocking. "0" means there are children but none has
             // ended; a pid means that one had ended, and this call has just reaped it, so asking
             // again can give another answer. Only "none" shows that no child is left.
             const pid_t p = waitpid(-1, nullptr, WNOHANG);
             return p < 0 && errno == ECHILD ? "none" : std::to_string(p);
         }},
        {"setver",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             // The name is a single word here; the three version numbers follow, and missing ones
             // are stored as 0.
             std::string name;
             in >> name;
             const auto v = numbers(in);
             okl_xbar_app_set_version(name.c_str(), static_cast<int>(arg(v, 0)), static_cast<int>(arg(v, 1)),
                                      static_cast<int>(arg(v, 2)));
             return "ok";
         }},
        {"getver",
         [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) -> std::string {
             std::string name;
             in >> name;
             // Version parts that do not parse keep these values: a first line of "2.x" gives "0
             // 2.-1.-1", while a tool that cannot be started gives "-2 -1.-1.-1".
             int a = -1, b = -1, c = -1;
             const int rc = okl_xbar_app_get_version(name.c_str(), &a, &b, &c);
             return std::to_string(rc) + " " + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
         }},
    };
    return c;
}

// Enters the table into the agent's own command list from a constructor, so including this header
// is enough to add the commands. An entry already stored under the same name is replaced.
struct Registrar {
    Registrar()
    {
        for (const auto &c : commands())
            xbartest::agent_commands()[c.first] = c.second;
    }
};
// An inline variable is one object for the whole program, however many sources include the header.
// Its constructor can rely on commands(), because that table is a local static built when first
// asked for.
inline const Registrar g_registrar;

}  // namespace agent

// ---- test side --------------------------------------------------------------------------

// okl_hwsrv started on the sandbox's chassis and one application (named as the TCP control
// server) holding a record; both for the whole test suite, since bringing the chassis up
// takes seconds.
class Chassis : public ::testing::Test {
protected:
    // Runs once before the tests of a suite. It reports nothing itself: each step that fails
    // leaves its flag or answer unset, and SetUp turns that into a skip or a failure for each
    // test.
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            return;
        // The log object is made before the server starts, so the start-up line cannot be written
        // before there is something to look for it.
        okltest::Log log;
        server_ = std::make_unique<okltest::Program>(std::vector<std::string>{"okl_hwsrv"});
        // An empty answer means that the line did not come within 40 seconds.
        up_ = log.wait_for("INIT over time =", 40s) != "";
        if (!up_)
            return;
        // Started only once the server has finished its start-up, since opening the library
        // session needs the chassis to be up.
        app_ = std::make_unique<xbartest::Agent>("okl_streamd");
        // rfind with position 0 tests the start of the answer only, so an "ok" further on in an
        // error text does not count.
        opened_ = app_->ask("open").rfind("ok", 0) == 0;
        if (opened_)
            record_ = app_->ask("devinit");
    }
    static void TearDownTestSuite()
    {
        // The application goes first, so that its session does not outlive the server it works
        // with. After an early return from the set-up both pointers may be null, and reset does
        // nothing then.
        app_.reset();
        server_.reset();
    }
    // A missing environment skips the test, while a chassis that is there but did not come up
    // fails it. The checks follow the order of the start, so the first message names the step that
    // went wrong.
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        // The same condition as in the suite's set-up has to be repeated here, or its early return
        // would show up as a failed server start.
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        ASSERT_TRUE(up_) << "okl_hwsrv did not finish its start-up";
        ASSERT_TRUE(opened_) << "the application could not open the library";
        ASSERT_EQ("ok", record_.substr(0, 2)) << record_;
    }

    // Dereferences app_, so it may be used only after SetUp has passed. The time limit is for this
    // one answer.
    static std::string ask(const std::string &cmd, std::chrono::milliseconds t = 30s) { return app_->ask(cmd, t); }
    // Polls an agent command until it answers `want`; the last answer.
    static std::string wait_answer(const std::string &cmd, const std::string &want,
                                   std::chrono::milliseconds t = 15s)
    {
        std::string last;
        // The condition stores each answer in last before comparing, so on a timeout the caller
        // gets the latest wrong answer to show in its own check. The limit t is for the polling;
        // each ask inside it keeps its default of 30 seconds.
        okltest::eventually([&] { return (last = ask(cmd)) == want; }, t);
        return last;
    }
    // Sets video and audio directions of ports first..last (the application's own restore
    // does this on the device).
    static void set_dirs(int first, int last, int dir)
    {
        // The setters answer with the direction now in force, so the expected answer is dir
        // itself. EXPECT lets the loop go on after a failure, and the port number in the message
        // tells which port it was.
        for (int p = first; p <= last; ++p) {
            EXPECT_EQ(std::to_string(dir), ask("dir sv " + std::to_string(p) + " " + std::to_string(dir))) << p;
            EXPECT_EQ(std::to_string(dir), ask("dir sa " + std::to_string(p) + " " + std::to_string(dir))) << p;
        }
    }
    // The database file inside the sandbox root, for tests that look at or change rows over a
    // connection of their own.
    static std::string hub_db() { return okltest::path("/nandflash/database/okl_hub.db"); }
    static Json::Value card(int slot) { return okltest::simctl({"status", std::to_string(slot)})["card"]; }
    // What the switch chips route to each output (input and lanes; lane power is left out:
    // the server powers lanes on its own as signals come and go).
    static Json::Value xpt_routes()
    {
        // Made an array from the start, so that no routes compares as an empty array and not as
        // null.
        Json::Value out(Json::arrayValue);
        // Const on purpose of lookup: reading a missing key of a const value gives null and adds
        // nothing, and the loop over null does not run.
        const Json::Value xpt = okltest::simctl({"xpt"});
        for (const Json::Value &r : xpt["routes"]) {
            Json::Value e;
            e["input"] = r["input"];
            e["lanes"] = r["lanes"];
            out.append(e);
        }
        return out;
    }

    // Static because googletest makes a new fixture object for each test while the server and the
    // application must last for the suite. Inline lets the header define them without a source
    // file of its own.
    static inline std::unique_ptr<okltest::Program> server_;
    static inline std::unique_ptr<xbartest::Agent> app_;
    static inline bool up_ = false;
    static inline bool opened_ = false;
    static inline std::string record_;
};

}  // namespace devinfotest

#endif
