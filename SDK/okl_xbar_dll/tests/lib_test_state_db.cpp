// State database accessors on a private root: default rows, ranges, upsert rule, bound
// texts and the results without a connection.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "okl_dbPortView.h"
#include "okl_dbTable.h"
#include "xbar_temp_root.h"

namespace {

// No handle is passed, so the count depends on the connection that okl_dbtable_initial opened
// earlier.
int rows(const char *table) { return okl_bdb_opt_query_record_number(table, nullptr); }

// The root is a member, so it exists before SetUp opens the database and is removed after TearDown
// has closed it. Moving the close into a later destructor would break that order.
class StateDb : public ::testing::Test {
protected:
    void open_core(int slots) { okl_dbtable_initial(em_db_init_clear_table, slots); }
    void SetUp() override { open_core(17); }
    void TearDown() override { okl_dbtable_destroy(); }
    xbartest::TempRoot root_;
};

// Both chassis have two ports a slot: 17 slots give 34 ports and 8 give 16.
struct ChassisRows {
    int slots;
    int ports;
};
// There is no SetUp here, because the slot count comes from the parameter; the test opens the
// database itself.
class StateDbChassis : public ::testing::TestWithParam<ChassisRows> {
protected:
    void TearDown() override { okl_dbtable_destroy(); }
    xbartest::TempRoot root_;
};

TEST_P(StateDbChassis, CoreOpenWritesDefaultRowsAndKeepsAttributes)
{
    const ChassisRows c = GetParam();
    okl_dbtable_initial(em_db_init_clear_table, c.slots);
    // The count is taken before the second open, so that the comparison further down shows the
    // attribute rows were neither cleared nor loaded twice.
    const int attrs = rows("tabsubfunattribute");
    EXPECT_GT(attrs, 100) << "provided attribute rows loaded into an empty table";
    // Leftovers of an earlier run are cleared at the next core open.
    ASSERT_EQ(0, okl_db_signal_add_record(4242, "okl_hub", "7ff6"));
    ASSERT_EQ(0, okl_db_pipe_set_direction(3, 0, 1));
    ASSERT_EQ(0, okl_db_signallog_add_record(1, 2, 3));
    okl_dbtable_destroy();
    okl_dbtable_initial(em_db_init_clear_table, c.slots);

    // The card tables have 24 rows for either chassis, whereas the port tables follow the slot
    // count passed to the open.
    EXPECT_EQ(24, rows("tabcard"));
    EXPECT_EQ(24, rows("tabcardnetwork"));
    EXPECT_EQ(24, rows("tabcardseamless"));
    EXPECT_EQ(c.ports, rows("tabinputsignal"));
    EXPECT_EQ(c.ports, rows("taboutputdisplay"));
    EXPECT_EQ(c.ports, rows("tabcmd"));
    // Rows were written to tabsignal, tabpipe and tabinnersignallog before the reopen, so zero
    // there means cleared. The other two were not written by this test, and zero means they get no
    // default rows.
    for (const char *t : {"tabpipe", "tabconnect", "tabsignal", "tabinnersignallog", "tabportedid"})
        EXPECT_EQ(0, rows(t)) << t;
    EXPECT_EQ(attrs, rows("tabsubfunattribute"));

    for (int port = 1; port <= c.ports; ++port) {
        EXPECT_EQ(0, okl_db_insignal_get_status(port));
        EXPECT_EQ(8192, okl_db_insignal_get_scdc(port));
        EXPECT_EQ(-1, okl_db_insignal_get_tmds(port));
        EXPECT_EQ(-1, okl_db_outdisplay_get_signal_ability(port));
    }
    // One past the last port there is no row, which gives -2. That differs from -1, which is a
    // stored default.
    EXPECT_EQ(-2, okl_db_insignal_get_status(c.ports + 1));

    // An application's open changes nothing.
    okl_dbtable_destroy();
    okl_dbtable_initial(em_db_init_not_clear_table, c.slots);
    EXPECT_EQ(24, rows("tabcard"));
    EXPECT_EQ(c.ports, rows("tabcmd"));
}

INSTANTIATE_TEST_SUITE_P(BothChassis, StateDbChassis, ::testing::Values(ChassisRows{17, 34}, ChassisRows{8, 16}));

TEST_F(StateDb, CardDefaultsAndMissingSlot)
{
    for (int slot = 1; slot <= 24; ++slot) {
        EXPECT_EQ(0, okl_db_card_get_status(slot));
        EXPECT_EQ(-1, okl_db_card_get_type(slot));
        EXPECT_EQ(-1, okl_db_card_get_power_status(slot));
        EXPECT_EQ(0, okl_db_card_get_linkmode(slot));
    }
    // Slots count from 1, so 0 and 25 both lie outside the 24 default rows.
    EXPECT_EQ(-2, okl_db_card_get_status(25));
    EXPECT_EQ(-2, okl_db_card_get_status(0));
    // With no flag set the search also answers -2; once a flag is set it answers the slot number.
    EXPECT_EQ(-2, okl_db_card_who_iap());
    ASSERT_EQ(0, okl_db_card_set_iap_process_flag(7, 1));
    EXPECT_EQ(7, okl_db_card_who_iap());
}

// The setters take different keys, a slot, a port, or a port with a type. The lambda fixes the
// key, so that the loop can pass just the value under test.
struct RangeCase {
    const char *name;
    std::function<int(int)> set;
    int value;
    int expected;
};

TEST_F(StateDb, TypedSettersCheckTheirRanges)
{
    // Zero means accepted and -2 refused. The lower bounds are not uniform: -1 is accepted for the
    // link mode and the TMDS value but refused for the percentage, the delay and the input status.
    // Check the single setter before passing -1 as unknown.
    const std::vector<RangeCase> cases = {
        {"pct 0", [](int v) { return okl_db_card_set_iap_process_precent(3, v); }, 0, 0},
        {"pct 100", [](int v) { return okl_db_card_set_iap_process_precent(3, v); }, 100, 0},
        {"pct 101", [](int v) { return okl_db_card_set_iap_process_precent(3, v); }, 101, -2},
        {"pct -1", [](int v) { return okl_db_card_set_iap_process_precent(3, v); }, -1, -2},
        {"power_work -1", [](int v) { return okl_db_card_set_power_work(3, v); }, -1, -2},
        {"linkmode -1", [](int v) { return okl_db_card_set_linkmode(3, v); }, -1, 0},
        {"linkmode 2", [](int v) { return okl_db_card_set_linkmode(3, v); }, 2, -2},
        {"generation 3", [](int v) { return okl_db_card_set_generation(3, v); }, 3, -2},
        {"status -2", [](int v) { return okl_db_card_set_status(3, v); }, -2, -2},
        {"delay 16", [](int v) { return okl_db_pipe_set_output_delay(5, 0, v); }, 16, -2},
        {"delay -1", [](int v) { return okl_db_pipe_set_output_delay(5, 0, v); }, -1, -2},
        {"direction 4", [](int v) { return okl_db_pipe_set_direction(5, 0, v); }, 4, -2},
        {"pipe power 2", [](int v) { return okl_db_pipe_set_power_status(5, 0, v); }, 2, 0},
        {"insignal status -1", [](int v) { return okl_db_insignal_set_status(3, v); }, -1, -2},
        {"insignal tmds -1", [](int v) { return okl_db_insignal_set_tmds(3, v); }, -1, 0},
        {"insignal tmds -2", [](int v) { return okl_db_insignal_set_tmds(3, v); }, -2, -2},
        {"outdisplay hdcp -1", [](int v) { return okl_db_outdisplay_set_hdcp(3, v); }, -1, -2},
        {"sendcount -1", [](int v) { return okl_db_cmd_set_sendcount(3, v); }, -1, -2},
        {"seamless board port 2", [](int v) { return okl_db_cardsml_set_board_port_id(3, v); }, 2, -2},
        {"seamless inport 0", [](int v) { return okl_db_cardsml_set_seamless_inport(3, v); }, 0, -2},
    };
    // Just the return code is compared here; whether an accepted value is stored is left to the
    // other tests.
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, c.set(c.value)) << c.name;
}

TEST_F(StateDb, UpsertCreatesTheDefaultRowFirst)
{
    // A slot without a row: the write creates the default row, then sets the column.
    EXPECT_EQ(-2, okl_db_card_get_type(30));
    // Slot 30 lies beyond the 24 default rows. After this write the status reads 0 and the sync
    // status -1, so the other columns hold their defaults instead of being empty.
    ASSERT_EQ(0, okl_db_card_set_type(30, 5));
    EXPECT_EQ(5, okl_db_card_get_type(30));
    EXPECT_EQ(0, okl_db_card_get_status(30));
    EXPECT_EQ(-1, okl_db_card_get_sync_status(30));
    // A stored value below -1 makes the next write try the insert again, then update.
    ASSERT_EQ(0, okl_db_card_set_record(3, em_field_card_type, -7));
    // A getter returns stored values and error codes through the same int. The raw record call let
    // -7 in, and a typed setter that reads it cannot tell it from a missing row, hence the extra
    // insert.
    EXPECT_EQ(-7, okl_db_card_get_type(3));
    ASSERT_EQ(0, okl_db_card_set_type(3, 9));
    EXPECT_EQ(9, okl_db_card_get_type(3));
    // Port above the device type.
    ASSERT_EQ(0, okl_db_outdisplay_set_status(40, 2));
    // The 17-slot chassis has rows up to port 34, so port 40 got its row from the write above.
    EXPECT_EQ(2, okl_db_outdisplay_get_status(40));
    EXPECT_EQ(-1, okl_db_outdisplay_get_colorspace_ability(40));
}

// These setters update without inserting. Zero therefore means that the statement ran, not that a
// value was stored: port 40 still reads -2 after a successful write, while port 34, the last with
// a row, keeps its 3.
TEST_F(StateDb, PlainUpdateTablesStoreNothingWithoutARow)
{
    EXPECT_EQ(0, okl_db_cmd_set_sendcount(40, 3));
    EXPECT_EQ(-2, okl_db_cmd_get_sendcount(40));
    ASSERT_EQ(0, okl_db_cmd_set_sendcount(34, 3));
    EXPECT_EQ(3, okl_db_cmd_get_sendcount(34));
    EXPECT_EQ(0, okl_db_cardnet_set_tcpport(30, 5000));
    EXPECT_EQ(-2, okl_db_cardnet_get_tcpport(30));
    const u8 ip[4] = {10, 0, 0, 1};
    EXPECT_EQ(0, okl_db_cardnet_set_ip(30, ip, 4));
    u8 out[4];
    // For a missing row the address getter answers -9, whereas the TCP port getter answers -2.
    // Callers should not test for one particular code across this table.
    EXPECT_EQ(-9, okl_db_cardnet_get_ip(30, out, 4));
}

TEST_F(StateDb, CardNetworkHexTexts)
{
    u8 buf[8];
    // The result is the number of bytes delivered, not a zero for success.
    ASSERT_EQ(4, okl_db_cardnet_get_ip(2, buf, 4));
    EXPECT_EQ(0, std::memcmp(buf, "\0\0\0\0", 4));
    ASSERT_EQ(4, okl_db_cardnet_get_mask(2, buf, 4));
    EXPECT_EQ(0, std::memcmp(buf, "\xFF\xFF\xFF\xFF", 4));
    const u8 zero_mac[6] = {0, 0, 0, 0, 0, 0};
    // All 24 default rows share the zero address, so the count is 24. Once slot 2 gets its own
    // address below, 23 are left.
    EXPECT_EQ(24, okl_db_cardnet_get_mac_record_number(zero_mac, 6));

    const u8 mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    ASSERT_EQ(0, okl_db_cardnet_set_mac(2, mac, 6));
    ASSERT_EQ(6, okl_db_cardnet_get_mac(2, buf, 6));
    EXPECT_EQ(0, std::memcmp(buf, mac, 6));
    // A buffer shorter than the stored address is filled as far as it goes and is no error; the
    // result tells how many bytes arrived.
    EXPECT_EQ(4, okl_db_cardnet_get_mac(2, buf, 4));
    EXPECT_EQ(1, okl_db_cardnet_get_mac_record_number(mac, 6));
    EXPECT_EQ(23, okl_db_cardnet_get_mac_record_number(zero_mac, 6));

    // Ten bytes store the first eight.
    const u8 ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(0, okl_db_cardnet_set_mac(4, ten, 10));
    u8 big[16];
    // The buffer has room for 16 bytes, yet 8 come back, so the limit was applied when the address
    // was stored.
    EXPECT_EQ(8, okl_db_cardnet_get_mac(4, big, 16));
    EXPECT_EQ(8, big[7]);
    EXPECT_EQ(-2, okl_db_cardnet_set_mac(4, nullptr, 6));
}

TEST_F(StateDb, SeamlessPortMapping)
{
    // Until a board port is set the mapping has no answer, and -1 is passed on from the default
    // row.
    EXPECT_EQ(-1, okl_db_cardsml_get_physical_port_id(5));
    EXPECT_EQ(-1, okl_db_cardsml_get_seamless_swchip_inport(5, 0));
    EXPECT_EQ(-1, okl_db_cardsml_get_seamless_swchip_inport(5, 1));
    ASSERT_EQ(0, okl_db_cardsml_set_board_port_id(5, 1));
    // The physical port is (slot - 1) * 2 + board port + 1, so slot 5 with board port 1 gives 4 *
    // 2 + 1 + 1 = 10.
    EXPECT_EQ(10, okl_db_cardsml_get_physical_port_id(5));
    // This setter takes a physical port and must find slot and board port itself: 7 is slot 4 with
    // board port 0, and 8 is slot 4 with board port 1.
    ASSERT_EQ(0, okl_db_cardsml_set_physical_freebuffer_id(7));
    EXPECT_EQ(0, okl_db_cardsml_get_board_freebuffer_id(4));
    ASSERT_EQ(0, okl_db_cardsml_set_physical_freebuffer_id(8));
    EXPECT_EQ(1, okl_db_cardsml_get_board_freebuffer_id(4));
    // Physical port 10 splits into slot 5 and index 1, which is where the next line finds the 3.
    // Index 2 is refused, as a card has two board ports.
    ASSERT_EQ(0, okl_db_cardsml_set_seamless_physical_swchip_inport(10, 3));
    EXPECT_EQ(3, okl_db_cardsml_get_seamless_swchip_inport(5, 1));
    EXPECT_EQ(-2, okl_db_cardsml_get_seamless_swchip_inport(5, 2));
    ASSERT_EQ(0, okl_db_cardsml_reset_record(5));
    EXPECT_EQ(-1, okl_db_cardsml_get_board_port_id(5));
}

TEST_F(StateDb, PipeRowsAndGroups)
{
    // The pipe table starts empty. Setting the delay creates the row with -1 in the other columns,
    // and just for the given pair of port and type.
    EXPECT_EQ(-2, okl_db_pipe_get_direction(5, 0));
    ASSERT_EQ(0, okl_db_pipe_set_output_delay(5, 0, 3));
    EXPECT_EQ(3, okl_db_pipe_get_output_delay(5, 0));
    EXPECT_EQ(-1, okl_db_pipe_get_direction(5, 0));
    EXPECT_EQ(-1, okl_db_pipe_get_power_status(5, 0));
    EXPECT_EQ(-2, okl_db_pipe_get_direction(5, 1)) << "audio row is its own key";

    // Setting the clipper status here serves to create the rows of ports 7, 9 and 11, which the
    // grouping below needs.
    for (int port : {7, 9, 11})
        ASSERT_EQ(0, okl_db_pipe_set_clipper_status(port, 0, 1));
    // The -1 is a gap: it is skipped but keeps its place. The index is the position in the list
    // plus one, so port 7 gets 1 and port 9 gets 3, not 2.
    const int32_t members[] = {7, -1, 9};
    ASSERT_EQ(0, okl_db_pipe_set_group(0, 3, members, 3));
    EXPECT_EQ(1, okl_db_pipe_get_group_index(7, 0));
    EXPECT_EQ(3, okl_db_pipe_get_group_index(9, 0));
    int32_t list[8];
    ASSERT_EQ(2, okl_db_pipe_get_all_ID_byGroupID(0, 3, list, 8));
    EXPECT_EQ(7, list[0]);
    EXPECT_EQ(9, list[1]);
    // Group 0: the ports in no group that can join one.
    ASSERT_EQ(1, okl_db_pipe_get_all_ID_byGroupID(0, 0, list, 8));
    EXPECT_EQ(11, list[0]);
    // Regrouping releases the old members; a port without a row gets its default row and
    // joins like the others.
    const int32_t next[] = {11, 13};
    ASSERT_EQ(0, okl_db_pipe_set_group(0, 3, next, 2));
    ASSERT_EQ(2, okl_db_pipe_get_all_ID_byGroupID(0, 3, list, 8));
    EXPECT_EQ(13, list[1]);
    EXPECT_EQ(2, okl_db_pipe_get_group_index(13, 0));
    EXPECT_EQ(-1, okl_db_pipe_get_direction(13, 0)) << "the default row";
    // Leaving the groups creates no row.
    const int32_t leave[] = {13, 15};
    // Port 13 has a row and drops to group 0, while port 15 has none and still reads -2. A caller
    // can thus tell a port in no group from one never configured.
    ASSERT_EQ(0, okl_db_pipe_set_group(0, 0, leave, 2));
    EXPECT_EQ(0, okl_db_pipe_get_group_id(13, 0));
    EXPECT_EQ(-2, okl_db_pipe_get_group_id(15, 0));
    // Group 0 releases just the ports listed in the call, so port 11 stays in group 3. Setting
    // group 3 earlier had released its former member 7, as the last check of the group shows.
    ASSERT_EQ(1, okl_db_pipe_get_all_ID_byGroupID(0, 3, list, 8));
    EXPECT_EQ(11, list[0]);
    EXPECT_EQ(0, okl_db_pipe_get_group_id(7, 0));
    // A list longer than the buffer stops at its capacity.
    for (int port = 20; port < 25; ++port)
        ASSERT_EQ(0, okl_db_pipe_set_clipper_status(port, 1, 1));
    // The result counts the entries written, not the matches: five ports match and 2 comes back. A
    // result equal to the capacity may mean that the list was cut.
    EXPECT_EQ(2, okl_db_pipe_get_all_ID_byClipper(1, 1, list, 2));
    EXPECT_EQ(5, okl_db_pipe_get_all_ID_byClipper(1, 1, list, 8));
}

TEST_F(StateDb, Connections)
{
    // A missing row reads -2, whereas an input of 0 is a stored value and reads back as 0.
    EXPECT_EQ(-2, okl_db_connect_get_input_port_id(0, 5));
    ASSERT_EQ(0, okl_db_connect_set_input_port_id(0, 5, 3));
    EXPECT_EQ(3, okl_db_connect_get_input_port_id(0, 5));
    EXPECT_EQ(-2, okl_db_connect_get_input_port_id(1, 5));
    ASSERT_EQ(0, okl_db_connect_set_input_port_id(0, 5, 0));
    EXPECT_EQ(0, okl_db_connect_get_input_port_id(0, 5));
    // An output cannot take its own port as input, and types other than 0 and 1 are refused; the
    // second call has valid ports and fails on type 2 alone.
    EXPECT_EQ(-2, okl_db_connect_set_input_port_id(0, 5, 5));
    EXPECT_EQ(-2, okl_db_connect_set_input_port_id(2, 5, 1));
    // Input 1 feeds outputs 6 and 8 for type 0 and output 10 for type 1. Output 5 holds input 0 by
    // now, so the counts are 2 and 1.
    ASSERT_EQ(0, okl_db_connect_set_input_port_id(0, 6, 1));
    ASSERT_EQ(0, okl_db_connect_set_input_port_id(0, 8, 1));
    ASSERT_EQ(0, okl_db_connect_set_input_port_id(1, 10, 1));
    int32_t outs[8];
    EXPECT_EQ(2, okl_db_connect_get_all_output_port_Id(0, 1, outs, 8));
    EXPECT_EQ(1, okl_db_connect_get_all_output_port_Id(1, 1, outs, 8));
}

TEST_F(StateDb, PortEdidCache)
{
    // Every byte holds its own position, so a shifted or partly copied block would show in the
    // comparison.
    u8 half[128];
    for (int i = 0; i < 128; ++i)
        half[i] = static_cast<u8>(i);
    u8 out[256];
    // This getter reports a missing row as -3 and keeps -2 for bad arguments, such as the 255-byte
    // buffer below.
    EXPECT_EQ(-3, okl_db_portedid_get_edid(3, out, 256));
    ASSERT_EQ(0, okl_db_portedid_set_edid(3, half, 128));
    // A block of 128 bytes still reads back as 256, with the second half filled with 0xFF. The
    // buffer must hold the full size even when half was stored.
    ASSERT_EQ(256, okl_db_portedid_get_edid(3, out, 256));
    EXPECT_EQ(0, std::memcmp(out, half, 128));
    for (int i = 128; i < 256; ++i)
        ASSERT_EQ(0xFF, out[i]);
    EXPECT_EQ(-2, okl_db_portedid_get_edid(3, out, 255));
    EXPECT_EQ(-2, okl_db_portedid_set_edid(3, half, 127));
    // A second write updates the row.
    half[0] = 0xAB;
    ASSERT_EQ(0, okl_db_portedid_set_edid(3, half, 128));
    ASSERT_EQ(256, okl_db_portedid_get_edid(3, out, 256));
    EXPECT_EQ(0xAB, out[0]);
    EXPECT_EQ(1, rows("tabportedid"));
    okl_db_portedid_delete_record(3);
    EXPECT_EQ(-3, okl_db_portedid_get_edid(3, out, 256));
}

TEST_F(StateDb, InputSignalScdcIsText)
{
    // Setter and getter both work with integers, so the column's text form stays hidden from
    // callers. 8195 differs from the default 8192, which proves that the write arrived.
    ASSERT_EQ(0, okl_db_insignal_set_scdc(3, 8195));
    EXPECT_EQ(8195, okl_db_insignal_get_scdc(3));
    ASSERT_EQ(0, okl_db_insignal_set_active_hor(3, 1920));
    EXPECT_EQ(1920, okl_db_insignal_get_active_hor(3));
}

TEST_F(StateDb, SignalRegistrationsAreBound)
{
    // A name may have 64 characters. One more is refused with -2 and leaves no row, and so are an
    // empty name and one that contains a path.
    EXPECT_EQ(-2, okl_db_signal_add_record(100, std::string(65, 'a').c_str(), "1"));
    EXPECT_EQ(0, okl_db_signal_have_record(100));
    EXPECT_EQ(0, okl_db_signal_add_record(100, std::string(64, 'a').c_str(), "1"));
    EXPECT_EQ(-2, okl_db_signal_add_record(101, "", "1"));
    EXPECT_EQ(-2, okl_db_signal_add_record(101, "../okl_hub", "7ff6"));

    // Texts are bound: quotes and statement text are stored as they are.
    const char *hostile = "x');delete from tabcard;--";
    ASSERT_EQ(0, okl_db_signal_add_record(200, hostile, "7ff6"));
    // The card table still has its 24 rows, so the statement text inside the name was stored and
    // not run.
    EXPECT_EQ(24, rows("tabcard"));
    // Adding the same pid again replaces its row: the count stays 1 and the mark becomes the new
    // one.
    ASSERT_EQ(0, okl_db_signal_add_record(200, "okl_panel", "3ef7"));
    EXPECT_EQ(1, okl_db_signal_have_record(200));
    char mark[40];
    ASSERT_EQ(0, okl_db_signal_get_record_object(200, mark));
    EXPECT_STREQ("3ef7", mark);
    EXPECT_EQ(-2, okl_db_signal_get_record_object(201, mark));
    EXPECT_EQ(-2, okl_db_signal_get_record_object(200, nullptr));

    // The callback has to be a plain function pointer, so its lambda cannot capture; the results
    // travel through the untyped pointer instead. The names expected are those of pids 100 and
    // 200.
    struct Seen {
        std::vector<std::string> names;
    } seen;
    ASSERT_EQ(0, okl_db_signal_get_record_all(
                     [](void *obj, int n, char **v, char **) {
                         EXPECT_EQ(3, n);
                         static_cast<Seen *>(obj)->names.push_back(v[1]);
                         return 0;
                     },
                     &seen));
    EXPECT_EQ(2u, seen.names.size());
    ASSERT_EQ(0, okl_db_signal_delete_record(200));
    EXPECT_EQ(1, okl_db_signal_get_record_number());
}

TEST_F(StateDb, AttributeTableReads)
{
    char name[64] = "untouched";
    // The buffer is preset so that a name that was not written can be told from one that was.
    ASSERT_EQ(0, okl_db_subfun_get_para_name(81, name));
    EXPECT_STREQ("Volume", name);
    EXPECT_EQ(81, okl_db_subfun_get_codeID(81));
    EXPECT_EQ(81, okl_db_subfun_get_enumID(81));
    EXPECT_EQ(4, okl_db_subfun_get_para_ability(81));
    EXPECT_EQ(1, okl_db_subfun_get_para_occupied_byte(81));
    EXPECT_EQ(127, okl_db_subfun_get_para_max(81));
    // A parameter without a row.
    std::strcpy(name, "untouched");
    // For an unknown parameter the name call returns 0 and leaves the buffer alone, while the
    // numeric getters answer -2. Callers must preset the buffer to notice a missing name.
    EXPECT_EQ(0, okl_db_subfun_get_para_name(200, name));
    EXPECT_STREQ("untouched", name);
    for (auto get : {okl_db_subfun_get_para_ability, okl_db_subfun_get_para_max, okl_db_subfun_get_para_min,
                     okl_db_subfun_get_para_def_value, okl_db_subfun_get_para_relevance})
        EXPECT_EQ(-2, get(200));
}

// The callback accepts exactly one column and a target that is not null; otherwise it returns -1.
// Mind the opposite conventions: okl_bdb_opt_query reports failure as 0, where the setters use 0
// for success.
TEST_F(StateDb, RowCallbacksRefuseOtherShapes)
{
    int32_t v = -2;
    char a[] = "1", b[] = "2";
    char *two[] = {a, b};
    EXPECT_EQ(-1, okl_serverdb_backcall_Query_integer(&v, 2, two, nullptr));
    EXPECT_EQ(-1, okl_serverdb_backcall_Query_integer(nullptr, 1, two, nullptr));
    EXPECT_EQ(0, okl_serverdb_backcall_Query_integer(&v, 1, two, nullptr));
    EXPECT_EQ(1, v);
    // A query that delivers two columns fails.
    EXPECT_EQ(0, okl_bdb_opt_query("select slot_id, type from tabcard where slot_id=1;",
                                   okl_serverdb_backcall_Query_integer, &v));
}

TEST_F(StateDb, WithoutAConnection)
{
    // TearDown closes a second time after this, so okl_dbtable_destroy has to accept being called
    // without a connection.
    okl_dbtable_destroy();
    int32_t buf[4];
    u8 bytes[256];
    char mark[40];
    // No connection gives -5, which keeps it apart from -2 for a missing row or a refused value.
    EXPECT_EQ(-5, okl_db_card_get_status(1));
    EXPECT_EQ(-5, okl_db_card_set_status(1, 2));
    EXPECT_EQ(-5, okl_db_pipe_set_direction(1, 0, 1));
    EXPECT_EQ(-5, okl_db_connect_get_input_port_id(0, 2));
    EXPECT_EQ(-5, okl_db_portedid_get_edid(1, bytes, 256));
    EXPECT_EQ(-5, okl_db_signal_add_record(1, "x", "1"));
    EXPECT_EQ(-5, okl_db_signal_get_record_object(1, mark));
    EXPECT_EQ(-5, okl_db_subfun_get_para_max(81));
    // The list calls answer 0 here instead of -5, so an empty list does not prove that the
    // database was read.
    EXPECT_EQ(0, okl_db_pipe_get_all_ID_byClipper(0, 1, buf, 4));
    EXPECT_EQ(0, okl_db_connect_get_all_output_port_Id(0, 1, buf, 4));
    // These return nothing to compare; the test just requires that they come back without a
    // connection.
    okl_db_card_clearTable();
    okl_dbtable_clearALL();
}

// This does not use the fixture, whose core open would create the tables. The application's open
// leaves the file empty, so the connection is valid while statements fail with -8, not the -5 of a
// missing connection.
TEST(StateDbFile, AnEmptyFileOpensButEveryStatementFails)
{
    xbartest::TempRoot root;
    okl_dbtable_initial(em_db_init_not_clear_table, 17);
    ASSERT_TRUE(okl_bdb_IsValid());
    EXPECT_EQ(-8, okl_db_card_get_status(1));
    EXPECT_EQ(-8, okl_db_card_set_status(1, 2));
    okl_dbtable_destroy();
}

// The one-statement read of a port gives what the single-column reads give, missing rows
// and values included.
TEST_F(StateDb, PortViewMatchesTheSingleReads)
{
    struct Setup {
        const char *name;
        std::function<void()> apply;
    };
    // The setups build on each other, since nothing is reset between them. By "card error", for
    // example, the pipe rows, the routes and the seamless port set before are still there, so the
    // order of the entries matters.
    const std::vector<Setup> setups = {
        {"defaults", [] {}},
        {"input card", [] {
             // Slot 2 carries ports 3 and 4, the two ports that are compared below.
             okl_db_card_set_status(2, 2);
             okl_db_card_set_direction(2, 0);
             okl_db_pipe_set_direction(3, 0, 0);
             okl_db_pipe_set_direction(4, 0, 0);
         }},
        {"routed output", [] {
             okl_db_card_set_status(2, 2);
             okl_db_card_set_direction(2, 1);
             okl_db_card_set_linkmode(2, 1);
             okl_db_pipe_set_direction(3, 0, 1);
             okl_db_pipe_set_direction(4, 1, 1);
             // Port 3 is routed for type 0 and port 4 for type 1. The two other combinations keep
             // no connection row, so the missing value is compared too.
             okl_db_connect_set_input_port_id(0, 3, 1);
             okl_db_connect_set_input_port_id(1, 4, 7);
         }},
        {"seamless", [] { okl_db_cardsml_set_board_port_id(2, 1); }},
        {"card error", [] { okl_db_card_set_status(2, 4); }},
    };
    for (const Setup &s : setups) {
        s.apply();
        for (int type : {0, 1})
            for (int port : {3, 4}) {
                OKL_DB_PORT_VIEW v;
                ASSERT_EQ(0, okl_db_port_view_get(type, port, &v)) << s.name;
                const std::string at = std::string(s.name) + " type " + std::to_string(type) + " port " +
                                       std::to_string(port);
                // Mind the argument order: the pipe getters take the port first, whereas the
                // connection getter and the port view take the type first. With small integers a
                // swap would still compile.
                EXPECT_EQ(okl_db_pipe_get_direction(port, type), v.direction) << at;
                EXPECT_EQ(okl_db_card_get_status(2), v.card_status) << at;
                EXPECT_EQ(okl_db_card_get_direction(2), v.card_direction) << at;
                EXPECT_EQ(okl_db_card_get_linkmode(2), v.card_linkmode) << at;
                EXPECT_EQ(okl_db_cardsml_get_board_port_id(2), v.seamless_board_port) << at;
                EXPECT_EQ(okl_db_connect_get_input_port_id(type, port), v.input) << at;
            }
    }
    OKL_DB_PORT_VIEW v;
    // Port 0 and a null target are refused with -2, and a closed database gives -5, the same codes
    // as for the single reads.
    EXPECT_EQ(-2, okl_db_port_view_get(0, 0, &v));
    EXPECT_EQ(-2, okl_db_port_view_get(0, 3, nullptr));
    okl_dbtable_destroy();
    EXPECT_EQ(-5, okl_db_port_view_get(0, 3, &v));
}

}  // namespace
