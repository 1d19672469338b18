// One start of okl_hwsrv and okl_panel on the default 34-port chassis for all the tests of a
// file; the scenarios are spread over several files so that their starts run in parallel.
#ifndef PANEL_SBX_FIXTURE_H
#define PANEL_SBX_FIXTURE_H

#include "panel_sbx_support.h"

namespace panelsbx {

class Panel34 : public ::testing::Test {
protected:
    // Starts the system once; `before_release` runs while okl_hub's lock is still held.
    static void start(StartupRecord *rec = nullptr, const std::function<void()> &before_release = {})
    {
        if (!okltest::in_sandbox() || !chassis_running())
            return;
        sys_ = new System();
        ready_ = sys_->start(rec, before_release);
        if (!ready_)
            std::fprintf(stderr, "start failed: %s\n", sys_->failure().c_str());
    }
    static void TearDownTestSuite()
    {
        if (sys_ != nullptr)
            sys_->stop();
        delete sys_;
        sys_ = nullptr;
    }
    void SetUp() override
    {
        PANEL_REQUIRE_CHASSIS();
        ASSERT_TRUE(ready_) << (sys_ != nullptr ? sys_->failure() : std::string("not started"));
    }
    // Active video or audio ports of one direction ("in" or "out"), from the library.
    static std::vector<int> active(const std::string &kind, const std::string &which)
    {
        std::istringstream in(sys_->agent().ask("active " + kind));
        std::string ins, outs;
        in >> ins >> outs;
        return numbers(which == "in" ? ins.substr(3) : outs.substr(4));
    }
    // Back to the home page from any unlocked page.
    static void home()
    {
        if (lcd().rows[0].rfind("VOSW: ", 0) != 0) {
            ASSERT_TRUE(press("BREAK", title("VOSW: ")));
        }
        ASSERT_TRUE(row_starts(0, "VOSW: ")) << lcd().rows[0];
    }
    inline static System *sys_ = nullptr;
    inline static bool ready_ = false;
};

}  // namespace panelsbx

#endif
