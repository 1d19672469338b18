// Board functions and the audio crosspoint against an in-test EPLD register server.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "fake_epld.h"
#include "okl_basespp.h"
#include "okl_exfunction.h"
#include "temp_root.h"

namespace {

using Bytes = std::vector<unsigned char>;
using okltest::RegWrite;

// Checks the exact register traffic of the board and audio functions. A test primes registers in
// the fake EPLD, calls a function through the fixture's own descriptor, and compares the result
// and the ordered write log with literal values. Order counts as much as content, because several
// functions first write a closed or neutral state and then the wanted one. The power functions
// work from bytes cached inside the library, so SetUp calls okl_exf_class_init to give each test
// the default cache.
class Board : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(fd_, 0) << "okl_bspp_open on the fake EPLD";
        okl_exf_class_init();
        // Empties the log after the init call, so that a test compares only its own traffic.
        epld.clear();
    }
    void TearDown() override { okl_bspp_close(fd_); }
    int fd() const { return fd_; }
    std::vector<RegWrite> writes() { return epld.writes(); }

    // These three initialise in the order written: the folder must exist before the server, and
    // the server before okl_bspp_open. Moving fd_ up would open a device that is not there yet.
    okltest::TempRoot root;
    okltest::FakeEpld epld{root.dir()};
    int fd_ = okl_bspp_open();
};

TEST_F(Board, PresenceFollowsTheLowBitAndSkipsTheFixedBoards)
{
    epld.set(0x210, 0xFB); // slot 3 present
    epld.set(0x220, 0xFF); // unanswered-looking register: absent
    epld.set(0x230, 0xFE); // slot 17 present
    struct {
        // A present card pulls its bit low. Slot 3 is bit 2 of 0x210, and 0xFB has just that bit
        // clear; slot 17 is bit 0 of 0x230.
        u32 slot;
        int present;
    } cases[] = {{3, 1}, {1, 0}, {9, 0}, {16, 0}, {17, 1}, {0, 1}, {18, 1}, {19, 1}, {20, 1}, {200, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(okl_exf_board_is_online(fd(), c.slot), c.present) << "slot " << c.slot;
    // Slots 0 and 18-20 are answered without a read: only slots 1..17 touched the registers.
    for (unsigned reg : epld.reads())
        EXPECT_TRUE(reg == 0x210 || reg == 0x220 || reg == 0x230) << std::hex << reg;
    // One read each for slots 3, 1, 9, 16 and 17; slot 200 is also answered as present without a
    // read.
    EXPECT_EQ(epld.reads().size(), 5u);
}

TEST_F(Board, DeviceTypeCodesGivePortCounts)
{
    struct {
        unsigned code;
        // Codes 1 to 4 give 34 ports per unit, so code 3 gives 102, while code 0 is the 16-port
        // device. Unknown codes give -2, and 0xFF, which counts as no answer, gives -1.
        int ports;
    } cases[] = {{1, 34}, {0, 16}, {2, 68}, {3, 102}, {4, 136}, {5, -2}, {0xFE, -2}, {0xFF, -1}};
    for (const auto &c : cases) {
        epld.set(0xE30, c.code);
        EXPECT_EQ(okl_exf_device_type(fd()), c.ports) << "code " << c.code;
    }
}

TEST_F(Board, VersionsAnswerMinusOneWhenUnanswered)
{
    epld.set(0xF90, 0x12);
    epld.set(0xFF0, 0x85);
    EXPECT_EQ(okl_exf_get_ctrl_hd_ver(fd()), 0x12);
    EXPECT_EQ(okl_exf_get_back_hd_ver(fd()), 0x85);
    // A failed read and a register that reads 0xFF are two forms of no answer, and both must give
    // -1.
    epld.fail(0xF90);
    epld.set(0xFF0, 0xFF);
    EXPECT_EQ(okl_exf_get_ctrl_hd_ver(fd()), -1);
    EXPECT_EQ(okl_exf_get_back_hd_ver(fd()), -1);
}

TEST_F(Board, RoutingOneSlotClosesAllThenClearsItsBit)
{
    EXPECT_EQ(okl_exf_board_uartpipe_open(fd(), 0), 0);
    // The first four writes deselect all slots, so no two cards share the line while the route
    // changes. The last four select index 0 by clearing bit 0, which turns 0xFF into 0xFE.
    std::vector<RegWrite> slot1 = {{0x70, 0}, {0x30, 0xFF}, {0x50, 0xFF}, {0x60, 0xFF},
                                   {0x70, 0}, {0x30, 0xFE}, {0x50, 0xFF}, {0x60, 0xFF}};
    EXPECT_EQ(writes(), slot1);

    epld.clear();
    EXPECT_EQ(okl_exf_board_uartpipe_open(fd(), 18), 0); // slot 19, the controller board
    // Index 18 is bit 2 of the third byte (18 - 16), so 0x60 gets 0xFB; this board also needs 1 in
    // 0x70.
    std::vector<RegWrite> slot19 = {{0x70, 0}, {0x30, 0xFF}, {0x50, 0xFF}, {0x60, 0xFF},
                                    {0x70, 1}, {0x30, 0xFF}, {0x50, 0xFF}, {0x60, 0xFB}};
    EXPECT_EQ(writes(), slot19);

    epld.clear();
    // An index outside 0 to 23 is refused before the closing writes, so a bad call leaves the
    // current route alone.
    EXPECT_EQ(okl_exf_board_uartpipe_open(fd(), 24), 255);
    EXPECT_EQ(okl_exf_board_uartpipe_open(fd(), -1), 255);
    EXPECT_TRUE(writes().empty());
}

TEST_F(Board, BroadcastRouteSelectsHighBitsAndKeepsOnlySlot17OfTheThirdByte)
{
    u8 flags[3] = {0x05, 0x80, 0xFF};
    EXPECT_EQ(okl_exf_board_uartpipe_broadcast_open(fd(), flags, 3), 0);
    // The caller's own array is changed: the third byte is cut down to slot 17.
    EXPECT_EQ(flags[2], 0x01);
    // The registers take the inverted flags: 0x05 becomes 0xFA for slots 1 and 3, 0x80 becomes
    // 0x7F for slot 16, and the trimmed 0x01 becomes 0xFE.
    std::vector<RegWrite> want = {{0x70, 0}, {0x30, 0xFF}, {0x50, 0xFF}, {0x60, 0xFF},
                                  {0x70, 0}, {0x30, 0xFA}, {0x50, 0x7F}, {0x60, 0xFE}};
    EXPECT_EQ(writes(), want);

    epld.clear();
    EXPECT_EQ(okl_exf_board_uartpipe_broadcast_open(fd(), nullptr, 3), 255);
    EXPECT_EQ(okl_exf_board_uartpipe_broadcast_open(fd(), flags, 0), 255);
    EXPECT_EQ(okl_exf_board_uartpipe_broadcast_open(fd(), flags, 4), 255);
    EXPECT_TRUE(writes().empty());
}

TEST_F(Board, SlotPowerWritesTheCachedRegisterByte)
{
    // From {0,0,2}: slot 18 off, then slot 17 on re-asserts slot 18.
    EXPECT_EQ(okl_exf_board_power(fd(), 18, 0), 0);
    EXPECT_EQ(okl_exf_board_power(fd(), 17, 1), 0);
    EXPECT_EQ(okl_exf_board_power(fd(), 9, 1), 0);
    EXPECT_EQ(okl_exf_board_power(fd(), 0, 1), 0); // first register rewritten unchanged
    // Slot 18 is bit 1 of the third byte, so switching it off takes 0x02 to 0x00. Slot 17 on then
    // gives 0x01 | 0x02 = 0x03, where the cache alone would suggest 0x01. Slot 9 is bit 0 of
    // 0x120.
    std::vector<RegWrite> want = {{0x130, 0x00}, {0x130, 0x03}, {0x120, 0x01}, {0x110, 0x00}};
    EXPECT_EQ(writes(), want);

    epld.clear();
    EXPECT_EQ(okl_exf_board_power(fd(), 25, 1), em_err_inparam);
    EXPECT_EQ(okl_exf_board_power(fd(), -3, 1), em_err_inparam);
    EXPECT_TRUE(writes().empty());

    epld.fail(0x110);
    EXPECT_LT(okl_exf_board_power(fd(), 2, 1), 0);
}

TEST_F(Board, PowerAllOnAndOff)
{
    okl_exf_board_power_all(fd(), em_exf_board_power_on);
    okl_exf_board_power_all(fd(), em_exf_board_power_off);
    // Powering all off leaves 0x02 in the third register, so slot 18 stays on.
    std::vector<RegWrite> want = {{0x110, 0xFF}, {0x120, 0xFF}, {0x130, 0xFF},
                                  {0x110, 0x00}, {0x120, 0x00}, {0x130, 0x02}};
    EXPECT_EQ(writes(), want);
}

TEST_F(Board, PowerRecordSurvivesARebootBigEndianAndIsConsumed)
{
    const std::string record = root.path("/nandflash/config/okl_dll.power.infor");
    okl_exf_board_power_all(fd(), em_exf_board_power_on);
    okl_exf_board_power(fd(), 3, 0);
    okl_exf_save_powerstatus();
    std::ifstream in(record, std::ios::binary);
    Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each cached byte is stored as two bytes, high byte first. All on gives 0xFF three times, and
    // slot 3 off clears bit 2 of the first, so it is saved as 0x00, 0xFB.
    EXPECT_EQ(saved, (Bytes{0x00, 0xFB, 0x00, 0xFF, 0x00, 0xFF}));

    // A record of {0xFF,0xFF,0x02}: switching slot 3 off writes 0xFB.
    std::ofstream(record, std::ios::binary).write("\x00\xFF\x00\xFF\x00\x02", 6);
    // Init loads the record into the cache and deletes the file, which makes the record good for
    // one start only.
    okl_exf_class_init();
    EXPECT_NE(access(record.c_str(), F_OK), 0) << "record not consumed";
    epld.clear();
    okl_exf_board_power(fd(), 3, 0);
    okl_exf_board_power(fd(), 20, 1);
    // Slot 3 off takes the restored 0xFF to 0xFB. Slot 20 is bit 3 of the third byte, so 0x02 |
    // 0x08 gives 0x0A.
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0x110, 0xFB}, {0x130, 0x0A}}));

    // The next process starts from the default cache.
    okl_exf_class_init();
    epld.clear();
    okl_exf_board_power(fd(), 1, 1);
    // 0x01 shows the default cache of 0x00; had the old record still counted, the byte would be
    // 0xFF.
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0x110, 0x01}}));
}

TEST_F(Board, ShortPowerRecordIsDroppedNotHalfApplied)
{
    const std::string record = root.path("/nandflash/config/okl_dll.power.infor");
    // Three bytes hold one whole value and half of the next. Had the whole one been applied, slot
    // 2 would write 0xFF below and not 0x02.
    std::ofstream(record, std::ios::binary).write("\x00\xFF\x00", 3);
    okl_exf_class_init();
    EXPECT_NE(access(record.c_str(), F_OK), 0);
    okl_exf_board_power(fd(), 2, 1);
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0x110, 0x02}}));
}

TEST_F(Board, NetworkAndSwitchChipPower)
{
    EXPECT_EQ(okl_exf_net_power(fd(), 1), 1);
    EXPECT_EQ(okl_exf_net_power(fd(), 0), 0);
    EXPECT_EQ(okl_exf_sw_power(fd(), 1), 1);
    // Network on writes 0x150 and then takes 0xE50 through 1, 0, 1; network off writes 0x150
    // alone. On success the functions return the requested state, and on a failed write -1.
    std::vector<RegWrite> want = {{0x150, 1}, {0xE50, 1}, {0xE50, 0}, {0xE50, 1}, {0x150, 0}, {0x140, 1}};
    EXPECT_EQ(writes(), want);
    epld.fail(0x150);
    epld.fail(0x140);
    EXPECT_EQ(okl_exf_net_power(fd(), 1), -1);
    EXPECT_EQ(okl_exf_sw_power(fd(), 1), -1);
}

TEST_F(Board, InterruptRequestsAndMask)
{
    epld.set(0x300, 0xFF);
    epld.set(0x310, 0xFF);
    epld.set(0x320, 0xFF);
    EXPECT_EQ(okl_exf_board_req(fd()), 0u);
    epld.set(0x300, 0xFE); // slot 1
    epld.set(0x320, 0xFC); // slot 17 (and slot 18, outside the card slots)
    // Requests are active low and come back as one bit per slot from bit 0: slot 1 gives 0x1 and
    // slot 17 gives 0x10000.
    EXPECT_EQ(okl_exf_board_req(fd()), 0x10001u);

    const u16 list[] = {1, 9, 17, 0, 25};
    okl_exf_board_set_IRQMask(fd(), list, 5);
    okl_exf_board_set_IRQMask(fd(), nullptr, 3);
    // Slots 1, 9 and 17 each clear bit 0 of their own register, while 0 and 25 are ignored. A null
    // list is not refused: it writes 0xFF to all three registers.
    std::vector<RegWrite> want = {{0xB30, 0xFE}, {0xB40, 0xFE}, {0xB50, 0xFE},
                                  {0xB30, 0xFF}, {0xB40, 0xFF}, {0xB50, 0xFF}};
    EXPECT_EQ(writes(), want);
}

// Keeps the data bytes sent to 0xB00 and drops the 0xB10 writes that frame them.
Bytes shifted(const std::vector<RegWrite> &w)
{
    Bytes out;
    for (const auto &x : w)
        if (x.first == 0xB00)
            out.push_back(static_cast<unsigned char>(x.second));
    return out;
}

TEST_F(Board, SyncFreezeShiftsPortBitsMostSignificantFirst)
{
    // The five bytes form a 40-bit word, sent highest byte first, in which port n sits at bit n +
    // 5. Port 1 is bit 6, so the last byte is 0x40; port 34 is bit 39, so the first byte is 0x80.
    // Port 35 would fall outside the word and is ignored.
    struct {
        std::vector<u16> ports;
        Bytes shifted;
    } cases[] = {
        {{1}, {0, 0, 0, 0, 0x40}},
        {{34}, {0x80, 0, 0, 0, 0}},
        {{2}, {0, 0, 0, 0, 0x80}},
        {{1, 2, 35}, {0, 0, 0, 0, 0xC0}},
    };
    for (const auto &c : cases) {
        epld.clear();
        okl_exf_port_set_SYNC_freeze(fd(), c.ports.data(), static_cast<int>(c.ports.size()));
        const auto w = writes();
        // Seven writes are 0xB10 low, five data bytes and 0xB10 high.
        ASSERT_EQ(w.size(), 7u);
        EXPECT_EQ(w.front(), RegWrite(0xB10, 0));
        EXPECT_EQ(w.back(), RegWrite(0xB10, 1));
        EXPECT_EQ(shifted(w), c.shifted);
    }
    epld.clear();
    okl_exf_port_set_SYNC_freeze(fd(), nullptr, 1);
    EXPECT_TRUE(writes().empty());
    okl_exf_port_set_SYNC_active_ALL(fd());
    // The ALL forms fill the whole word, including the low six bits that belong to no port.
    EXPECT_EQ(shifted(writes()), Bytes(5, 0x00));
    epld.clear();
    okl_exf_port_set_SYNC_freeze_ALL(fd());
    EXPECT_EQ(shifted(writes()), Bytes(5, 0xFF));
}

TEST_F(Board, SyncReadyFlags)
{
    for (unsigned r : {0xC00, 0xC10, 0xC20, 0xC30, 0xC40})
        epld.set(r, 0);
    epld.set(0xC00, 0x05); // ports 1 and 3 ready
    const u16 ready[] = {1, 3};
    const u16 mixed[] = {1, 2};
    const u16 idle[] = {2, 9};
    EXPECT_EQ(okl_exf_port_SYNCFlag_is_over(fd(), ready, 2), 1);
    // Over needs all listed flags set and free needs all of them clear, so a mixed list gives 0
    // for both; neither result is the inverse of the other. A null or empty list also gives 0.
    EXPECT_EQ(okl_exf_port_SYNCFlag_is_over(fd(), mixed, 2), 0);
    EXPECT_EQ(okl_exf_port_SYNCFlag_is_free(fd(), idle, 2), 1);
    EXPECT_EQ(okl_exf_port_SYNCFlag_is_free(fd(), mixed, 2), 0);
    EXPECT_EQ(okl_exf_port_SYNCFlag_is_over(fd(), nullptr, 2), 0);
    EXPECT_EQ(okl_exf_port_SYNCFlag_is_free(fd(), idle, 0), 0);
}

TEST_F(Board, LampsAndTestRegister)
{
    okl_exf_lamp_on(fd(), em_exf_led_mb_1);
    okl_exf_lamp_off(fd(), em_exf_led_cb_d3);
    EXPECT_EQ(writes(), (std::vector<RegWrite>{{0xFD0, 1}, {0xE40, 0}}));

    u8 v = 0;
    epld.set(0xFE0, 0x3C);
    EXPECT_EQ(okl_exf_testreg_get_value(fd(), em_exf_testreg_1, &v), 0);
    EXPECT_EQ(v, 0x3C);
    // Results tell the cases apart: 0 for a value, 1 for a null destination and 2 for a register
    // that reads 0xFF.
    EXPECT_EQ(okl_exf_testreg_get_value(fd(), em_exf_testreg_0, nullptr), 1);
    epld.set(0xFE0, 0xFF);
    EXPECT_EQ(okl_exf_testreg_get_value(fd(), em_exf_testreg_0, &v), 2);
}

TEST_F(Board, AudioCrosspointRegistersAndForms)
{
    // Output n uses register 0x600 + (n - 1) * 0x10 up to 32, which gives 0x7F0; outputs 33 and 34
    // sit one step higher, at 0x810 and 0x820. A switch writes 0x80 first and then the input less
    // one, so input 5 becomes 0x04. Input 0 closes the output with 0xFF twice. Ports above 34,
    // output 0 and an output fed from itself are refused without a write.
    struct {
        u16 out, in;
        int result;
        std::vector<RegWrite> w;
    } cases[] = {
        {33, 5, 0, {{0x810, 0x80}, {0x810, 0x04}}},
        {32, 1, 0, {{0x7F0, 0x80}, {0x7F0, 0x00}}},
        {34, 2, 0, {{0x820, 0x80}, {0x820, 0x01}}},
        {3, 0, 0, {{0x620, 0xFF}, {0x620, 0xFF}}},
        {4, 4, em_err_inparam, {}},
        {1, 35, em_err_inparam, {}},
        {0, 1, em_err_inparam, {}},
        {35, 1, em_err_inparam, {}},
    };
    for (const auto &c : cases) {
        epld.clear();
        EXPECT_EQ(okl_sw_audio_switch(fd(), c.out, c.in), c.result) << c.out << "<" << c.in;
        EXPECT_EQ(writes(), c.w) << c.out << "<" << c.in;
    }

    epld.clear();
    EXPECT_EQ(okl_sw_audio_close_out(fd(), 1), 0);
    EXPECT_EQ(okl_sw_audio_set_direction(fd(), 2, 0), 0);
    EXPECT_EQ(okl_sw_audio_set_direction(fd(), 2, 1), 0);
    EXPECT_EQ(okl_sw_audio_set_direction(fd(), 2, 2), em_err_inparam);
    EXPECT_EQ(okl_sw_audio_set_direction(fd(), 0, 0), em_err_inparam);
    EXPECT_EQ(okl_sw_audio_close_out(fd(), 35), em_err_inparam);
    // Two writes each for the close and for directions 0 and 1, which differ only in the first
    // byte, 0x7F against 0xFF. The refused calls add nothing.
    std::vector<RegWrite> want = {{0x600, 0xFF}, {0x600, 0xFF}, {0x610, 0x7F},
                                  {0x610, 0xFF}, {0x610, 0xFF}, {0x610, 0xFF}};
    EXPECT_EQ(writes(), want);

    // A failing first write is returned and the second is not made.
    epld.clear();
    epld.fail(0x630);
    EXPECT_EQ(okl_sw_audio_switch(fd(), 4, 1), em_err_write);
    EXPECT_TRUE(writes().empty());
}

} // namespace
