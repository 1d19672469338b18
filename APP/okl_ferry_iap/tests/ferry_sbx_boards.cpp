// okl_ferry's internal targets: the back board (206, against the back-board version 129 &
// 127), the network switch (204, sent through the controller, then its power pulse) and
// the monitor board (205), each only when the file's version is above the board's.
#include "ferry_sbx_support.h"

namespace {

using namespace ferrytest;

class FerryBoards : public FerryTest {};

std::vector<hwsrvtest::Write> net_power_writes() { return hwsrvtest::writes("0x150"); }

TEST_F(FerryBoards, NotAboveTheBoardsVersion)
{
    struct Case {
        const char *name;
        int board;
    } cases[] = {
        {"FW_[APP_X_1.0.1]_206.xpka", 19},  // build 1 is not above 129 & 127
        {"FW_[APP_X_1.5.2]_205.xpka", 20},  // the monitor board has 1.5 build 2
        {"FW_[APP_X_1.2.1]_204.xpka", 19},  // the network switch has 1.2 build 1
    };
    for (const Case &c : cases) {
        app_->forget();
        const size_t heard = update_traffic(c.board);
        const std::string pkg = put_package(c.name, plain_image(1000));
        EXPECT_EQ(0, run_ferry({pkg, "1"})) << c.name;
        EXPECT_TRUE(lines_.empty()) << c.name;
        EXPECT_EQ(heard, update_traffic(c.board)) << c.name;
        EXPECT_EQ((std::vector<int>{1, 0}), announced()) << c.name;
    }
}

TEST_F(FerryBoards, BackBoardThroughTheController)
{
    const unsigned before = update_status(19)["updates"].asUInt();
    const std::string pkg = put_package("FW_[APP_X_1.0.2]_206.xpka", plain_image(3000));
    EXPECT_EQ(0, run_ferry({pkg, "1"}));
    EXPECT_EQ(std::vector<std::string>{"LOAD,206,1,1!OK\n"}, lines_);
    EXPECT_EQ(before + 1, update_status(19)["updates"].asUInt());
    EXPECT_EQ((std::vector<int>{1, 2, 4}), announced());
}

TEST_F(FerryBoards, NetworkSwitchThroughTheControllerThenItsPowerPulse)
{
    okltest::simctl({"writes", "clear"});
    const unsigned before = update_status(19)["updates"].asUInt();
    const std::string pkg = put_package("FW_[APP_X_1.2.2]_204.xpka", plain_image(3000));
    EXPECT_EQ(0, run_ferry({pkg, "1"}));
    EXPECT_EQ(std::vector<std::string>{"LOAD,204,1,1!OK\n"}, lines_);
    EXPECT_EQ(before + 1, update_status(19)["updates"].asUInt());
    const auto w = net_power_writes();
    ASSERT_EQ(2u, w.size());
    EXPECT_EQ(0, w[0].value);
    EXPECT_EQ(1, w[1].value);
    EXPECT_NEAR(1000, w[1].t_ms - w[0].t_ms, 300);
    EXPECT_EQ((std::vector<int>{1, 2, 0}), announced());
}

TEST_F(FerryBoards, MonitorBoard)
{
    const unsigned before = update_status(20)["updates"].asUInt();
    const std::string pkg = put_package("FW_[APP_X_1.5.3]_205.xpka", plain_image(3000));
    EXPECT_EQ(0, run_ferry({pkg, "1"}));
    EXPECT_EQ(std::vector<std::string>{"LOAD,205,1,1!OK\n"}, lines_);
    EXPECT_EQ(before + 1, update_status(20)["updates"].asUInt());
    EXPECT_EQ((std::vector<int>{1, 2, 0}), announced());
}

}  // namespace
