// okl_ferry against a card that keeps rejecting one packet: the transfer fails, the run
// never hangs and the card comes back.
#include "ferry_sbx_support.h"

namespace {

using namespace ferrytest;

constexpr int kSlot = 2;
const char kName[] = "FW_[IN2_54_2.2.0]_2.xpka";

class FerryReject : public FerryTest {
protected:
    std::vector<int> slots_needed() const override { return {kSlot}; }
};

// A card that rejects one packet four times: the transfer fails, the run never hangs.
TEST_F(FerryReject, PacketRejectedFourTimes)
{
    // A fresh card of the same kind with the rejecting update settings.
    okltest::simctl({"remove", std::to_string(kSlot)});
    ASSERT_TRUE(okltest::eventually([] { return hwsrvtest::card_state(kSlot) != 2; }, 20s));
    const std::string cardjson =
        "{\"kind\":\"input\",\"type\":54,\"layout\":\"tlv\",\"generation\":1,\"version\":\"2.1\",\"build\":3,"
        "\"chip\":5,\"irq\":true,\"uart_setting\":true,\"firmware_update\":true,"
        "\"update\":{\"reject\":{\"3\":4}}}";
    ASSERT_FALSE(okltest::simctl({"insert", std::to_string(kSlot), cardjson}).isNull());
    ASSERT_TRUE(okltest::eventually([] { return hwsrvtest::card_state(kSlot) == 2; }, 60s));
    const std::string pkg = put_package(kName, plain_image(5000));
    EXPECT_EQ(2, run_ferry({pkg, "1"}));
    EXPECT_EQ(std::vector<std::string>{"LOAD,2,1,1!FAIL\n"}, lines_);
    EXPECT_EQ(3u, update_status(kSlot)["packets"].asUInt());
    EXPECT_EQ(4u, update_status(kSlot)["rejected"].asUInt());
    EXPECT_TRUE(hwsrvtest::wait_state(kSlot, 2, 60s));
}

}  // namespace
