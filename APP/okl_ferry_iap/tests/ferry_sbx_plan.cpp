// okl_ferry's plans: every output card of the listed types (slots 11 and 12, in order,
// 3 s apart; slot 9 takes no updates), and a named slot whose card does not qualify.
#include <algorithm>

#include "ferry_sbx_support.h"

namespace {

using namespace ferrytest;

class FerryPlan : public FerryTest {
protected:
    std::vector<int> slots_needed() const override { return {5, 11, 12}; }
};

// Time (simulator clock) of the update-order frames a card heard.
std::vector<long long> update_frame_times(int slot)
{
    std::vector<long long> t;
    for (const hwsrvtest::Frame &f : hwsrvtest::frames(slot))
        if (f.order() == 0x20)
            t.push_back(f.t_ms);
    return t;
}

TEST_F(FerryPlan, EveryQualifyingSlotInOrder)
{
    const std::string pkg = put_package("FW_[OUT2_3&55_1.0.0]_N.xpka", container(update_body(2000)));
    const unsigned before11 = update_status(11)["updates"].asUInt();
    const unsigned before12 = update_status(12)["updates"].asUInt();
    const size_t heard9 = update_traffic(9);
    const size_t from11 = update_frame_times(11).size(), from12 = update_frame_times(12).size();
    EXPECT_EQ(0, run_ferry({pkg, "1"}));
    EXPECT_EQ((std::vector<std::string>{"LOAD,11,1,2!OK\n", "LOAD,12,2,2!OK\n"}), lines_);
    EXPECT_EQ(before11 + 1, update_status(11)["updates"].asUInt());
    EXPECT_EQ(before12 + 1, update_status(12)["updates"].asUInt());
    // Slot 9 (type 3 without update support) is not in the plan.
    EXPECT_EQ(heard9, update_traffic(9));
    // Slot 12 only after slot 11, at least 3 s after slot 11's last update frame before it.
    const auto t11 = update_frame_times(11), t12 = update_frame_times(12);
    ASSERT_GT(t11.size(), from11);
    ASSERT_GT(t12.size(), from12);
    const long long start12 = t12[from12];
    EXPECT_LT(t11[from11], start12);
    long long last11 = 0;
    for (size_t i = from11; i < t11.size(); ++i)
        if (t11[i] < start12)
            last11 = std::max(last11, t11[i]);
    EXPECT_GE(start12 - last11, 3000);
    EXPECT_EQ((std::vector<int>{1, 2, 2, 0}), announced());
}

TEST_F(FerryPlan, NamedSlotWithoutAQualifyingCard)
{
    const size_t heard = update_traffic(5);
    const std::string pkg = put_package("FW_[IN2_54_1.0.0]_5.xpka", container(update_body(2000)));
    EXPECT_EQ(2, run_ferry({pkg, "1"}));
    EXPECT_EQ(std::vector<std::string>{"LOAD,5,0,0!FAIL\n"}, lines_);
    EXPECT_EQ(heard, update_traffic(5));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), announced());
}

// Several boards: none updated is a failure; one of two is still success.
TEST_F(FerryPlan, NoBoardUpdatedFailsOneOfTwoSucceeds)
{
    const std::vector<u8> body = update_body(2000);
    const std::string cut = put_package("FW_[OUT2_3&55_1.0.0]_N.xpka", container(body, static_cast<long long>(body.size()) + 100));
    const size_t heard11 = update_traffic(11), heard12 = update_traffic(12);
    EXPECT_EQ(2, run_ferry({cut, "1"}));
    EXPECT_EQ((std::vector<std::string>{"LOAD,11,1,2!FAIL\n", "LOAD,12,2,2!FAIL\n"}), lines_);
    EXPECT_EQ(heard11, update_traffic(11));
    EXPECT_EQ(heard12, update_traffic(12));
    EXPECT_EQ((std::vector<int>{1, 2, 2, 3}), announced());
    app_.reset();
    app_ = std::make_unique<hwsrvtest::App>("okl_hub");
    ASSERT_TRUE(app_->opened());

    // Slot 12 goes silent while slot 11 is updated.
    const std::string pkg = put_package("FW_[OUT2_3&55_1.0.0]_N.xpka", container(body));
    const size_t before11 = update_traffic(11);
    std::thread silence([before11] {
        okltest::eventually([before11] { return update_traffic(11) > before11; }, 60s);
        okltest::simctl({"fault", "12", "silence"});
    });
    const int st = run_ferry({pkg, "1"});
    silence.join();
    okltest::simctl({"fault", "12", "clear"});
    EXPECT_EQ(0, st);
    EXPECT_EQ((std::vector<std::string>{"LOAD,11,1,2!OK\n", "LOAD,12,2,2!FAIL\n"}), lines_);
    EXPECT_EQ((std::vector<int>{1, 2, 2, 0}), announced());
    EXPECT_TRUE(hwsrvtest::wait_state(12, 2, 60s));
}

}  // namespace
