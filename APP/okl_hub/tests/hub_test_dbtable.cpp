// okl_hub.db and okl_echo_cmd.db through okl_hub's accessors: lazy rows, refusals,
// preset decoding, the busy queue and the factory name.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "hub_db_fixture.h"

namespace {
using hubtest::HubDb;

// The text getter returns the length of the text, 7 here, and refuses a buffer of 63 bytes where
// 64 is accepted. The last two checks tie the port number pair (0, 1) to the vid_outnum field by
// writing through one accessor and reading through the other.
TEST_F(HubDb, DeviceRowOfTheProvidedDatabase)
{
    char text[64] = {0};
    EXPECT_EQ(7, okl_nlvdb_device_get_model(0, text, sizeof text));
    EXPECT_STREQ("QJ-34QZ", text);
    EXPECT_EQ(115200, okl_nlvdb_device_get_uart_rate(0));
    EXPECT_EQ(-2, okl_nlvdb_device_get_model(0, text, 63));
    EXPECT_EQ(-2, okl_nlvdb_device_get_record(-1, em_field_nlv_device_type));
    EXPECT_EQ(-2, okl_nlvdb_device_get_record(7, em_field_nlv_device_type));
    EXPECT_EQ(0, okl_nlvdb_device_set_record(0, em_field_nlv_device_uart_rate, 9600));
    EXPECT_EQ(9600, okl_nlvdb_device_get_uart_rate(0));
    EXPECT_EQ(-2, okl_nlvdb_device_set_port_number(0, 2, 0, 1));
    EXPECT_EQ(0, okl_nlvdb_device_set_port_number(0, 0, 1, 17));
    EXPECT_EQ(17, okl_nlvdb_device_get_record(0, em_field_nlv_device_vid_outnum));
}

// Reading does not create the row: the first get returns -2, and only the set makes it. Refused
// values return the same -2, so a caller cannot tell a missing row from a bad argument by the code
// alone.
TEST_F(HubDb, CardRowIsCreatedByTheFirstWrite)
{
    EXPECT_EQ(-2, okl_nlvdb_card_get_direction(5));
    EXPECT_EQ(0, okl_nlvdb_card_set_direction(5, 1));
    EXPECT_EQ(1, okl_nlvdb_card_get_direction(5));
    EXPECT_EQ(0, okl_nlvdb_card_get_linkmode(5));  // the default row (5, -1, 0)
    EXPECT_EQ(-2, okl_nlvdb_card_set_direction(5, -2));
    EXPECT_EQ(-2, okl_nlvdb_card_set_linkmode(5, 2));
    EXPECT_EQ(-2, okl_nlvdb_card_get_direction(0));
}

struct PipeCase {
    int delay;
    int result;
};

TEST_F(HubDb, OutputDelayRange)
{
    // The range is 0 to 15 with both ends included; 16 and -1 are the nearest values outside it.
    const PipeCase cases[] = {{0, 0}, {15, 0}, {16, -2}, {-1, -2}};
    for (const PipeCase &c : cases) {
        EXPECT_EQ(c.result, okl_nlvdb_pipe_set_output_delay(3, 0, c.delay)) << c.delay;
        // Only an accepted delay is read back, since a refused one leaves the previous value in
        // the row.
        if (c.result == 0) {
            EXPECT_EQ(c.delay, okl_nlvdb_pipe_get_output_delay(3, 0));
        }
    }
    // The lazily created row carries the default direction -1.
    EXPECT_EQ(-1, okl_nlvdb_pipe_get_direction(3, 0));
    EXPECT_EQ(0, okl_nlvdb_pipe_set_direction(3, 0, 1));
    EXPECT_EQ(1, okl_nlvdb_pipe_get_direction(3, 0));
    EXPECT_EQ(-2, okl_nlvdb_pipe_set_direction(3, 0, 4));
    // This pipe has no row yet, so the read returns -2 until the write below creates one.
    EXPECT_EQ(-2, okl_nlvdb_pipe_get_forcesetting(9, 1));
    EXPECT_EQ(0, okl_nlvdb_pipe_set_forcesetting(9, 1, 1));
    EXPECT_EQ(1, okl_nlvdb_pipe_get_forcesetting(9, 1));
}

struct ConnectCase {
    int medium, output, input, result;
};

TEST_F(HubDb, ConnectionWritesAndRefusals)
{
    // Input 0 is accepted as a value to store, while output 0 is refused. The refused writes for
    // output 5 must leave no row behind, which the later read of (0, 5) confirms with -2.
    const ConnectCase cases[] = {
        {0, 17, 1, 0}, {1, 18, 0, 0}, {0, 5, 5, -2}, {0, 5, -1, -2}, {0, 0, 3, -2}, {2, 5, 3, -2},
    };
    for (const ConnectCase &c : cases)
        EXPECT_EQ(c.result, okl_nlvdb_connect_set_input_port_id(c.medium, c.output, c.input))
            << c.medium << " " << c.output << " " << c.input;
    EXPECT_EQ(1, okl_nlvdb_connect_get_input_port_id(0, 17));
    EXPECT_EQ(0, okl_nlvdb_connect_get_input_port_id(1, 18));
    EXPECT_EQ(-2, okl_nlvdb_connect_get_input_port_id(0, 5));
    // Outputs 17 and 19 now both take input 1 on medium 0. The result is not checked here; the
    // count of 2 below depends on it.
    okl_nlvdb_connect_set_input_port_id(0, 19, 1);
    s32 outs[4] = {0};
    EXPECT_EQ(2, okl_nlvdb_connect_get_all_output_port_Id(0, 1, outs, 4));
    // The capacity limits both what is stored and what is returned, so a result equal to the
    // capacity may mean that more outputs exist.
    EXPECT_EQ(1, okl_nlvdb_connect_get_all_output_port_Id(0, 1, outs, 1));
    EXPECT_EQ(0, okl_nlvdb_connect_delete_by_output_port_id(0, 19));
    EXPECT_EQ(-2, okl_nlvdb_connect_get_input_port_id(0, 19));
}

struct MacroCase {
    const char *vid;
    int capacity;
    int result;
    std::vector<s32> entries;
};

TEST_F(HubDb, PresetDecoding)
{
    // Each pair of hexadecimal digits is one signed byte: 03 is 3, FE is -2 and FF is -1. The
    // result is the number of entries stored, so a capacity of 2 cuts three pairs to two. A lone
    // digit holds no pair and gives -9.
    const MacroCase cases[] = {
        {"03FEFF", 8, 3, {3, -2, -1}},
        {"03FEFF", 2, 2, {3, -2}},
        {"0a1G", 8, 2, {10, -1}},  // a pair that is not hexadecimal reads as no value
        {"7", 8, -9, {}},
        {"", 8, -9, {}},
    };
    for (const MacroCase &c : cases) {
        // The text is stored by plain SQL so that malformed presets reach the decoder as they are.
        hubtest::sql_exec(root_, OKL_NLV_HUB_DB, std::string("update tabmacro set vid='") + c.vid + "' where tab_id=4;");
        // The fill of 99 is none of the expected entries, so one that was not written fails the
        // comparison.
        std::vector<s32> out(static_cast<size_t>(c.capacity), 99);
        EXPECT_EQ(c.result, okl_nlvdb_macro_get_video(4, out.data(), c.capacity)) << c.vid;
        for (size_t i = 0; i < c.entries.size(); ++i)
            EXPECT_EQ(c.entries[i], out[i]) << c.vid << " entry " << i;
    }
    EXPECT_EQ(0, okl_nlvdb_macro_is_used(4));
    EXPECT_EQ(-2, okl_nlvdb_macro_is_used(61));
    // A deleted row gives -1, which differs from the -2 for tab_id 61 above.
    hubtest::sql_exec(root_, OKL_NLV_HUB_DB, "delete from tabmacro where tab_id=7;");
    EXPECT_EQ(-1, okl_nlvdb_macro_is_used(7));
}

// The queue gives back the oldest command first, with the two numbers stored beside it, and each
// successful read removes its row. A read returns the text length, or 0 when nothing waits.
TEST_F(HubDb, BusyQueueOrderAndLimits)
{
    char buf[128] = {0};
    u32 pid = 0, tid = 0;
    EXPECT_EQ(0, okl_nlvdb_echocmd_get_normal(&pid, &tid, buf, sizeof buf));
    // The buffer size is checked even though the queue is empty. The 128 bytes needed are the
    // longest text, 127 characters, and its terminator.
    EXPECT_EQ(-2, okl_nlvdb_echocmd_get_normal(&pid, &tid, buf, 127));
    const std::string t127(127, 'a');
    EXPECT_EQ(0, okl_nlvdb_echocmd_set_normal(1, 2, t127.c_str(), 127));
    EXPECT_EQ(-2, okl_nlvdb_echocmd_set_normal(1, 2, (t127 + "b").c_str(), 128));
    EXPECT_EQ(0, okl_nlvdb_echocmd_set_normal(3, 4, "#module-info? 3\r", 16));
    // Two rows are waiting, so the refused text of 128 characters was not queued in a shortened
    // form.
    EXPECT_EQ(2, okl_nlvdb_echocmd_pending());
    EXPECT_EQ(127, okl_nlvdb_echocmd_get_normal(&pid, &tid, buf, sizeof buf));
    EXPECT_EQ(1u, pid);
    EXPECT_EQ(2u, tid);
    // Clearing the buffer removes the 127 letters of the first command, which could otherwise hide
    // a missing terminator after the shorter second one.
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(16, okl_nlvdb_echocmd_get_normal(&pid, &tid, buf, sizeof buf));
    EXPECT_STREQ("#module-info? 3\r", buf);
    EXPECT_EQ(3u, pid);
    EXPECT_EQ(0, okl_nlvdb_echocmd_pending());
}

TEST_F(HubDb, RowsLeftByAnEarlierRunAreStillDue)
{
    okl_nlvdb_echocmd_set_normal(5, 0, "#vid? 3\r", 8);
    // Closing and opening again stands for a restart: the row has to survive in the file, and the
    // pending count must be found from it.
    okl_nlvdb_echocmd_destroy();
    ASSERT_EQ(0, okl_nlvdb_echocmd_initial());
    EXPECT_EQ(1, okl_nlvdb_echocmd_pending());
    char buf[128] = {0};
    u32 pid = 0, tid = 0;
    EXPECT_EQ(8, okl_nlvdb_echocmd_get_normal(&pid, &tid, buf, sizeof buf));
}

TEST_F(HubDb, EdidTextsPopOldestFirst)
{
    // The rows are put in directly, and their insertion order is the order in which they must come
    // out.
    hubtest::sql_exec(root_, OKL_NLV_ECHO_DB, "insert into tabEDID(cmd_echo) values('EDID,1,A'),('EDID,2,B');");
    char buf[64] = {0};
    EXPECT_EQ(8, okl_nlvdb_echocmd_get_edid(buf, sizeof buf));
    EXPECT_STREQ("EDID,1,A", buf);
    EXPECT_EQ(8, okl_nlvdb_echocmd_get_edid(buf, sizeof buf));
    EXPECT_STREQ("EDID,2,B", buf);
    EXPECT_EQ(0, okl_nlvdb_echocmd_get_edid(buf, sizeof buf));
}

struct NameCase {
    const char *sn;  // nullptr: the serial number cannot be read
    const char *name;
};

TEST_F(HubDb, FactoryNameFromHostNameAndSerialNumber)
{
    hubtest::lay_out_db(root_, "/nandflash/database/matrix_oem_info.db");
    // The name is the host name, an underscore and the last four characters of the serial number:
    // 0123456789 gives okl_6789. A shorter serial number such as abc is used whole.
    const NameCase cases[] = {{"0123456789", "okl_6789"}, {"abc", "okl_abc"}, {"1234567890123456789", "okl_6789"}};
    for (const NameCase &c : cases) {
        hubtest::sql_exec(root_, OKL_NLV_HUB_DB, std::string("update tabdevice set sn='") + c.sn + "' where dev_id=0;");
        // No output buffer is passed; the name is stored in the device row, where the getter below
        // finds it.
        okl_nlvdb_device_factory_name(nullptr, 0);
        char name[64] = {0};
        okl_nlvdb_device_get_name(0, name, sizeof name);
        EXPECT_STREQ(c.name, name) << c.sn;
    }
    // A host name longer than ten characters is kept whole.
    hubtest::sql_exec(root_, "/nandflash/database/matrix_oem_info.db",
                      "update tabname set localhost='matrix-controller-a' where oem_id='1';");
    // The serial number is still the one of the last case, hence the ending 6789.
    okl_nlvdb_device_factory_name(nullptr, 0);
    char name[64] = {0};
    okl_nlvdb_device_get_name(0, name, sizeof name);
    EXPECT_STREQ("matrix-controller-a_6789", name);
}

// Nothing in this test opens a database, which is why it does not use the HubDb fixture. The
// accessors checked here return -5, except the output list: its result is a count, so a closed
// database looks like no outputs.
TEST(HubDbClosed, AccessorsOfAClosedDatabase)
{
    okltest::TempRoot root;
    EXPECT_EQ(-5, okl_nlvdb_card_get_direction(1));
    EXPECT_EQ(-5, okl_nlvdb_pipe_set_direction(1, 0, 1));
    EXPECT_EQ(-5, okl_nlvdb_connect_get_input_port_id(0, 17));
    EXPECT_EQ(-5, okl_nlvdb_echocmd_set_normal(1, 1, "#x\r", 3));
    s32 outs[2];
    EXPECT_EQ(0, okl_nlvdb_connect_get_all_output_port_Id(0, 1, outs, 2));
}

TEST(HubDbCorrupt, ACorruptFileIsNotOpenedAndNotTouched)
{
    okltest::TempRoot root;
    const std::string path = root.path(OKL_NLV_HUB_DB);
    {
        // The enclosing block closes the stream, so that all 4096 bytes are in the file before it
        // is opened as a database.
        std::ofstream out(path, std::ios::binary);
        out << std::string(4096, 'Z');
    }
    EXPECT_EQ(-2, okl_nelvordb_initial());
    EXPECT_EQ(-5, okl_nlvdb_card_set_direction(1, 0));
    // Equal bytes show that neither the failed open nor the refused write replaced the file with a
    // new database.
    EXPECT_EQ(std::string(4096, 'Z'), hubtest::read_text(path));
    okl_nelvordb_destroy();
}

}  // namespace
