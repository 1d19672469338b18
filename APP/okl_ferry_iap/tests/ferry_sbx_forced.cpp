// okl_ferry and a card in UART error: it takes an image only when the package lists type
// id 0, and then by the forced main-CPU update.
#include <sstream>

#include "ferry_sbx_support.h"

namespace {

using namespace ferrytest;

constexpr int kSlot = 12;

class FerryForced : public FerryTest {
protected:
    std::vector<int> slots_needed() const override { return {kSlot}; }
};

size_t mode_requests(int slot)
{
    size_t n = 0;
    for (const hwsrvtest::Frame &f : hwsrvtest::frames(slot))
        if (f.order() == 0x20 && f.bytes.size() > 5 && f.bytes[4] == 0x00 && f.bytes[5] == 0x01)
            ++n;
    return n;
}

// The card of the slot as the chassis file has it.
std::string chassis_card(int slot)
{
    Json::Value chassis;
    Json::CharReaderBuilder b;
    std::string errs;
    std::istringstream in(okltest::read_file(okltest::source_dir() + "/APP/okl_ferry_iap/tests/chassis/forced.json"));
    if (!Json::parseFromStream(b, in, &chassis, &errs))
        return "";
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, chassis["slots"][std::to_string(slot)]);
}

TEST_F(FerryForced, OnlyTypeZeroForcesACardInUartError)
{
    // A card that goes silent while the server brings it up ends in UART error at once.
    const std::string card = chassis_card(kSlot);
    ASSERT_FALSE(card.empty());
    okltest::simctl({"remove", std::to_string(kSlot)});
    ASSERT_TRUE(okltest::eventually([] { return hwsrvtest::card_state(kSlot) != 2; }, 20s));
    ASSERT_FALSE(okltest::simctl({"insert", std::to_string(kSlot), card}).isNull());
    okltest::simctl({"fault", std::to_string(kSlot), "silence"});
    ASSERT_TRUE(hwsrvtest::wait_state(kSlot, 4, 60s)) << "the card did not fall into UART error";

    const std::string typed = put_package("FW_[OUT2_3_1.0.0]_12.xpka", plain_image(2000));
    size_t before = mode_requests(kSlot);
    EXPECT_EQ(2, run_ferry({typed, "1"}));
    EXPECT_EQ(std::vector<std::string>{"LOAD,12,0,0!FAIL\n"}, lines_);
    EXPECT_EQ(before, mode_requests(kSlot));

    const std::string forced = put_package("FW_[OUT2_0_1.0.0]_12.xpka", plain_image(2000));
    before = mode_requests(kSlot);
    EXPECT_EQ(2, run_ferry({forced, "1"}));
    EXPECT_EQ(std::vector<std::string>{"LOAD,12,1,1!FAIL\n"}, lines_);
    EXPECT_GT(mode_requests(kSlot), before) << "no boot-mode request reached the card";

    okltest::simctl({"fault", std::to_string(kSlot), "clear"});
    EXPECT_TRUE(hwsrvtest::wait_state(kSlot, 2, 60s));
}

}  // namespace
