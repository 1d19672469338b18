// The ISP datagram forms, their replies and the start values.
#include <gtest/gtest.h>

#include <string>

#include "okl_flashnet.h"

namespace {

// Checks, without a socket, how an ISP datagram becomes a request and a reply, and how the six
// start values are parsed and range-checked. The datagram tests go through handle(), which returns
// the filled request together with the reply text. Matching has to run before the reply is built,
// because the error it stores in the request decides between OK and ERR. The start test calls the
// parser and the range check directly.
struct Answer {
    OKL_STRUCT_ISP_REQUEST req;
    std::string reply;
};

// A datagram as the server handles it: upper-cased, matched, answered.
Answer handle(std::string dgram)
{
    // Works in place on the by-value copy, so the caller's text stays as written. For an empty
    // datagram &dgram[0] is the terminating zero and the length is 0.
    okl_flashnet_upper(&dgram[0], dgram.size());
    Answer a;
    okl_flashnet_match(dgram.c_str(), &a.req);
    char out[OKL_FLASHNET_REPLY_LEN];
    const int n = okl_flashnet_reply(dgram.c_str(), a.req.error, out, sizeof out);
    a.reply.assign(out, static_cast<size_t>(n));
    return a;
}

// An OK reply echoes the datagram after its '#', with a trailing CR or LF kept. Values just out of
// range give ERR 003 (slot 18, 9 data bits, wait 61); a missing value or an oversized wait gives
// ERR 001, whereas an oversized slot in the power form gives ERR 003.
TEST(FlashnetDatagram, Table)
{
    const std::string word40(40, 'W');
    struct Case {
        std::string dgram;
        EM_OKL_ISP_ACTION action;
        int on;
        int slot;
        std::string reply;
    } cases[] = {
        {"#module-isp poweron,3", em_isp_act_power_slot, 1, 3, "~01@MODULE-ISP POWERON,3 OK\r\n"},
        {"#MODULE-ISP POWERON,3\r", em_isp_act_power_slot, 1, 3, "~01@MODULE-ISP POWERON,3\r OK\r\n"},
        {"#MODULE-ISP POWEROFF,17\r\n", em_isp_act_power_slot, 0, 17, "~01@MODULE-ISP POWEROFF,17\r\n OK\r\n"},
        {"#MODULE-ISP POWERON,*", em_isp_act_power_all, 1, 0, "~01@MODULE-ISP POWERON,* OK\r\n"},
        {"#Module-Isp PowerOff,*\r", em_isp_act_power_all, 0, 0, "~01@MODULE-ISP POWEROFF,*\r OK\r\n"},
        {"#MODULE-ISP POWERON,18", em_isp_act_none, 1, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP POWEROFF,0", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP POWERON,99999999999999999999", em_isp_act_none, 1, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP 5,115200,8,0,1,10", em_isp_act_bridge, 0, 5, "~01@MODULE-ISP 5,115200,8,0,1,10 OK\r\n"},
        {"#MODULE-ISP 5,14400,8,0,1,10", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP 5,115200,8,0,1", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 001\r\n"},
        {"#ISP 5,115200,8,0,1,10", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#" + word40 + " 5,115200,8,0,1,10", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP 18,115200,8,0,1,10", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP 5,115200,9,0,1,10", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP 5,115200,8,3,1,10", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP 5,115200,8,0,3,10", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP 5,115200,8,0,1,61", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 003\r\n"},
        {"#MODULE-ISP 5,115200,8,0,1,99999999999", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 001\r\n"},
        {"#MODULE-ISP", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 001\r\n"},
        {"#MODULE-ISP POWERON,X", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 001\r\n"},
        {"hello", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 001\r\n"},
        {"", em_isp_act_none, 0, 0, "~01@MODULE-ISP ERR 001\r\n"},
    };
    for (const Case &c : cases) {
        const Answer a = handle(c.dgram);
        EXPECT_EQ(c.action, a.req.action) << c.dgram;
        EXPECT_EQ(c.reply, a.reply) << c.dgram;
        // The on column counts for power requests alone; a refused row such as POWERON,18 carries
        // a 1 that is not compared.
        if (c.action == em_isp_act_power_slot || c.action == em_isp_act_power_all) {
            EXPECT_EQ(c.on, a.req.power_on) << c.dgram;
        }
        if (c.action == em_isp_act_power_slot || c.action == em_isp_act_bridge) {
            EXPECT_EQ(c.slot, a.req.param.slot) << c.dgram;
        }
    }
}

TEST(FlashnetDatagram, BridgeValues)
{
    // Parity 2, stop bits 2 and wait 60 are the highest values accepted; Table has 3, 3 and 61
    // refused.
    const Answer a = handle("#MODULE-ISP 7,38400,7,2,2,60");
    ASSERT_EQ(em_isp_act_bridge, a.req.action);
    EXPECT_EQ(7, a.req.param.slot);
    EXPECT_EQ(38400, a.req.param.speed);
    EXPECT_EQ(7, a.req.param.databits);
    EXPECT_EQ(2, a.req.param.parity);
    EXPECT_EQ(2, a.req.param.stopbits);
    EXPECT_EQ(60, a.req.param.wait);
}

// The longest datagram: its echo is cut so the reply keeps its tail in 128 bytes.
TEST(FlashnetDatagram, LongEchoIsCut)
{
    std::string d = "#MODULE-ISP POWERON,*";
    // The padding is lower case and handle() upper-cases it, hence the AAAA expected below.
    d.resize(OKL_FLASHNET_DGRAM_MAX, 'a');
    const Answer a = handle(d);
    EXPECT_EQ(em_isp_act_power_all, a.req.action);
    // 127 characters are 4 for "~01@", 118 of echo and 5 for the tail, which leaves one byte of
    // 128 for the terminating zero.
    EXPECT_EQ(127u, a.reply.size());
    EXPECT_EQ(0u, a.reply.find("~01@MODULE-ISP POWERON,*AAAA"));
    EXPECT_EQ(" OK\r\n", a.reply.substr(a.reply.size() - 5));
    // A small output area is never overrun.
    char small[8];
    // The result has to be a length that fits the area, not the length the full reply would need.
    const int n = okl_flashnet_reply("#MODULE-ISP POWERON,*", 0, small, sizeof small);
    EXPECT_LT(n, 8);
}

TEST(FlashnetStart, SixValuesAndRanges)
{
    OKL_STRUCT_ISP_PARAM p;
    set_zero(&p);
    EXPECT_EQ(0, okl_flashnet_parse_six("3,19200,8,0,1,0 ", &p));
    EXPECT_EQ(3, p.slot);
    EXPECT_EQ(19200, p.speed);
    EXPECT_EQ(0, p.wait);
    // Blanks before a number and text after the sixth value are accepted, but a blank between a
    // number and its comma, as in "3 ,19200", is refused.
    EXPECT_EQ(0, okl_flashnet_parse_six(" 3, 19200,8,0,1,0garbage", &p));
    EXPECT_EQ(-1, okl_flashnet_parse_six("3,19200,8,0,1", &p));
    EXPECT_EQ(-1, okl_flashnet_parse_six("3 ,19200,8,0,1,0", &p));
    EXPECT_EQ(-1, okl_flashnet_parse_six("", &p));
    // 4294967296 is 2^32: cut to 32 bits it would become 0, a valid wait, so it must be refused
    // rather than wrapped.
    EXPECT_EQ(-1, okl_flashnet_parse_six("3,19200,8,0,1,4294967296", &p));

    // The arguments stand in datagram order. These two calls take both ends of the ranges: slot 1
    // to 17, 7 or 8 data bits, parity 0 to 2, stop bits 1 or 2, wait 0 to 60.
    EXPECT_EQ(0, check_isp_parameter(1, 9600, 7, 0, 1, 0));
    EXPECT_EQ(0, check_isp_parameter(17, 115200, 8, 2, 2, 60));
    for (long speed : {19200L, 38400L, 57600L})
        EXPECT_EQ(0, check_isp_parameter(5, speed, 8, 0, 1, 0));
    // Each of these calls puts one value below its lower limit in an otherwise good set, so a
    // failure points to a single check.
    EXPECT_EQ(-1, check_isp_parameter(0, 9600, 8, 0, 1, 0));
    EXPECT_EQ(-1, check_isp_parameter(5, 4800, 8, 0, 1, 0));
    EXPECT_EQ(-1, check_isp_parameter(5, 9600, 6, 0, 1, 0));
    EXPECT_EQ(-1, check_isp_parameter(5, 9600, 8, -1, 1, 0));
    EXPECT_EQ(-1, check_isp_parameter(5, 9600, 8, 0, 0, 0));
    EXPECT_EQ(-1, check_isp_parameter(5, 9600, 8, 0, 1, -1));
}

}  // namespace
