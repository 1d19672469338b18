// Records and enumerations whose values travel between processes and into the state
// database, the switch queue and the inner-signal text.
#include <gtest/gtest.h>

#include <string>

#include "okl_intra_matrix_dll.h"
#include "okl_xbar_isig_text.h"

namespace {

// Values are stored and exchanged: every one is pinned.
static_assert(em_matrix_card_dllbusy == -2 && em_matrix_card_online == 1 && em_matrix_card_init == 1 &&
                  em_matrix_card_iap == 5,
              "card state");
static_assert(em_matrix_card_network_enable_and_cmdctrl_and_havenetsw == 5, "network capability");
// Each enumeration counts on its own: YUV444 is 2 in the ability set and 1 as a signal's colour
// space, so a value must not be cast from one to the other.
static_assert(em_matrix_ssignal_support_8K == 4 && em_matrix_cs_support_YUV422 == 1 &&
                  em_matrix_cs_support_YUV444 == 2 && em_matrix_signal_cs_YUV444 == 1,
              "ability sets");
// The pinned members are spread over the list. A type inserted in the middle shifts those behind
// it and stops the build, before stored numbers change their meaning.
static_assert(em_matrix_btype_NULL == -1 && em_matrix_btyte_RESERVE_37 == 37 && em_matrix_btyte_TEST == 47 &&
                  em_matrix_btype_LARM == 48 && em_matrix_btyte_R274_QUARN == 51 && em_matrix_btype_EMonitor == 53 &&
                  em_matrix_btype_Y9S == 58 && em_matrix_btype_ETHSWITCH == 64 && em_matrix_btype_UNKNOW == 65,
              "board types");
// Two names share 170, em_gen1_no_arc_set_ana_port_dir and em_netswitch_port_vlan. The number
// alone does not tell them apart, and both cannot be case labels of one switch.
static_assert(em_fan_status == 35 && em_card_port_reset == 36 && em_scale_cut_mode == 38 && em_volume == 81 &&
                  em_hdcp_in_version == 110 && em_bus_status == 128 && em_aud_act_speed == 151 &&
                  em_gen1_no_arc_set_ana_port_dir == 170 && em_netswitch_port_vlan == 170 && em_poe_status == 171,
              "parameter ids");
static_assert(em_okl_sys_param_upload_process == 25 && em_okl_sys_param_sw_group == 26 &&
                  em_okl_sys_param_prtl_busy == 28,
              "system parameters");
static_assert(em_matrix_dev_error == 3 && em_irq_reboot_update == 3 && em_reg_type_swchip == 1 &&
                  em_para_ability_sup_query_and_set == 4 && em_param_port_relevance == 3,
              "small enumerations");

TEST(CardRecord, ResetKeepsSlotAndState)
{
    OKL_XBAR_OBJ_CARD c{};
    c.slot_id = 7;
    c.card_status = em_matrix_card_normal;
    c.type_id = 3;
    c.io_dir = em_matrix_out;
    c.link_mode = em_matrix_card_dlink;
    c.gens = em_matrix_card_gen_2;
    c.iap_support = em_matrix_card_iap_enable;
    c.network_support = em_matrix_card_network_enable;
    c.subfun_number = 9;
    okl_xbar_set_cardObj_default(&c);
    EXPECT_EQ(7u, c.slot_id);
    EXPECT_EQ(em_matrix_card_normal, c.card_status);
    EXPECT_EQ(-1, c.type_id);
    EXPECT_EQ(0, c.ver_major);
    EXPECT_EQ(em_matrix_unknown, c.direction) << "direction and io_dir are one field";
    EXPECT_EQ(0, c.link_mode);
    EXPECT_EQ(0, c.gens);
    EXPECT_EQ(0, c.iap_support);
    // There are two kinds of default: these fields go back to -1, while link_mode, gens and
    // iap_support go back to 0. The casts give the enumerations and the plain integer one type,
    // which the initializer list needs.
    for (int v : {(int)c.audiomatrix_support, (int)c.network_support, (int)c.inner_irq_support,
                  (int)c.uart_set_support, (int)c.sync_support, c.subfun_number, (int)c.main_cpu_type})
        EXPECT_EQ(-1, v);
    // Null must be accepted quietly; there is nothing to compare, so a crash would be the failure.
    okl_xbar_set_cardObj_default(nullptr);

    // The target starts zeroed, so the 7 read below can only come from the copy.
    OKL_XBAR_OBJ_CARD d{};
    okl_xbar_copy_cardObj(&c, &d);
    EXPECT_EQ(7u, d.slot_id);
    EXPECT_EQ(em_matrix_card_normal, d.card_status);
    okl_xbar_copy_cardObj(&c, nullptr);
}

// Fields without an argument stay zero. The order is link, reserved, HDCP: port(5, 0, 1, 2) has
// reserved 1 and HDCP version 2.
OBJ_OKL_XBAR_SW_PORT port(u16 p, u8 link = 0, u8 reserved = 0, u8 hdcp = 0)
{
    OBJ_OKL_XBAR_SW_PORT x{};
    x.port = p;
    x.link_mode = link;
    x.reserved = reserved;
    x.hdcp_version = hdcp;
    return x;
}

TEST(SwitchQueue, IsAStackOfFixedCapacity)
{
    // A capacity of one is refused; two is the smallest this test sees accepted.
    EXPECT_EQ(nullptr, okl_xbar_swbuff_create(1));
    OBJ_OKL_XBAR_SW_BUFF *q = okl_xbar_swbuff_create(2);
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(2u, q->len);
    // The first pair marks a different field on each side, link_mode on the input and reserved on
    // the output, so the pops below show that both are carried.
    const OBJ_OKL_XBAR_SW_PORT in1 = port(1, 1, 0, 2), out5 = port(5, 0, 1, 2), in2 = port(2), out7 = port(7);
    EXPECT_EQ(0, okl_xbar_swbuff_push(q, &in1, &out5));
    EXPECT_EQ(0, okl_xbar_swbuff_push(q, &in2, &out7));
    EXPECT_EQ(0xFF, okl_xbar_swbuff_push(q, &in2, &out7)) << "full";
    EXPECT_EQ(2u, q->in_index);

    OBJ_OKL_XBAR_SW_PORT i{}, o{};
    // The 9 is a marker: in1 is pushed with version 2, so a 9 left after both pops proves that pop
    // does not write this field.
    i.hdcp_version = 9;
    ASSERT_EQ(0, okl_xbar_swbuff_pop(q, &i, &o));
    // The pair pushed last, 2 to 7, comes out first; callers that need the order of pushing must
    // not rely on this queue for it.
    EXPECT_EQ(2, i.port);
    EXPECT_EQ(7, o.port);
    ASSERT_EQ(0, okl_xbar_swbuff_pop(q, &i, &o));
    EXPECT_EQ(1, i.port);
    EXPECT_EQ(1, i.link_mode);
    EXPECT_EQ(5, o.port);
    EXPECT_EQ(1, o.reserved);
    EXPECT_EQ(9, i.hdcp_version) << "the HDCP version does not travel through the queue";
    EXPECT_EQ(0xFF, okl_xbar_swbuff_pop(q, &i, &o)) << "empty";

    // One pair is queued again so that clean has something to drop; the pop after it must report
    // empty.
    okl_xbar_swbuff_push(q, &in1, &out5);
    okl_xbar_swbuff_clean(q);
    EXPECT_EQ(0xFF, okl_xbar_swbuff_pop(q, &i, &o));
    EXPECT_EQ(0xFF, okl_xbar_swbuff_pop(q, nullptr, &o));
    okl_xbar_swbuff_free(q);
    okl_xbar_swbuff_free(nullptr);
}

TEST(InnerSignalText, GoldenFormat)
{
    // The 813 after the underscore is what the parser returns as the thread. In the second check
    // the parameter packs to 0x80020009, which is 2147614729 unsigned; less 2^32 that prints as
    // -2147352567.
    EXPECT_EQ("$(okl_hub[812]_813,msg,2,812,20)", okl_xbar_isig_format("okl_hub", 812, 813, 2, 812, 0x20));
    // The parameter is printed signed, the bit map in lower-case hexadecimal.
    EXPECT_EQ("$(okl_sentry[9]_0,msg,2,-2147352567,100)",
              okl_xbar_isig_format("okl_sentry", 9, 0, 2, OKL_XBAR_ISIG_PACK(0x80, 2, 9), 0x100));
    EXPECT_EQ("$(okl_hwsrv[1]_2,msg,1,3,7ff6)", okl_xbar_isig_format("okl_hwsrv", 1, 2, 1, 3, 0x7FF6));
    // The text stops at 127 characters however long the name is, which leaves room for a
    // terminator in a datagram of 128 bytes.
    EXPECT_EQ(127u, okl_xbar_isig_format(std::string(200, 'n'), 1, 2, 1, 3, 4).size());
}

// The number in square brackets has no field here because it is not compared. src stands last
// although it comes before the parameter in the text.
struct ParseCase {
    const char *text;
    bool ok;
    u32 thread, param, bits;
    int src;
};

TEST(InnerSignalText, Parse)
{
    const ParseCase cases[] = {
        {"$(okl_hub[812]_813,msg,2,812,20)", true, 813, 812, 0x20, 2},
        {"$(x[1]_0,msg,1,-1,7ff6)", true, 0, 0xFFFFFFFFu, 0x7FF6, 1},
        {"$(a[5]_6,msg,0,7,1)", true, 6, 7, 1, 0},
        // Whole messages only: both delimiters, nothing before or after.
        {"junk before $(a[5]_6,msg,0,7,1)", false, 0, 0, 0, 0},
        {"a[5]_6,msg,0,7,1)", false, 0, 0, 0, 0},
        {"$(a[5]_6,msg,0,7,1", false, 0, 0, 0, 0},
        {"(a[5]_6,msg,0,7,1)", false, 0, 0, 0, 0},
        {"$(a[5]_6,msg,0,7,1)x", false, 0, 0, 0, 0},
        // Sources outside the bus's three.
        {"$(a[5]_6,msg,3,7,1)", false, 0, 0, 0, 0},
        {"$(a[5]_6,msg,-1,7,1)", false, 0, 0, 0, 0},
        {"$(a[5]_6,msg,2147483647,7,1)", false, 0, 0, 0, 0},
        {"$(okl_hub[812]_813,msg,2)", false, 0, 0, 0, 0},
        {"no bracket at all", false, 0, 0, 0, 0},
        {"$(a[5]_6,msg,0,7,zz)", false, 0, 0, 0, 0},
        // A source no sender writes is no event (it would not fit the source type).
        {"$(a[5]_6,msg,9,7,1)", false, 0, 0, 0, 0},
        {"$(a[5]_6,msg,-1,7,1)", false, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        OKL_XBAR_OBJ_SIGNAL_FLAG s{};
        // The length excludes the terminator. The fields are compared for accepted texts only, so
        // a refused text promises nothing about the record's contents.
        EXPECT_EQ(c.ok, okl_xbar_isig_parse(c.text, static_cast<int>(std::string(c.text).size()), &s)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.thread, s.thread_id) << c.text;
            EXPECT_EQ(c.param, s.src_parameter) << c.text;
            EXPECT_EQ(c.bits, s.sig_bit_map) << c.text;
            EXPECT_EQ(c.src, static_cast<int>(s.src)) << c.text;
        }
    }
    // A datagram of 128 bytes without a terminator is read within its length.
    char full[128];
    memset(full, 'x', sizeof(full));
    OKL_XBAR_OBJ_SIGNAL_FLAG s{};
    EXPECT_FALSE(okl_xbar_isig_parse(full, sizeof(full), &s));
}

TEST(InnerSignalParameter, PidTravelsAsItsLow16Bits)
{
    // Alarm type 2 for id 260: 260 is cut to its low byte.
    EXPECT_EQ(0x02040000u | 0x2345u, OKL_XBAR_ISIG_PACK(2, 260, 0x12345));
    // Packing 0x12345 keeps 0x2345, so the comparison has to cut the full pid in the same way.
    // 0x12346 is cut to 0x2346 and differs. Pids 0x2345 and 0x12345 pack to the same parameter.
    EXPECT_TRUE(okl_xbar_isig_pid_equal(OKL_XBAR_ISIG_PACK(2, 4, 0x12345), 0x12345));
    EXPECT_TRUE(okl_xbar_isig_pid_equal(0x12345, 0x12345)) << "a full pid compares the same";
    EXPECT_FALSE(okl_xbar_isig_pid_equal(OKL_XBAR_ISIG_PACK(2, 4, 0x12345), 0x12346));
    EXPECT_EQ(2u, OKL_XBAR_ISIG_HI8(OKL_XBAR_ISIG_PACK(2, 4, 7)));
    EXPECT_EQ(4u, OKL_XBAR_ISIG_MID8(OKL_XBAR_ISIG_PACK(2, 4, 7)));
}

}  // namespace
