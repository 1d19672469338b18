// okl_ferry with package names it must refuse: result 3, exit 2, no card touched.
#include "ferry_sbx_support.h"

namespace {

using namespace ferrytest;

class FerryNames : public FerryTest {
protected:
    std::vector<int> slots_needed() const override { return {2}; }
};

TEST_F(FerryNames, RefusedBeforeAnyCard)
{
    const std::vector<u8> image = plain_image(1000);
    const std::string long_name = std::string(280, 'a') + "_[IN2_54_2.2.0]_2.xpka";
    struct Case {
        const char *what;
        std::string path;  // device path given to the tool
        bool put;
    } cases[] = {
        {"no [", "/tmp/FW_IN2_54_2.2.0_2.xpka", true},
        {"port count 4 for one slot", "/tmp/FW_[IN4_54_2.2.0]_2.xpka", true},
        {"type list 54&&55", "/tmp/FW_[IN2_54&&55_2.2.0]_2.xpka", true},
        {"300 characters", "/tmp/" + long_name, false},
        {"no folder", "FW_[IN2_54_2.2.0]_2.xpka", false},
        {"unknown kind", "/tmp/FW_[IN2_54_2.2.0]_2.bin", true},
        {"foreign platform", "/tmp/SYS_ARMV7VE_1.0.xpkb", true},
    };
    for (const Case &c : cases) {
        app_->forget();
        if (c.put)
            okltest::write_file(okltest::path(c.path), std::string(image.begin(), image.end()));
        const size_t heard = update_traffic(2);
        unlink(progress_file().c_str());
        EXPECT_EQ(2, run_ferry({c.path})) << c.what;
        EXPECT_TRUE(lines_.empty()) << c.what;
        EXPECT_EQ(heard, update_traffic(2)) << c.what;
        EXPECT_EQ((std::vector<int>{1, 3}), announced(500ms)) << c.what;
    }
}

TEST_F(FerryNames, CommandLine)
{
    std::string out;
    EXPECT_EQ(1, okltest::run({ferry_bin()}, &out));
    EXPECT_EQ("\n" + std::string(89, '*') + "\nOklen Trellis_2.0 UpLoad Tool, Version 1.0.2  \n"
              "run: ./okl_ferry iap_file_path\n" + std::string(89, '*') + "\n",
              out);
    // A second instance exits at once while the first holds the pid file.
    okltest::Program first({ferry_bin(), "/tmp/none.bin"});
    ASSERT_TRUE(okltest::eventually([] {
        const std::string log = okltest::read_file(hwsrvtest::Log::file());
        return log.find("Start UpLoad Process(/tmp/none.bin)") != std::string::npos;
    }));
    EXPECT_EQ(1, okltest::run({ferry_bin(), "/tmp/none.bin"}));
    const int st = first.wait(10s);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(2, WEXITSTATUS(st));
}

}  // namespace
