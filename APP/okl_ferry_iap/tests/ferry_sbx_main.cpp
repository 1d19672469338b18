// okl_ferry's main-CPU path against the input card of slot 2 (type 54): a plain image as
// the protocol library starts it, and a card that goes silent during the transfer.
#include "ferry_sbx_support.h"

namespace {

using namespace ferrytest;

constexpr int kSlot = 2;
const char kName[] = "FW_[IN2_54_2.2.0]_2.xpka";

class FerryMain : public FerryTest {
protected:
    std::vector<int> slots_needed() const override { return {kSlot}; }
};

TEST_F(FerryMain, PlainImageReachesTheCard)
{
    const std::vector<u8> image = plain_image(10000);
    const std::string pkg = put_package(kName, image);
    const unsigned before = update_status(kSlot)["updates"].asUInt();

    EXPECT_EQ(0, run_ferry({pkg, "1"}));
    const Json::Value u = update_status(kSlot);
    EXPECT_EQ("main", u["path"].asString());
    EXPECT_EQ(image.size(), u["size"].asUInt());
    EXPECT_EQ(image.size(), u["received"].asUInt());
    EXPECT_EQ(u["expected_packets"].asUInt(), u["packets"].asUInt());
    EXPECT_EQ(20u, u["packets"].asUInt());  // 10000 bytes in 507-byte payloads
    EXPECT_EQ(before + 1, u["updates"].asUInt());
    EXPECT_EQ(std::vector<std::string>{"LOAD,2,1,1!OK\n"}, lines_);
    EXPECT_FALSE(exists(okltest::path(pkg)));
    EXPECT_EQ((std::vector<int>{1, 2, 0}), announced());
    EXPECT_TRUE(hwsrvtest::wait_state(kSlot, 2, 30s));
}

TEST_F(FerryMain, SilencedCardFailsAndRecovers)
{
    const std::vector<u8> image = plain_image(400 * 1024);
    const std::string pkg = put_package(kName, image);
    // Without the delete flag the package stays.
    std::vector<std::string> argv{ferry_bin(), pkg};
    okltest::Program ferry(argv);
    ASSERT_TRUE(okltest::eventually([] { return update_status(kSlot)["packets"].asUInt() > 5; }, 30s));
    okltest::simctl({"fault", std::to_string(kSlot), "silence"});
    const int st = ferry.wait(120s);
    okltest::simctl({"fault", std::to_string(kSlot), "clear"});
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(2, WEXITSTATUS(st));
    EXPECT_EQ("LOAD,2,1,1!FAIL\n", okltest::read_file(progress_file()));
    EXPECT_LT(update_status(kSlot)["received"].asUInt(), image.size());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), announced());
    EXPECT_TRUE(exists(okltest::path(pkg)));
    // The hardware server brings the card back once it answers again.
    EXPECT_TRUE(hwsrvtest::wait_state(kSlot, 2, 60s));
}

}  // namespace
