// The firmware-update page: an update of a simulated card started through the library by
// another process shows the slot and percent rows, the completion rows, then the home page.
#include <algorithm>
#include <regex>

#include "panel_sbx_support.h"

namespace {

using namespace panelsbx;

// "update SLOT PATH TYPE DIR": the main-processor update of a card.
xbartest::AgentCommand cmd_update("update", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 slot = 0;
    std::string path;
    int type = 0, dir = 0;
    in >> slot >> path >> type >> dir;
    return std::to_string(okl_xbar_iap_card_mainCPU(h, slot, path.c_str(), static_cast<s16>(type),
                                                    static_cast<EM_MATRIX_IO_TYPE>(dir)));
});

constexpr int kSlot = 2;  // input card, type 54, takes main-processor updates
constexpr int kType = 54;
constexpr int kPacket = 507;

TEST(PanelUpdate, ProgressCompletionAndHome)
{
    OKL_REQUIRE_SANDBOX();
    if (!chassis_running())
        GTEST_SKIP() << "simulated chassis not running";
    System sys;
    ASSERT_TRUE(sys.start()) << sys.failure();
    std::string image(3 * kPacket, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 37 + 11);
    okltest::write_file(okltest::path("/tmp/panel_update.bin"), image);

    const unsigned long long before_update = last_screen_us();
    xbartest::Agent updater("okl_ferry");
    ASSERT_EQ("ok", updater.ask("open").substr(0, 2));
    updater.send("update " + std::to_string(kSlot) + " /tmp/panel_update.bin " + std::to_string(kType) + " 0");

    EXPECT_EQ("0", updater.read_line(90s)) << "the update succeeded";
    // The chassis keeps every screen and LED set with its time: the update's, up to the home
    // page after the completion rows.
    const auto complete = std::make_pair(row_at(7, "Device complete updating"), row_at(11, "Please Wait......"));
    std::vector<std::pair<std::string, std::string>> seen;
    EXPECT_TRUE(okltest::eventually(
        [&] {
            seen = screens_since(before_update);
            const auto at = std::find(seen.begin(), seen.end(), complete);
            return std::any_of(at, seen.end(), [](const auto &s) { return s.first.rfind("VOSW: ", 0) == 0; });
        },
        30s))
        << "home after the completion rows";
    const std::vector<std::vector<int>> leds = lit_since(before_update);

    auto saw = [&](const std::string &r0, const std::string &r1) {
        return std::find(seen.begin(), seen.end(), std::make_pair(r0, r1)) != seen.end();
    };
    EXPECT_TRUE(saw(row_at(7, "The Device will update"), row_at(4, "Please do not handle it anyway")));
    // Row 24 from column 5 with the percent right-aligned in the three columns before "%".
    const std::regex running("     Device Card is Updating  (  [0-9]| [0-9]{2}|100)%      ");
    int percents = 0;
    for (const auto &s : seen)
        if (s.first == row_at(7, "Slot 02 Card is Updating") && std::regex_match(s.second, running))
            ++percents;
    EXPECT_GE(percents, 1) << "slot and percent rows";
    EXPECT_TRUE(saw(complete.first, complete.second));
    EXPECT_TRUE(row_starts(0, "VOSW: ", 1s)) << "home again";
    // The update page's own LED set.
    EXPECT_NE(leds.end(), std::find(leds.begin(), leds.end(), std::vector<int>{16, 31}));
    sys.stop();
}

}  // namespace
