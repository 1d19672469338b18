// A core brought up as the hardware server does it (okl_hwsrv) and one application
// (okl_hub), opened once for a test suite: the bring-up takes seconds. A suite that
// changes the chassis first does so in its own prepare_chassis() (a non-empty answer says
// what failed). Each test starts without faults.
#ifndef XBAR_SUITE_AGENTS_H
#define XBAR_SUITE_AGENTS_H

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"

namespace xbartest {

inline bool sim_chassis_running() { return access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) == 0; }

template <typename Suite>
class BroughtUpSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || !sim_chassis_running())
            return;
        up_ = Suite::prepare_chassis();
        if (!up_.empty())
            return;
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        core_ = std::make_unique<Agent>("okl_hwsrv");
        app_ = std::make_unique<Agent>("okl_hub");
        const std::string opened = core_->ask("open");
        if (opened.substr(0, 2) != "ok") {
            up_ = "core open failed: " + opened;
            return;
        }
        up_ = core_->ask("bringup", kBringupWait);
        if (up_.substr(0, 2) == "ok" && app_->ask("open").substr(0, 2) != "ok")
            up_ = "app open failed";
    }
    static void TearDownTestSuite()
    {
        app_.reset();
        core_.reset();
    }
    static std::string prepare_chassis() { return ""; }
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (!sim_chassis_running())
            GTEST_SKIP() << "simulated chassis not running";
        ASSERT_EQ("ok", up_.substr(0, 2)) << up_;
        okltest::simctl({"fault", "clear"});
    }
    void TearDown() override { okltest::simctl({"fault", "clear"}); }
    // Events left in the core's queue (the bring-up's own, a test's) are dropped.
    static void drain_core()
    {
        while (core_->ask("fromapp 50").rfind("1 ", 0) == 0) {
        }
    }

    static inline std::unique_ptr<Agent> core_;
    static inline std::unique_ptr<Agent> app_;
    static inline std::string up_;
};

}  // namespace xbartest

#endif
