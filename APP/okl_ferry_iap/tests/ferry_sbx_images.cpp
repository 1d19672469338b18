// okl_ferry with odd image files for the sub-chip card of slot 12: containers that end
// early or claim 0xFFFFFFFF bytes fail that board with nothing sent to the card; L = 70 is
// a container, L = 69 and an empty file are plain main-CPU images. Never a hang; the card
// is normal again after each.
#include "ferry_sbx_support.h"

namespace {

using namespace ferrytest;

constexpr int kSlot = 12;
const char kName[] = "FW_[OUT2_3_1.0.0]_12.xpka";

class FerryImages : public FerryTest {
protected:
    std::vector<int> slots_needed() const override { return {kSlot}; }
};

std::vector<u8> bytes(size_t n, u8 first)
{
    std::vector<u8> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<u8>(first + i);
    return b;
}

TEST_F(FerryImages, ContainersThatEndEarly)
{
    const std::vector<u8> body = update_body(1000);
    struct Case {
        const char *what;
        std::vector<u8> file;
    } cases[] = {
        {"L past the end", container(body, static_cast<long long>(body.size()) + 100)},
        {"L 0xFFFFFFFF", container(body, 0xFFFFFFFFLL)},
        {"L 70, no update file", container(bytes(70, 1))},
    };
    for (const Case &c : cases) {
        const std::string pkg = put_package(kName, c.file);
        const size_t heard = update_traffic(kSlot);
        EXPECT_EQ(2, run_ferry({pkg, "1"})) << c.what;
        EXPECT_EQ(std::vector<std::string>{"LOAD,12,1,1!FAIL\n"}, lines_) << c.what;
        EXPECT_EQ(heard, update_traffic(kSlot)) << c.what << ": something reached the card";
        EXPECT_FALSE(exists(okltest::path(pkg + "-1"))) << c.what;
        EXPECT_TRUE(hwsrvtest::wait_state(kSlot, 2, 30s)) << c.what;
    }
}

TEST_F(FerryImages, PlainImagesAfterAll)
{
    struct Case {
        const char *what;
        std::vector<u8> file;
    } cases[] = {
        {"L 69", container(bytes(69, 9))},
        {"empty file", {}},
    };
    for (const Case &c : cases) {
        const std::string pkg = put_package(kName, c.file);
        const unsigned before = update_status(kSlot)["updates"].asUInt();
        EXPECT_EQ(0, run_ferry({pkg, "1"})) << c.what;
        EXPECT_EQ(std::vector<std::string>{"LOAD,12,1,1!OK\n"}, lines_) << c.what;
        const Json::Value u = update_status(kSlot);
        EXPECT_EQ("main", u["path"].asString()) << c.what;
        EXPECT_EQ(c.file.size(), u["received"].asUInt()) << c.what;
        EXPECT_EQ(before + 1, u["updates"].asUInt()) << c.what;
        EXPECT_TRUE(hwsrvtest::wait_state(kSlot, 2, 30s)) << c.what;
    }
}

}  // namespace
