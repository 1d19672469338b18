// Card records in the state database: the store's resets, the getters' mappings of what
// is stored, the whole-record read and the display names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "okl_baseDB.h"
#include "okl_dbTable.h"
#include "okl_xbar_dll_for_core.h"
#include "xbar_temp_root.h"

namespace {

// A session as far as the database calls need one: no EPLD, so the interrupt-mask step
// finds no lock and does nothing.
struct FakeSession {
    // The handle's default initialiser has already zeroed it when this body runs, so only the
    // members whose zero would mislead the database calls, and the mutex, are set here.
    FakeSession()
    {
        h.devtype = 34;
        h.slot_number = 17;
        // Descriptor 0 is a valid open file, so the zeroed handle would appear to own four
        // descriptors; -1 marks each one as not open.
        h.sppfd = h.comfd = h.pidfd = h.shm_fd = -1;
        pthread_mutexattr_t a;
        pthread_mutexattr_init(&a);
        // A recursive mutex lets a thread that already holds the session lock take it again; with
        // a default mutex such a nested lock could hang the test.
        pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&h.thread_mutex_lock, &a);
        // The attribute object is needed only while the mutex is initialised; destroying it leaves
        // the mutex as configured.
        pthread_mutexattr_destroy(&a);
    }
    ~FakeSession() { pthread_mutex_destroy(&h.thread_mutex_lock); }
    OBJ_OKL_XBAR_HANDLE h{};
};

// googletest builds a new fixture for each test. The members exist before SetUp and are destroyed
// after TearDown, so the temporary root and the session outlive the database connection that those
// two methods open and close.
class CardInfo : public ::testing::Test {
protected:
    // Starting from cleared tables keeps the tests independent of each other, and some expect the
    // empty-slot values of slots they never wrote. The 17 matches the session's slot_number.
    void SetUp() override { okl_dbtable_initial(em_db_init_clear_table, 17); }
    void TearDown() override { okl_dbtable_destroy(); }
    OBJ_OKL_XBAR_HANDLE *h() { return &s_.h; }
    xbartest::TempRoot root_;
    FakeSession s_;
};

// Builds a fully filled record for the given slot. The status has to be normal, because storing
// any other status replaces the remaining fields with defaults. A test that needs another case
// changes a single member of the result.
OKL_XBAR_OBJ_CARD normal_card(u32 slot)
{
    OKL_XBAR_OBJ_CARD c{};
    c.slot_id = slot;
    c.card_status = em_matrix_card_normal;
    c.type_id = 54;
    c.ver_major = 2;
    c.ver_minor = 1;
    c.ver_build = 3;
    c.io_dir = em_matrix_in;
    c.link_mode = em_matrix_card_dlink;
    c.gens = em_matrix_card_gen_2;
    c.iap_support = em_matrix_card_iap_enable;
    c.audiomatrix_support = em_matrix_card_audiomatrix_enable;
    c.network_support = em_matrix_card_network_enable;
    c.inner_irq_support = em_matrix_card_irq_enable;
    c.uart_set_support = em_matrix_card_uartset_enable;
    c.sync_support = em_matrix_card_sync_disable;
    c.subfun_number = 40;
    c.main_cpu_type = em_matrix_card_chip_LPC1778;
    return c;
}

using Getter = int (*)(OBJ_OKL_XBAR_HANDLE *, u32);
// One row of the getter test: the raw number put into a database field, the getter that reads that
// field, and the result it must give.
struct Mapping {
    const char *what;
    int field;
    Getter get;
    int stored;
    int expected;
};

TEST_F(CardInfo, GettersMapWhatIsStored)
{
    // Values outside a getter's accepted set read as -1, but a negative state, build or
    // subfunction number reads as 0. Network is the irregular one: 0, 1, 3 and 5 come back
    // unchanged, 7 reads as 5, and 2, 4, 6 and 8 give -1.
    const std::vector<Mapping> table = {
        {"state -2", em_field_card_statu, okl_xbar_get_card_infor_workstatus, -2, 0},
        {"state -1", em_field_card_statu, okl_xbar_get_card_infor_workstatus, -1, 0},
        {"state normal", em_field_card_statu, okl_xbar_get_card_infor_workstatus, 2, 2},
        {"state iap", em_field_card_statu, okl_xbar_get_card_infor_workstatus, 5, 5},
        {"type unknown", em_field_card_type, okl_xbar_get_card_infor_typeid, -1, -1},
        {"type negative", em_field_card_type, okl_xbar_get_card_infor_typeid, -7, -1},
        {"type 64", em_field_card_type, okl_xbar_get_card_infor_typeid, 64, 64},
        {"build -2", em_field_card_ver_build, okl_xbar_get_card_infor_ver_build, -2, 0},
        {"build -1", em_field_card_ver_build, okl_xbar_get_card_infor_ver_build, -1, 0},
        {"build 12", em_field_card_ver_build, okl_xbar_get_card_infor_ver_build, 12, 12},
        {"direction 3", em_field_card_direction, okl_xbar_get_card_infor_direction, 3, 3},
        {"direction 4", em_field_card_direction, okl_xbar_get_card_infor_direction, 4, -1},
        {"link 1", em_field_card_link_mode, okl_xbar_get_card_infor_linkmode, 1, 1},
        {"link 2", em_field_card_link_mode, okl_xbar_get_card_infor_linkmode, 2, -1},
        {"generation 2", em_field_card_generation, okl_xbar_get_card_infor_generation, 2, 2},
        {"generation 3", em_field_card_generation, okl_xbar_get_card_infor_generation, 3, -1},
        {"iap 1", em_field_card_iap, okl_xbar_get_card_infor_iap, 1, 1},
        {"iap 2", em_field_card_iap, okl_xbar_get_card_infor_iap, 2, -1},
        {"audio matrix 1", em_field_card_aud_matrix, okl_xbar_get_card_infor_audiomatrix, 1, 1},
        {"audio matrix 3", em_field_card_aud_matrix, okl_xbar_get_card_infor_audiomatrix, 3, -1},
        {"network 0", em_field_card_network, okl_xbar_get_card_infor_network, 0, 0},
        {"network 1", em_field_card_network, okl_xbar_get_card_infor_network, 1, 1},
        {"network 2", em_field_card_network, okl_xbar_get_card_infor_network, 2, -1},
        {"network 3", em_field_card_network, okl_xbar_get_card_infor_network, 3, 3},
        {"network 4", em_field_card_network, okl_xbar_get_card_infor_network, 4, -1},
        {"network 5", em_field_card_network, okl_xbar_get_card_infor_network, 5, 5},
        {"network 6", em_field_card_network, okl_xbar_get_card_infor_network, 6, -1},
        {"network 7", em_field_card_network, okl_xbar_get_card_infor_network, 7, 5},
        {"network 8", em_field_card_network, okl_xbar_get_card_infor_network, 8, -1},
        {"network -1", em_field_card_network, okl_xbar_get_card_infor_network, -1, -1},
        {"irq 1", em_field_card_irq, okl_xbar_get_card_infor_irq, 1, 1},
        {"irq 2", em_field_card_irq, okl_xbar_get_card_infor_irq, 2, -1},
        {"uart 0", em_field_card_uartset, okl_xbar_get_card_infor_uartsetting, 0, 0},
        {"uart 5", em_field_card_uartset, okl_xbar_get_card_infor_uartsetting, 5, -1},
        {"sync 1", em_field_card_sync, okl_xbar_get_card_infor_sync, 1, 1},
        {"sync -3", em_field_card_sync, okl_xbar_get_card_infor_sync, -3, -1},
        {"subfun -1", em_field_card_subfun, okl_xbar_get_card_infor_subfun, -1, 0},
        {"subfun 40", em_field_card_subfun, okl_xbar_get_card_infor_subfun, 40, 40},
        {"chip 5", em_field_card_cpuchip, okl_xbar_get_card_infor_chiptype, 5, 5},
        {"chip 6", em_field_card_cpuchip, okl_xbar_get_card_infor_chiptype, 6, -1},
    };
    for (const Mapping &m : table) {
        // Writing the field directly, not through okl_xbar_set_card_information, puts out-of-range
        // numbers into the table. Each row uses slot 4, so a row overwrites what an earlier one
        // left in the same field.
        ASSERT_EQ(0, okl_db_card_set_record(4, m.field, m.stored)) << m.what;
        EXPECT_EQ(m.expected, m.get(h(), 4)) << m.what;
        // Bad arguments give -1 even from the getters that turn a stored negative into 0, so for
        // those getters -1 cannot come from the stored value.
        EXPECT_EQ(-1, m.get(nullptr, 4)) << m.what << ": null handle";
        EXPECT_EQ(-1, m.get(h(), 0)) << m.what << ": slot 0";
    }
}

TEST_F(CardInfo, VersionJoinsMajorAndMinor)
{
    struct Case {
        int major, minor, expected;
    };
    // The result is major * 256 + minor, with a negative part counted as 0 and each part cut to
    // its low byte. So 1 and 4 give 0x104, while 0x1FF and 0x102 are cut to 0xFF and 0x02 and give
    // 0xFF02.
    for (const Case &c : {Case{1, 4, 0x104}, Case{-1, 3, 3}, Case{2, -1, 0x200}, Case{0x1FF, 0x102, 0xFF02}}) {
        okl_db_card_set_record(6, em_field_card_ver_major, c.major);
        okl_db_card_set_record(6, em_field_card_ver_minor, c.minor);
        EXPECT_EQ(c.expected, okl_xbar_get_card_infor_version(h(), 6)) << c.major << "." << c.minor;
    }
}

TEST_F(CardInfo, FailedReadsAreUnknown)
{
    okl_dbtable_destroy();  // no connection: every accessor gives -5
    // A failed read must stay distinct from a stored negative: with a working connection a state
    // of -1 reads as 0, but here the same getter reports -1.
    EXPECT_EQ(-1, okl_xbar_get_card_infor_workstatus(h(), 3));
    EXPECT_EQ(-1, okl_xbar_get_card_infor_ver_build(h(), 3));
    EXPECT_EQ(-1, okl_xbar_get_card_infor_subfun(h(), 3));
    EXPECT_EQ(-1, okl_xbar_get_card_infor_version(h(), 3));
    // The record starts out filled with normal values, so the -1 results below can only have been
    // written by the call.
    OKL_XBAR_OBJ_CARD c = normal_card(3);
    // The whole-record read returns 0 even though no field could be read; a caller has to look at
    // card_status to notice.
    EXPECT_EQ(0, okl_xbar_get_card_information(h(), 3, &c));
    EXPECT_EQ(-1, c.card_status);
    EXPECT_EQ(-1, c.type_id) << "defaults only";
    // Opens the database again so that TearDown has a connection to close.
    okl_dbtable_initial(em_db_init_not_clear_table, 17);
}

TEST_F(CardInfo, NormalCardRoundTrips)
{
    OKL_XBAR_OBJ_CARD in = normal_card(2);
    ASSERT_EQ(0, okl_xbar_set_card_information(h(), 2, &in));
    OKL_XBAR_OBJ_CARD out{};
    // The filler pattern exposes any byte the read leaves untouched, since the comparison below
    // covers the whole struct and not just chosen members.
    std::memset(&out, 0x5A, sizeof(out));
    ASSERT_EQ(0, okl_xbar_get_card_information(h(), 2, &out));
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof(in)));
}

TEST_F(CardInfo, StoringACardThatIsNotNormalResetsEverything)
{
    // A normal card is stored first, together with EDIDs, an address and seamless data, so that
    // the reset has something to erase in each of those tables.
    OKL_XBAR_OBJ_CARD in = normal_card(5);
    ASSERT_EQ(0, okl_xbar_set_card_information(h(), 5, &in));
    std::vector<u8> edid(256, 0x11);
    // Slot n owns ports 2n-1 and 2n, so slot 5 has ports 9 and 10. Port 11 belongs to slot 6 and
    // shows that the reset stops at the slot's own ports.
    ASSERT_EQ(0, okl_db_portedid_set_edid(9, edid.data(), 256));
    ASSERT_EQ(0, okl_db_portedid_set_edid(10, edid.data(), 256));
    ASSERT_EQ(0, okl_db_portedid_set_edid(11, edid.data(), 256));
    const u8 ip[4] = {192, 168, 1, 9};
    ASSERT_EQ(0, okl_db_cardnet_set_ip(5, ip, 4));
    ASSERT_EQ(0, okl_db_cardsml_set_board_port_id(5, 1));
    ASSERT_EQ(0, okl_db_cardsml_set_seamless_inport(5, 7));

    in.card_status = em_matrix_card_init;
    ASSERT_EQ(0, okl_xbar_set_card_information(h(), 5, &in));
    // The caller's record now holds the defaults, slot and state kept.
    OKL_XBAR_OBJ_CARD expect{};
    expect.slot_id = 5;
    expect.card_status = em_matrix_card_init;
    // Slot and state are filled in before this call because the default routine keeps them and
    // resets the rest.
    okl_xbar_set_cardObj_default(&expect);
    EXPECT_EQ(0, std::memcmp(&expect, &in, sizeof(in)));

    // The defaults are not uniform: type, interrupt and chip go back to -1, while version, link
    // mode and IAP go back to 0.
    EXPECT_EQ(1, okl_db_card_get_status(5));
    EXPECT_EQ(-1, okl_db_card_get_type(5));
    EXPECT_EQ(0, okl_db_card_get_version_major(5));
    EXPECT_EQ(0, okl_db_card_get_linkmode(5));
    EXPECT_EQ(0, okl_db_card_get_IAP_status(5));
    EXPECT_EQ(-1, okl_db_card_get_IRQ_status(5));
    EXPECT_EQ(-1, okl_db_card_get_chip_type(5));
    u8 buf[256];
    // A negative result means that no EDID is stored for the port; a successful read returns the
    // length, 256 here.
    EXPECT_LT(okl_db_portedid_get_edid(9, buf, 256), 0);
    EXPECT_LT(okl_db_portedid_get_edid(10, buf, 256), 0);
    EXPECT_EQ(256, okl_db_portedid_get_edid(11, buf, 256)) << "the next card's port keeps its EDID";
    // Starting from ones proves that the zeros come from the call. The address row still exists
    // after the reset, so the read returns 4 bytes and not an error.
    u8 got[4] = {1, 1, 1, 1};
    ASSERT_EQ(4, okl_db_cardnet_get_ip(5, got, 4));
    EXPECT_EQ(0, got[0] | got[1] | got[2] | got[3]);
    EXPECT_EQ(-1, okl_db_cardsml_get_record(5, em_field_seamless_outport));
    EXPECT_EQ(0, okl_db_cardsml_get_record(5, em_field_seamless_inport));

    // Read back as a record, a card that is not normal carries slot, state and defaults.
    OKL_XBAR_OBJ_CARD out = normal_card(9);
    // The output record starts as a normal card of slot 9, so slot, state and defaults must all
    // come from the read.
    ASSERT_EQ(0, okl_xbar_get_card_information(h(), 5, &out));
    EXPECT_EQ(0, std::memcmp(&expect, &out, sizeof(out)));
}

TEST_F(CardInfo, StoreThatTheDatabaseRefusesFails)
{
    OKL_XBAR_OBJ_CARD in = normal_card(6);
    ASSERT_EQ(0, okl_xbar_set_card_information(h(), 6, &in));
    // The trigger aborts every update of tabcard but leaves reads working, so the store fails
    // while the old row can still be checked. okl_bdb_exeSQL returns 1 on success.
    ASSERT_EQ(1, okl_bdb_exeSQL("create trigger held before update on tabcard begin select raise(abort, 'held'); end;"));
    in.type_id = 55;
    EXPECT_GT(0, okl_xbar_set_card_information(h(), 6, &in));
    // The refused store must leave the earlier type 54 in place; 55 appears only after the trigger
    // is dropped and the store is repeated.
    EXPECT_EQ(54, okl_db_card_get_type(6));
    ASSERT_EQ(1, okl_bdb_exeSQL("drop trigger held;"));
    EXPECT_EQ(0, okl_xbar_set_card_information(h(), 6, &in));
    EXPECT_EQ(55, okl_db_card_get_type(6));
    okl_dbtable_destroy();
    EXPECT_GT(0, okl_xbar_set_card_information(h(), 6, &in)) << "no database open";
    okl_dbtable_initial(em_db_init_clear_table, 17);
}

TEST_F(CardInfo, StoreRefusesBadArguments)
{
    OKL_XBAR_OBJ_CARD c = normal_card(3);
    EXPECT_EQ(-2, okl_xbar_set_card_information(nullptr, 3, &c));
    EXPECT_EQ(-2, okl_xbar_set_card_information(h(), 3, nullptr));
    EXPECT_EQ(-2, okl_xbar_set_card_information(h(), 4, &c)) << "record of another slot";
    // Record and argument now agree on slot 0, so the refusal is due to the slot number itself and
    // not to a mismatch as in the call before.
    c.slot_id = 0;
    EXPECT_EQ(-2, okl_xbar_set_card_information(h(), 0, &c));
    // Neither slot named in the refused calls holds a status, so the arguments were rejected
    // before anything was written.
    EXPECT_EQ(0, okl_db_card_get_status(3));
    EXPECT_EQ(0, okl_db_card_get_status(4));
    EXPECT_EQ(-2, okl_xbar_get_card_information(nullptr, 3, &c));
    EXPECT_EQ(-2, okl_xbar_get_card_information(h(), 3, nullptr));
    EXPECT_EQ(-2, okl_xbar_get_card_information(h(), 0, &c));
}

TEST(CardNames, EveryTypeNameAndTheReservedOnes)
{
    // The position in this list is the type number, so entries must not be moved or dropped: DVI
    // is 0 and ETH_SWITCH is 64. An empty string marks a number without a name, which is refused
    // just like one out of range.
    const std::vector<std::string> names = {
        "DVI", "HDCP", "HDMI_NoHDCP", "HDMI", "DL", "DUAL_DVI_HDC", "HS", "DP", "SDI", "R208", "R274",
        "CAT5E_NoHDCP", "CAT5E_HDCP", "ONLY_CVBS", "ONLY_YC", "ONLY_YUV", "VGA", "VGA_SAUDIO", "VGAA",
        "ONLY_VIDEO", "VIDEO_SAUDIO", "VIDEO_DAUDIO", "AAD", "ONLY_DAUDIO", "HAA", "HAD", "DUAL_FIBER_NoHDCP",
        "DUAL_FIBER_HDCP", "DPA", "DP_DigAUDIO", "HDBT", "FIBER_OD", "SDIA", "SDID", "HXLT9", "ZMA",
        "VEXAT_DigAUDIO", "", "", "", "", "WQX", "WQXA", "VEXAT", "VEXATA", "ZMPR", "ZMAPR", "IO_TEST",
        "Linux_ARM", "Y9", "Y9A", "R274_QUARN", "R274A_QUARN", "EMonitor", "WQX2", "WQX2A", "ZMprC2", "ZMAprC2",
        "Y9S", "ZMprD2", "ZMAprD2", "WQS", "", "R279", "ETH_SWITCH"};
    ASSERT_EQ(65u, names.size());
    // The range runs past both ends of the list, so -2, -1 and 65 to 70 check the refusal of
    // numbers outside it.
    for (int type = -2; type <= 70; ++type) {
        char buf[40];
        // The buffer is larger than the 32 bytes the call clears and is filled with a visible
        // character, so both a missed byte and a write past the limit show up.
        std::memset(buf, 'x', sizeof(buf));
        const int rc = okl_xbar_get_cardtype_name(type, buf, sizeof(buf));
        const std::string want = (type >= 0 && type < 65) ? names[static_cast<size_t>(type)] : "";
        if (want.empty()) {
            EXPECT_EQ(-2, rc) << type;
        } else {
            EXPECT_EQ(static_cast<int>(want.size()), rc) << type;
            EXPECT_EQ(want, std::string(buf)) << type;
        }
        // After a name this covers its terminator and the rest of the 32 bytes. For a refused type
        // the start is 0, so the whole area must be cleared although the call failed.
        for (int i = static_cast<int>(want.size()); i < 32; ++i)
            ASSERT_EQ(0, buf[i]) << "type " << type << " byte " << i << " cleared";
        EXPECT_EQ('x', buf[32]) << "only 32 bytes are cleared";
    }
}

TEST(CardNames, BufferRuleAndChipNames)
{
    char buf[32];
    // The size limit is fixed at 32 and does not depend on the name: DP would fit in 3 bytes, yet
    // 31 is refused.
    EXPECT_EQ(-2, okl_xbar_get_cardtype_name(7, buf, 31)) << "even for a 2-letter name";
    EXPECT_EQ(-2, okl_xbar_get_cardtype_name(7, nullptr, 32));
    EXPECT_EQ(2, okl_xbar_get_cardtype_name(7, buf, 32));
    EXPECT_STREQ("DP", buf);

    // The index is the chip number the database stores, so the order matters here too.
    const char *chips[] = {"P89V51RD2BN", "STC11F60XE", "STC89LE516RD+", "STC90C516RD+", "LPC1768", "LPC1778"};
    for (int chip = 0; chip < 6; ++chip) {
        EXPECT_EQ(static_cast<int>(std::strlen(chips[chip])), okl_xbar_get_card_chipname(chip, buf, sizeof(buf)));
        EXPECT_STREQ(chips[chip], buf);
    }
    EXPECT_EQ(-2, okl_xbar_get_card_chipname(6, buf, sizeof(buf))) << "the network-switch chip has no name";
    EXPECT_EQ(-2, okl_xbar_get_card_chipname(-1, buf, sizeof(buf)));
    EXPECT_EQ(-2, okl_xbar_get_card_chipname(0, buf, 31));
    EXPECT_EQ(-2, okl_xbar_get_card_chipname(0, nullptr, 32));
}

TEST_F(CardInfo, CardNameFollowsTheStoredType)
{
    char buf[32];
    // Only the type field is written; the lookup needs no normal status or complete card record in
    // the slot.
    okl_db_card_set_record(2, em_field_card_type, 54);
    EXPECT_EQ(4, okl_xbar_get_card_name(h(), 2, buf, sizeof(buf)));
    EXPECT_STREQ("WQX2", buf);
    EXPECT_EQ(-2, okl_xbar_get_card_name(h(), 3, buf, sizeof(buf))) << "no card type stored";
    EXPECT_EQ(-2, okl_xbar_get_card_name(h(), 0, buf, sizeof(buf)));
    EXPECT_EQ(-2, okl_xbar_get_card_name(nullptr, 2, buf, sizeof(buf)));
    EXPECT_EQ(-2, okl_xbar_get_card_name(h(), 2, buf, 31));
}

}  // namespace
