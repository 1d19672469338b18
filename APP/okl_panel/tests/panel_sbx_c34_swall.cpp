// okl_panel on the 34-port chassis: switch-all of video and audio, and the panel lock held
// with LOCK and released by another process.
#include <algorithm>

#include "panel_sbx_fixture.h"

namespace {

using namespace panelsbx;

class Swall34 : public Panel34 {
protected:
    static void SetUpTestSuite()
    {
        // A lock a client left behind: the panel still starts unlocked.
        if (okltest::in_sandbox())
            okltest::write_file(okltest::path("/nandflash/config/.okl_lock_fp"), "1");
        start();
    }

    // Every output routed from `in`: in the library's record and, but for the seamless
    // outputs, at the crosspoint.
    static void expect_all_video(const std::vector<int> &outs, int in)
    {
        for (int o : outs) {
            EXPECT_EQ(std::to_string(in), sys_->agent().ask("vroute " + std::to_string(o))) << o;
            if (!seamless_on_34(o)) {
                EXPECT_EQ(in, xpt_video(o)) << o;
            }
        }
    }
};

TEST_F(Swall34, SwitchAllVideoAndAudio)
{
    home();
    const std::vector<int> outs = active("video", "out");
    // From the home page to the switch-all page of video (1) or audio (2).
    const auto to_switch_all = [](const std::string &kind) {
        return keys({{"MENU", title("VOUT: ")},
                     {"MENU", title("AOSW: ")},
                     {"MENU", title("AOUT: ")},
                     {"MENU", shows(row_at(1, "1:inXX=>ALL"), row_at(1, "7:EDID"))},
                     {"1", shows(row_at(15, "inXX=>ALL"), "")},
                     {kind == "video" ? "1" : "2",
                      shows("", row_at(20, kind == "video" ? "Video in__=>ALL" : "Audio in__=>ALL"))}});
    };
    ASSERT_TRUE(to_switch_all("video"));
    ASSERT_TRUE(press_unseen("TAKE"));  // TAKE before a valid input does nothing
    ASSERT_TRUE(lcd_is("", row_at(20, "Video in__=>ALL")));
    EXPECT_TRUE(lcd().rows[0].rfind("ILIST:01 02 ", 0) == 0) << lcd().rows[0];
    ASSERT_TRUE(keys({{"0", shows("", row_at(20, "Video in0_=>ALL"))}, {"5", shows("", row_at(20, "Video in05=>ALL"))}}));
    EXPECT_TRUE(okltest::eventually([] { return blinking() == std::vector<int>{14}; })) << "TAKE blinks";
    EXPECT_TRUE(press("TAKE", shows(row_at(8, "Switching Video in05=>ALL"), row_at(13, "Please wait......"))));
    EXPECT_TRUE(row_starts(0, "VOSW: ", 10s));
    expect_all_video(outs, 5);

    // Input 0 (RIGHT ends the number) closes every output.
    ASSERT_TRUE(to_switch_all("video"));
    ASSERT_TRUE(
        keys({{"0", shows("", row_at(20, "Video in0_=>ALL"))}, {"RIGHT", shows("", row_at(20, "Video in00=>ALL"))}}));
    EXPECT_TRUE(press("TAKE", shows(row_at(8, "Closing all Video outputs"), row_at(13, "Please wait......"))));
    EXPECT_TRUE(row_starts(0, "VOSW: ", 10s));
    expect_all_video(outs, 0);

    const std::vector<int> aouts = active("audio", "out");
    ASSERT_TRUE(to_switch_all("audio"));
    ASSERT_TRUE(keys({{"1", shows("", row_at(20, "Audio in1_=>ALL"))}, {"0", shows("", row_at(20, "Audio in10=>ALL"))}}));
    EXPECT_TRUE(press("TAKE", shows(row_at(8, "Switching Audio in10=>ALL"), "")));
    EXPECT_TRUE(row_starts(0, "AOSW: ", 10s));
    for (int o : aouts)
        EXPECT_EQ(10, xpt_audio(o)) << o;
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
    home();
}

TEST_F(Swall34, LockHeldAndReleasedByAnotherProcess)
{
    home();
    const std::string lock_file = okltest::path("/nandflash/config/.okl_lock_fp");
    EXPECT_EQ("0", okltest::read_file(lock_file)) << "the panel starts unlocked, whatever was left";
    Log log;
    // LOCK held for two reports toggles the lock.
    ASSERT_TRUE(press("LOCK", [&](unsigned long long) { return okltest::read_file(lock_file) == "1"; }, 2));
    EXPECT_TRUE(okltest::eventually([] {
        const std::vector<int> l = lit();
        return std::find(l.begin(), l.end(), 16) != l.end();
    }));
    EXPECT_TRUE(row_starts(0, "VOSW: "));
    // The panel's own signal comes back and is not read again.
    const pid_t pid = sys_->panel().pid();
    EXPECT_NE("", log.wait_for("pid=" + std::to_string(pid & 0xFFFF) + ",gps_pid=" + std::to_string(pid), 5s));
    // Other keys are ignored while locked.
    ASSERT_TRUE(press_unseen("MENU"));
    ASSERT_TRUE(press_unseen("MENU"));
    EXPECT_TRUE(row_starts(0, "VOSW: ")) << "other keys are ignored while locked";
    EXPECT_EQ("1", okltest::read_file(lock_file));
    // Another process unlocks: writes "0" and signals.
    okltest::write_file(lock_file, "0");
    EXPECT_EQ("0", sys_->agent().ask("lockfp"));
    EXPECT_TRUE(okltest::eventually([] {
        const std::vector<int> l = lit();
        return std::find(l.begin(), l.end(), 16) == l.end();
    }));
    EXPECT_TRUE(press("MENU", title("VOUT: ")));
    ASSERT_TRUE(press("BREAK", title("VOSW: ")));
    home();
}

}  // namespace
