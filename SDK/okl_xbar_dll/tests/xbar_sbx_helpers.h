// Small helpers of the sandbox tests of slot services, directions, audio and re-send:
// hexadecimal frames, answers of okl_simctl, and a core that brought the chassis up.
#ifndef XBAR_SBX_HELPERS_H
#define XBAR_SBX_HELPERS_H

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"

namespace xbartest {

// "EB5F00" or "EB 5F 00" -> bytes.
inline std::vector<u8> hex_bytes(const std::string &text)
{
    std::vector<u8> out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<u8>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Bytes -> "EB 5F 00" (the form of okl_simctl frames).
inline std::string hex_text(const u8 *b, size_t n)
{
    std::string s;
    char t[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof(t), "%02X", b[i]);
        if (!s.empty())
            s += ' ';
        s += t;
    }
    return s;
}

// The rest of an agent command line, as one string.
inline std::string rest_of(std::istringstream &in)
{
    std::string r, w;
    while (in >> w)
        r += w;
    return r;
}

// Frames the card in slot heard, oldest first.
inline std::vector<std::string> heard(int slot)
{
    std::vector<std::string> out;
    const Json::Value v = okltest::simctl({"frames", std::to_string(slot)});
    for (const auto &f : v["frames"])
        out.push_back(f["hex"].asString());
    return out;
}

inline Json::Value heard_full(int slot) { return okltest::simctl({"frames", std::to_string(slot)})["frames"]; }

// Slots the card UART is routed to now.
inline std::string routed()
{
    const Json::Value r = okltest::simctl({"status"})["uart"]["routed"];
    std::string s;
    for (const auto &x : r)
        s += (s.empty() ? "" : ",") + x.asString();
    return s;
}

inline Json::Value xpt_route(int port) { return okltest::simctl({"xpt"})["routes"][port - 1]; }
inline Json::Value xpt_audio(int port) { return okltest::simctl({"xpt"})["audio"][port - 1]; }

// okl_simctl of another root (a second simulated chassis); null on failure.
inline Json::Value simctl_at(const std::string &root, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"okl_simctl", "--root", root};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    if (okltest::run(argv, &out) != 0)
        return Json::Value();
    Json::Value v;
    std::istringstream in(out);
    Json::CharReaderBuilder b;
    std::string errs;
    return Json::parseFromStream(b, in, &v, &errs) ? v : Json::Value();
}

// Reads an integer argument (decimal, 0x.. or negative) from an agent command line.
inline long arg_of(std::istringstream &in)
{
    std::string w;
    in >> w;
    return w.empty() ? 0 : std::stol(w, nullptr, 0);
}

inline void simctl_ok(const std::vector<std::string> &args)
{
    int status = -1;
    okltest::simctl(args, &status);
    EXPECT_EQ(0, status) << args[0];
}

// A core that opened the library and brought every card up, and one application; both
// live for the whole test suite (bringing the chassis up takes seconds). Each test starts
// without faults and with the core's received events dropped.
class ChassisUp : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            return;
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        okltest::simctl({"fault", "clear"});
        core_ = std::make_unique<Agent>("okl_hwsrv");
        if (core_->ask("open").substr(0, 2) != "ok") {
            core_.reset();
            return;
        }
        bringup_ = core_->ask("bringup", kBringupWait);
        app_ = std::make_unique<Agent>("okl_hub");
        if (app_->ask("open").substr(0, 2) != "ok")
            app_.reset();
    }
    static void TearDownTestSuite()
    {
        app_.reset();
        core_.reset();
    }
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        ASSERT_TRUE(core_ && app_) << "sessions not opened";
        ASSERT_EQ("ok", bringup_.substr(0, 2)) << bringup_;
        simctl_ok({"fault", "clear"});
        app_pid_ = std::to_string(app_->pid());
        drain_core();
    }
    void TearDown() override { okltest::simctl({"fault", "clear"}); }
    // Events the core has received so far are dropped.
    void drain_core()
    {
        while (core_->ask("fromapp 0").substr(0, 1) == "1") {
        }
    }
    // The next event the core receives: "1 2 TID PARAM BITS", or "0 ..." when none came.
    std::string core_event(int ms = 3000) { return core_->ask("fromapp " + std::to_string(ms)); }
    // The event's parameter and bits, "PARAM BITS", as the core received it.
    std::string app_event(int ms = 3000)
    {
        std::istringstream in(core_event(ms));
        std::string rc, src, tid, param, bits;
        in >> rc >> src >> tid >> param >> bits;
        return rc == "1" ? param + " " + bits : "none";
    }
    // Empties the simulator's register write log.
    static void clear_writes() { okltest::simctl({"writes", "clear"}); }
    static size_t write_count() { return okltest::simctl({"writes"})["writes"].size(); }

    static inline std::unique_ptr<Agent> core_;
    static inline std::unique_ptr<Agent> app_;
    static inline std::string bringup_;
    std::string app_pid_;
};

}  // namespace xbartest

#endif
