// Input-signal and output-display records of the ports in the state database: the store's
// reset rule, the getters' mappings and the whole-record reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "okl_baseDB.h"
#include "okl_dbTable.h"
#include "okl_xbar_dll_for_core.h"
#include "xbar_temp_root.h"

namespace {

// Each test gets its own cleared database and a handle for 34 ports in 17 slots. The temporary
// root is a member, so it is built before SetUp opens the database and removed only after TearDown
// has closed it.
class PortSignal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The slot count passed here must agree with the handle's slot_number, since the port
        // limits tested below rest on 34 ports having rows and port 35 having none.
        okl_dbtable_initial(em_db_init_clear_table, 17);
        h_.devtype = 34;
        h_.slot_number = 17;
    }
    void TearDown() override { okl_dbtable_destroy(); }
    OBJ_OKL_XBAR_HANDLE *h() { return &h_; }
    xbartest::TempRoot root_;
    OBJ_OKL_XBAR_HANDLE h_{};
};

// Builds a record in which each field differs from its reset value, so a field that a store, read
// or reset skips shows up. The braces zero whatever is not assigned, which keeps the memcmp
// comparisons of whole records meaningful.
OKL_XBAR_OBJ_INPUT_SIGNAL live_signal(u32 port)
{
    OKL_XBAR_OBJ_INPUT_SIGNAL s{};
    s.port_id = port;
    s.signal_status = em_matrix_input_signal_hdmi;
    s.hdcp_version = em_matrix_HDCP_version_2_0;
    s.tmds_rates = em_matrix_signal_TMDS_rates_4K60;
    s.cs_status = em_matrix_signal_cs_YUV420;
    s.cd_status = em_matrix_signal_cd_30bit;
    // 8195 is 0x2003, which differs from the reset value 0x2000 only in its low bits.
    s.scdc_value = 8195;
    s.signal_resolution.active_hor = 3840;
    s.signal_resolution.active_ver = 2160;
    return s;
}

// Output counterpart of live_signal: no field but the port equals what the reset writes. The two
// casts store plain numbers, 6 and 7, in the enum fields.
OKL_XBAR_OBJ_OUTPUT_DISPLAY live_display(u32 port)
{
    OKL_XBAR_OBJ_OUTPUT_DISPLAY d{};
    d.port_id = port;
    d.display_status = em_matrix_output_display_hdmi;
    d.hdcp_version = em_matrix_HDCP_version_1_4;
    d.ssignal_ability = static_cast<EM_MATRIX_SINK_SIGNAL_ABILITY>(6);
    d.cs_ability = static_cast<EM_MATRIX_COLORSPACE_ABILITY>(7);
    d.cd_ability = em_matrix_cd_support_36bit;
    return d;
}

// Takes the expected record from the reset function itself instead of repeating its values. That
// is sound only because DefaultsAndCopies pins those values one by one.
OKL_XBAR_OBJ_INPUT_SIGNAL default_signal(u32 port)
{
    OKL_XBAR_OBJ_INPUT_SIGNAL s{};
    s.port_id = port;
    okl_xbar_set_insignalObj_default(&s);
    return s;
}

// The reset leaves port_id alone and uses two kinds of default: 0 for status and HDCP version, -1
// for the remaining enum fields and the resolution. The SCDC value is the exception with 0x2000.
TEST(PortSignalRecords, DefaultsAndCopies)
{
    OKL_XBAR_OBJ_INPUT_SIGNAL s = live_signal(7);
    okl_xbar_set_insignalObj_default(&s);
    EXPECT_EQ(7u, s.port_id);
    EXPECT_EQ(0, s.signal_status);
    EXPECT_EQ(0, s.hdcp_version);
    EXPECT_EQ(-1, s.tmds_rates);
    EXPECT_EQ(-1, s.cs_status);
    EXPECT_EQ(-1, s.cd_status);
    EXPECT_EQ(0x2000u, s.scdc_value);
    EXPECT_EQ(-1, s.signal_resolution.active_hor);
    EXPECT_EQ(-1, s.signal_resolution.active_ver);
    // Nothing can be checked after a null record; the test passes if the call simply returns.
    okl_xbar_set_insignalObj_default(nullptr);

    OKL_XBAR_OBJ_OUTPUT_DISPLAY d = live_display(8);
    okl_xbar_set_outdisplayObj_default(&d);
    EXPECT_EQ(8u, d.port_id);
    EXPECT_EQ(0, d.display_status);
    EXPECT_EQ(0, d.hdcp_version);
    EXPECT_EQ(-1, d.ssignal_ability);
    EXPECT_EQ(-1, d.cs_ability);
    EXPECT_EQ(-1, d.cd_ability);
    okl_xbar_set_outdisplayObj_default(nullptr);

    const OKL_XBAR_OBJ_INPUT_SIGNAL src = live_signal(3);
    OKL_XBAR_OBJ_INPUT_SIGNAL dst{};
    okl_xbar_copy_insignalObj(&src, &dst);
    EXPECT_EQ(0, std::memcmp(&src, &dst, sizeof(src)));
    // With either side null the copy has to return without dereferencing it. The outcome for dst
    // is not checked.
    okl_xbar_copy_insignalObj(&src, nullptr);
    okl_xbar_copy_insignalObj(nullptr, &dst);
    const OKL_XBAR_OBJ_OUTPUT_DISPLAY dsrc = live_display(4);
    OKL_XBAR_OBJ_OUTPUT_DISPLAY ddst{};
    okl_xbar_copy_outdisplayObj(&dsrc, &ddst);
    EXPECT_EQ(0, std::memcmp(&dsrc, &ddst, sizeof(dsrc)));
}

// Stores a record with a live status and reads it back bytewise equal, so no column may be lost,
// swapped or remapped on the way.
TEST_F(PortSignal, LiveRecordsRoundTrip)
{
    OKL_XBAR_OBJ_INPUT_SIGNAL in = live_signal(3);
    ASSERT_EQ(0, okl_xbar_set_port_input_signal_information(h(), 3, &in));
    OKL_XBAR_OBJ_INPUT_SIGNAL got{};
    ASSERT_EQ(0, okl_xbar_get_port_input_signal_information(h(), 3, &got));
    EXPECT_EQ(0, std::memcmp(&in, &got, sizeof(in)));
    // Reads the column through the database layer, which shows that the value really reached the
    // table and not just the record getter.
    EXPECT_EQ(8195, okl_db_insignal_get_scdc(3));

    OKL_XBAR_OBJ_OUTPUT_DISPLAY out = live_display(18);
    ASSERT_EQ(0, okl_xbar_set_port_output_display_information(h(), 18, &out));
    OKL_XBAR_OBJ_OUTPUT_DISPLAY dgot{};
    ASSERT_EQ(0, okl_xbar_get_port_output_display_information(h(), 18, &dgot));
    EXPECT_EQ(0, std::memcmp(&out, &dgot, sizeof(out)));
}

// A record whose status says there is nothing connected must not leave stale details behind: the
// store replaces its other fields by the defaults before writing.
TEST_F(PortSignal, NoSignalIsStoredAsTheDefaults)
{
    OKL_XBAR_OBJ_INPUT_SIGNAL in = live_signal(5);
    // The live store comes first so that the row holds values the second store has to overwrite;
    // on a fresh row the checks below would pass even if nothing were written.
    ASSERT_EQ(0, okl_xbar_set_port_input_signal_information(h(), 5, &in));
    in = live_signal(5);
    // Only the status changes here. Rates, colour fields and resolution are still live, so their
    // defaults afterwards can come only from the reset.
    in.signal_status = em_matrix_input_signal_none;
    ASSERT_EQ(0, okl_xbar_set_port_input_signal_information(h(), 5, &in));
    // The store modifies the record passed in, so a caller that needs the original details after
    // storing a record without signal must keep a copy.
    const OKL_XBAR_OBJ_INPUT_SIGNAL def = default_signal(5);
    EXPECT_EQ(0, std::memcmp(&def, &in, sizeof(in))) << "the caller's record is reset too";
    EXPECT_EQ(0, okl_xbar_get_port_input_signal_status(h(), 5));
    EXPECT_EQ(0, okl_xbar_get_port_input_signal_hdcp_version(h(), 5));
    EXPECT_EQ(-1, okl_xbar_get_port_input_signal_tmds_status(h(), 5));
    EXPECT_EQ(-1, okl_xbar_get_port_input_signal_colorspace_status(h(), 5));
    EXPECT_EQ(-1, okl_xbar_get_port_input_signal_colordepth_status(h(), 5));
    // 8192 is the 0x2000 of the reset, seen through the getter's int result.
    EXPECT_EQ(8192, okl_xbar_get_port_input_signal_scdc(h(), 5));
    EXPECT_EQ(-1, okl_xbar_get_port_input_signal_resolution_hactive(h(), 5));
    EXPECT_EQ(-1, okl_xbar_get_port_input_signal_resolution_vactive(h(), 5));

    OKL_XBAR_OBJ_OUTPUT_DISPLAY out = live_display(6);
    ASSERT_EQ(0, okl_xbar_set_port_output_display_information(h(), 6, &out));
    // An unknown display status goes the same way as none: record and table both end with status
    // 0, not with an error value.
    out.display_status = em_matrix_output_display_unknown;
    ASSERT_EQ(0, okl_xbar_set_port_output_display_information(h(), 6, &out));
    EXPECT_EQ(0, out.display_status);
    EXPECT_EQ(-1, out.cs_ability);
    EXPECT_EQ(0, okl_xbar_get_port_output_display_status(h(), 6));
    EXPECT_EQ(-1, okl_xbar_get_port_output_display_signal_ability(h(), 6));
    EXPECT_EQ(-1, okl_xbar_get_port_output_display_colordepth_ability(h(), 6));
}

// A failure in the database layer has to reach the caller as a negative result. It is provoked
// twice, first by triggers that abort updates and then by closing the database.
TEST_F(PortSignal, StoreThatTheDatabaseRefusesFails)
{
    OKL_XBAR_OBJ_INPUT_SIGNAL in = live_signal(7);
    OKL_XBAR_OBJ_OUTPUT_DISPLAY out = live_display(8);
    ASSERT_EQ(0, okl_xbar_set_port_input_signal_information(h(), 7, &in));
    ASSERT_EQ(0, okl_xbar_set_port_output_display_information(h(), 8, &out));
    // The triggers fire only before an update, so this depends on the store updating an existing
    // row. okl_bdb_exeSQL reports success as 1, unlike the port functions, which use 0.
    for (const char *table : {"tabinputsignal", "taboutputdisplay"})
        ASSERT_EQ(1, okl_bdb_exeSQL((std::string("create trigger held_") + table + " before update on " + table +
                                     " begin select raise(abort, 'held'); end;")
                                        .c_str()));
    EXPECT_GT(0, okl_xbar_set_port_input_signal_information(h(), 7, &in));
    EXPECT_GT(0, okl_xbar_set_port_output_display_information(h(), 8, &out));
    okl_dbtable_destroy();
    EXPECT_GT(0, okl_xbar_set_port_input_signal_information(h(), 7, &in)) << "no database open";
    EXPECT_GT(0, okl_xbar_set_port_output_display_information(h(), 8, &out)) << "no database open";
    // Opens the database again so that the destroy call in TearDown finds one, as it does after
    // the other tests.
    okl_dbtable_initial(em_db_init_clear_table, 17);
}

// The port argument and the record's port_id must agree. Here the record says 3 and the call says
// 4: the result is -2 and neither row is touched, so both still read status 0. A null record gives
// the same code.
TEST_F(PortSignal, RecordOfAnotherPortWritesNothing)
{
    OKL_XBAR_OBJ_INPUT_SIGNAL in = live_signal(3);
    EXPECT_EQ(-2, okl_xbar_set_port_input_signal_information(h(), 4, &in));
    EXPECT_EQ(0, okl_db_insignal_get_status(4));
    EXPECT_EQ(0, okl_db_insignal_get_status(3));
    OKL_XBAR_OBJ_OUTPUT_DISPLAY out = live_display(3);
    EXPECT_EQ(-2, okl_xbar_set_port_output_display_information(h(), 4, &out));
    EXPECT_EQ(0, okl_db_outdisplay_get_status(4));
    EXPECT_EQ(-2, okl_xbar_set_port_input_signal_information(h(), 4, nullptr));
    EXPECT_EQ(-2, okl_xbar_set_port_output_display_information(h(), 4, nullptr));
}

// A column whose new value is refused keeps the old one while the rest of the record is still
// written, and the call returns 0. The unknown HDCP version leaves 2 in place, yet the rate
// changes to 2K, read back as 0. Success therefore doesn't mean that each field was stored.
TEST_F(PortSignal, RefusedColumnKeepsItsValue)
{
    OKL_XBAR_OBJ_INPUT_SIGNAL in = live_signal(9);
    ASSERT_EQ(0, okl_xbar_set_port_input_signal_information(h(), 9, &in));
    in.hdcp_version = em_matrix_HDCP_version_unknown;
    in.tmds_rates = em_matrix_signal_TMDS_rates_2K;
    EXPECT_EQ(0, okl_xbar_set_port_input_signal_information(h(), 9, &in));
    EXPECT_EQ(2, okl_xbar_get_port_input_signal_hdcp_version(h(), 9));
    EXPECT_EQ(0, okl_xbar_get_port_input_signal_tmds_status(h(), 9));
}

// What the getters make of values written straight into the tables.
struct Stored {
    const char *what;
    // Selects the table that the value is written to; field must be a column number of that same
    // table.
    bool input;
    int field;
    int value;
    // The getters share one signature, which lets a single loop run them all.
    int (*get)(OBJ_OKL_XBAR_HANDLE *, u32);
    int expected;
};

TEST_F(PortSignal, GettersMapWhatIsStored)
{
    // Values outside a getter's range come back as -1, and the ability getters also turn a stored
    // 0 into -1. SCDC has 0 as its fallback and isn't narrowed, so 100000 survives. Widths are
    // narrowed to 16 bits after the sign check: 40000 becomes 40000 - 65536 = -25536, while -5
    // becomes -1.
    const std::vector<Stored> table = {
        {"has_signal 3", true, em_field_insignal_hassignal, 3, okl_xbar_get_port_input_signal_status, 3},
        {"has_signal 4", true, em_field_insignal_hassignal, 4, okl_xbar_get_port_input_signal_status, -1},
        {"hdcp 2", true, em_field_insignal_hdcpver, 2, okl_xbar_get_port_input_signal_hdcp_version, 2},
        {"hdcp 3", true, em_field_insignal_hdcpver, 3, okl_xbar_get_port_input_signal_hdcp_version, -1},
        {"tmds 3", true, em_field_insignal_tmds, 3, okl_xbar_get_port_input_signal_tmds_status, 3},
        {"tmds 4", true, em_field_insignal_tmds, 4, okl_xbar_get_port_input_signal_tmds_status, -1},
        {"cs 4", true, em_field_insignal_cs, 4, okl_xbar_get_port_input_signal_colorspace_status, -1},
        {"cd -2", true, em_field_insignal_cd, -2, okl_xbar_get_port_input_signal_colordepth_status, -1},
        {"scdc -3", true, em_field_insignal_scdc, -3, okl_xbar_get_port_input_signal_scdc, 0},
        {"scdc 100000", true, em_field_insignal_scdc, 100000, okl_xbar_get_port_input_signal_scdc, 100000},
        {"width 40000", true, em_field_insignal_hactive, 40000, okl_xbar_get_port_input_signal_resolution_hactive,
         -25536},
        {"width -5", true, em_field_insignal_hactive, -5, okl_xbar_get_port_input_signal_resolution_hactive, -1},
        {"height 1080", true, em_field_insignal_vactive, 1080, okl_xbar_get_port_input_signal_resolution_vactive,
         1080},
        {"has_display 4", false, em_field_outdisplay_hasdispaly, 4, okl_xbar_get_port_output_display_status, -1},
        {"display hdcp 3", false, em_field_outdisplay_hdcpver, 3, okl_xbar_get_port_output_display_hdcp_version, -1},
        {"ability 0", false, em_field_outdisplay_signal_ability, 0, okl_xbar_get_port_output_display_signal_ability,
         -1},
        {"ability 3", false, em_field_outdisplay_signal_ability, 3, okl_xbar_get_port_output_display_signal_ability,
         3},
        {"cs ability 0", false, em_field_outdisplay_cs_ability, 0,
         okl_xbar_get_port_output_display_colorspace_ability, -1},
        {"cd ability 4", false, em_field_outdisplay_cd_ability, 4,
         okl_xbar_get_port_output_display_colordepth_ability, 4},
    };
    // All rows write to port 12 without clearing it, so earlier values stay. After "has_signal 4"
    // the stored status is unknown, yet the next getter still returns 2: field getters don't look
    // at the status.
    for (const Stored &s : table) {
        const int rc = s.input ? okl_db_insignal_set_record(12, s.field, s.value)
                               : okl_db_outdisplay_set_record(12, s.field, s.value);
        ASSERT_EQ(0, rc) << s.what;
        EXPECT_EQ(s.expected, s.get(h(), 12)) << s.what;
    }
}

// Unlike the field getters, the whole-record reads let the stored status decide whether the other
// columns are reported.
TEST_F(PortSignal, RecordReadsFollowTheStatus)
{
    // An unknown stored status: the record keeps its defaults with status -1.
    ASSERT_EQ(0, okl_db_insignal_set_record(7, em_field_insignal_hassignal, 4));
    // A valid HDCP version next to the unknown status; the expected record has 0 there, so the
    // read must ignore this column.
    ASSERT_EQ(0, okl_db_insignal_set_record(7, em_field_insignal_hdcpver, 1));
    // The output starts with live values and port 99, so the comparison fails if the read leaves a
    // field untouched.
    OKL_XBAR_OBJ_INPUT_SIGNAL got = live_signal(99);
    ASSERT_EQ(0, okl_xbar_get_port_input_signal_information(h(), 7, &got));
    OKL_XBAR_OBJ_INPUT_SIGNAL want = default_signal(7);
    want.signal_status = em_matrix_input_signal_unknown;
    EXPECT_EQ(0, std::memcmp(&want, &got, sizeof(got)));

    // No signal, but a rate left in the table: the record hides it, the field getter not.
    ASSERT_EQ(0, okl_db_insignal_set_record(8, em_field_insignal_tmds, 2));
    ASSERT_EQ(0, okl_xbar_get_port_input_signal_information(h(), 8, &got));
    EXPECT_EQ(-1, got.tmds_rates);
    // The same column read both ways: -1 in the record, 2 through the getter. Code that mixes the
    // two can see different answers for one port.
    EXPECT_EQ(2, okl_xbar_get_port_input_signal_tmds_status(h(), 8));

    // Same rule for displays: the status is still 0, so the ability of 2 in the table must not
    // appear in the record.
    ASSERT_EQ(0, okl_db_outdisplay_set_record(8, em_field_outdisplay_cs_ability, 2));
    OKL_XBAR_OBJ_OUTPUT_DISPLAY d = live_display(1);
    ASSERT_EQ(0, okl_xbar_get_port_output_display_information(h(), 8, &d));
    EXPECT_EQ(8u, d.port_id);
    EXPECT_EQ(0, d.display_status);
    EXPECT_EQ(-1, d.cs_ability);
}

// Valid ports for this handle run from 1 to 34, so 0 and 35 are the nearest values outside. Field
// getters answer with their fallback, record functions with -2.
TEST_F(PortSignal, PortsOutsideTheDevice)
{
    for (u32 port : {0u, 35u}) {
        EXPECT_EQ(-1, okl_xbar_get_port_input_signal_status(h(), port)) << port;
        EXPECT_EQ(-1, okl_xbar_get_port_input_signal_resolution_hactive(h(), port)) << port;
        // The SCDC getter reports a bad port as 0, where the other getters use -1.
        EXPECT_EQ(0, okl_xbar_get_port_input_signal_scdc(h(), port)) << port;
        EXPECT_EQ(-1, okl_xbar_get_port_output_display_status(h(), port)) << port;
        EXPECT_EQ(-1, okl_xbar_get_port_output_display_colordepth_ability(h(), port)) << port;
        OKL_XBAR_OBJ_INPUT_SIGNAL s = live_signal(port);
        // The record's port_id equals the argument here, so the -2 comes from the range and not
        // from a mismatch of ports.
        EXPECT_EQ(-2, okl_xbar_set_port_input_signal_information(h(), port, &s)) << port;
        EXPECT_EQ(-2, okl_xbar_get_port_input_signal_information(h(), port, &s)) << port;
        OKL_XBAR_OBJ_OUTPUT_DISPLAY d = live_display(port);
        EXPECT_EQ(-2, okl_xbar_set_port_output_display_information(h(), port, &d)) << port;
        EXPECT_EQ(-2, okl_xbar_get_port_output_display_information(h(), port, &d)) << port;
    }
    // Asks the database directly. A missing row reads as -2, whereas a port with an untouched row
    // reads as 0.
    EXPECT_EQ(-2, okl_db_insignal_get_status(35)) << "no row was created for port 35";
    // A null handle gives the same fallbacks as a bad port, so callers can't tell the two apart by
    // the result.
    EXPECT_EQ(-1, okl_xbar_get_port_input_signal_status(nullptr, 3));
    EXPECT_EQ(0, okl_xbar_get_port_input_signal_scdc(nullptr, 3));
    OKL_XBAR_OBJ_INPUT_SIGNAL s{};
    EXPECT_EQ(-2, okl_xbar_get_port_input_signal_information(h(), 3, nullptr));
    EXPECT_EQ(-2, okl_xbar_get_port_input_signal_information(nullptr, 3, &s));
}

}  // namespace
