// okl_ferry's sub-chip path: an OKLUP000 container around an update file for the output
// card of slot 12.
#include "ferry_sbx_support.h"

namespace {

using namespace ferrytest;

class FerrySubChip : public FerryTest {
protected:
    std::vector<int> slots_needed() const override { return {12}; }
};

TEST_F(FerrySubChip, ContainerToOneSlot)
{
    const std::string pkg = put_package("FW_[OUT2_3_1.0.0]_12.xpka", container(update_body(3000)));
    const unsigned before = update_status(12)["updates"].asUInt();
    EXPECT_EQ(0, run_ferry({pkg, "1"}));
    EXPECT_EQ(std::vector<std::string>{"LOAD,12,1,1!OK\n"}, lines_);
    const Json::Value u = update_status(12);
    EXPECT_EQ("subchip", u["path"].asString());
    EXPECT_EQ(before + 1, u["updates"].asUInt());
    EXPECT_EQ(3000u, u["received"].asUInt());
    EXPECT_EQ("subchip updated", u["last_result"].asString());
    EXPECT_GE(u["descriptors"].asUInt(), 1u);
    // The sub-image beside the package is gone, and the package too (delete flag).
    EXPECT_FALSE(exists(okltest::path(pkg + "-1")));
    EXPECT_FALSE(exists(okltest::path(pkg)));
    EXPECT_EQ((std::vector<int>{1, 2, 0}), announced());
    EXPECT_TRUE(hwsrvtest::wait_state(12, 2, 30s));
}

}  // namespace
