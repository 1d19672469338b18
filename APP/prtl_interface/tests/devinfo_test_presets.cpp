// Stored presets in okl_hub.db: count, state texts, used flag and list, with the texts a
// stored preset can hold (odd, garbled, too long) and the limits of a state.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devinfo_hub_db.h"
#include "okl_xbar_app_device_info.h"
#include "temp_root.h"

using devinfotest::Conn;
using namespace std::chrono_literals;

namespace {

// Each test gets a new database with 60 unused, empty rows in tabmacro, one for each preset. A
// state is saved as hex text in the column vid or aud, chosen by the letter v or a, and a separate
// used flag decides whether it can be read back. Writing a state does not set that flag, so a
// caller has to do both. The helpers go to the database directly, to check what the setters stored
// or to plant texts that they would not write.
class Presets : public ::testing::Test {
protected:
    void SetUp() override { devinfotest::build_hub_db(db_file()); }
    std::string db_file() const { return root_.path("/nandflash/database/okl_hub.db"); }
    // Reads the stored text without the code under test. The column name is pasted into the SQL,
    // so pass only a fixed name.
    std::string column(const char *col, int preset)
    {
        return Conn(db_file()).text(std::string("SELECT ") + col + " FROM tabmacro WHERE tab_id=" +
                                    std::to_string(preset));
    }
    // Sets the used flag as well, since an unused preset would give -2 before its text mattered.
    // The text is pasted between single quotes, so it must not contain one.
    void store_text(int preset, const char *col, const std::string &text, int used = 1)
    {
        Conn(db_file()).exec(std::string("UPDATE tabmacro SET used=") + std::to_string(used) + ", " + col + "='" +
                             text + "' WHERE tab_id=" + std::to_string(preset));
    }

    okltest::TempRoot root_;
};

TEST_F(Presets, CountIsTheNumberOfRows)
{
    EXPECT_EQ(60, okl_xbar_app_get_preset_max());
    Conn(db_file()).exec("DELETE FROM tabmacro WHERE tab_id > 40");
    // The count follows the rows in the table and is no fixed 60. An empty table and a missing
    // database both give 0, so a caller cannot tell them apart.
    EXPECT_EQ(40, okl_xbar_app_get_preset_max());
    Conn(db_file()).exec("DELETE FROM tabmacro");
    EXPECT_EQ(0, okl_xbar_app_get_preset_max());
    std::remove(db_file().c_str());
    EXPECT_EQ(0, okl_xbar_app_get_preset_max());
}

TEST_F(Presets, StateIsWrittenAsUpperCaseHexAndReadBack)
{
    const std::vector<u8> state = {0xFE, 0xFE, 0x03, 0x00, 0xFF, 0x0a};
    EXPECT_EQ(0, okl_xbar_app_set_preset_state(7, 'v', state.data(), static_cast<int>(state.size())));
    EXPECT_EQ("FEFE0300FF0A", column("vid", 7));
    EXPECT_EQ("", column("aud", 7)) << "the other layer is not touched";
    EXPECT_EQ(0, okl_xbar_app_set_preset_state(7, 'a', state.data(), 2));
    EXPECT_EQ("FEFE", column("aud", 7));

    u8 buf[16];
    EXPECT_EQ(-2, okl_xbar_app_get_preset_state(7, 'v', buf, sizeof(buf))) << "not used yet";
    // Any non-zero flag is meant to be stored as 1, as the 5 here shows.
    EXPECT_EQ(0, okl_xbar_app_set_preset_used(7, 5));
    EXPECT_EQ("1", column("used", 7));
    EXPECT_EQ(6, okl_xbar_app_get_preset_state(7, 'v', buf, sizeof(buf)));
    EXPECT_EQ(state, std::vector<u8>(buf, buf + 6));
    // A short buffer is not an error: the first 3 of the 6 bytes are returned.
    EXPECT_EQ(3, okl_xbar_app_get_preset_state(7, 'v', buf, 3)) << "at most buflen";
    EXPECT_EQ(2, okl_xbar_app_get_preset_state(7, 'a', buf, sizeof(buf)));
    EXPECT_EQ(0, okl_xbar_app_set_preset_used(7, 0));
    EXPECT_EQ("0", column("used", 7));
}

TEST_F(Presets, StoredTextsOfEveryShape)
{
    // Digits are taken in pairs: ZZ0GG1 splits into ZZ, 0G and G1 and gives FF, 0F and F1. The
    // last text holds ten bytes, of which the four that fit are read.
    struct Case {
        std::string text;
        int result;
        std::vector<u8> bytes;
    } cases[] = {
        {"", 0, {}},
        {"0", 0, {}},                      // odd: the last digit is ignored
        {"01FE0", 2, {0x01, 0xFE}},
        {"ZZ0GG1", 3, {0xFF, 0x0F, 0xF1}},  // a non-digit counts as F
        {"0102030405060708090A", 4, {1, 2, 3, 4}},  // longer than the buffer
    };
    for (const Case &k : cases) {
        store_text(9, "vid", k.text);
        // The filler shows that bytes past the returned count are left alone.
        std::vector<u8> buf(4, 0xAA);
        EXPECT_EQ(k.result, okl_xbar_app_get_preset_state(9, 'v', buf.data(), 4)) << k.text;
        for (size_t i = 0; i < k.bytes.size(); ++i)
            EXPECT_EQ(k.bytes[i], buf[i]) << k.text << " byte " << i;
        for (size_t i = k.bytes.size(); i < 4; ++i)
            EXPECT_EQ(0xAA, buf[i]) << k.text << " byte " << i << " untouched";
    }
    Conn(db_file()).exec("UPDATE tabmacro SET vid=NULL WHERE tab_id=9");
    u8 buf[4];
    EXPECT_EQ(0, okl_xbar_app_get_preset_state(9, 'v', buf, 4));
    Conn(db_file()).exec("UPDATE tabmacro SET used=NULL WHERE tab_id=9");
    // A used flag that is NULL or not a number is an error, -1, and not the -2 of an unused
    // preset. A missing row gives 0, the same as an empty state.
    EXPECT_EQ(-1, okl_xbar_app_get_preset_state(9, 'v', buf, 4));
    Conn(db_file()).exec("UPDATE tabmacro SET used='yes' WHERE tab_id=9");
    EXPECT_EQ(-1, okl_xbar_app_get_preset_state(9, 'v', buf, 4));
    Conn(db_file()).exec("DELETE FROM tabmacro WHERE tab_id=9");
    std::fill(buf, buf + 4, 0xAA);
    EXPECT_EQ(0, okl_xbar_app_get_preset_state(9, 'v', buf, 4));
    EXPECT_EQ(0xAA, buf[0]);
}

TEST_F(Presets, BadArgumentsWriteNothing)
{
    const u8 b[2] = {1, 2};
    u8 buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // The layer letter is case sensitive, so V is refused like x. The setter keeps a bad letter,
    // -2, apart from a bad preset or buffer, -1.
    for (char letter : {'x', 'V', '\0'}) {
        EXPECT_EQ(-2, okl_xbar_app_set_preset_state(1, letter, b, 2)) << letter;
        EXPECT_EQ(-2, okl_xbar_app_get_preset_state(1, letter, buf, 4)) << letter;
    }
    // 0 and 61 lie just outside the 60 rows. The setters report such a preset with -1, while the
    // getter gives 0 bytes.
    for (int preset : {0, 61, -1, 1000000}) {
        EXPECT_EQ(-1, okl_xbar_app_set_preset_state(preset, 'v', b, 2)) << preset;
        EXPECT_EQ(-1, okl_xbar_app_set_preset_used(preset, 1)) << preset;
        EXPECT_EQ(0, okl_xbar_app_get_preset_state(preset, 'v', buf, 4)) << preset;
    }
    // Marks preset 1 as used, so the zeros from the getter below come from the bad buffer and not
    // from the flag.
    store_text(1, "vid", "0102");
    EXPECT_EQ(-1, okl_xbar_app_set_preset_state(1, 'v', nullptr, 2));
    EXPECT_EQ(-1, okl_xbar_app_set_preset_state(1, 'v', b, -1));
    EXPECT_EQ(0, okl_xbar_app_get_preset_state(1, 'v', nullptr, 4));
    EXPECT_EQ(0, okl_xbar_app_get_preset_state(1, 'v', buf, 0));
    EXPECT_EQ(0xAA, buf[0]);
    EXPECT_EQ(0, okl_xbar_app_get_preset_used(nullptr, 4));
    EXPECT_EQ("0102", column("vid", 1));
    // Preset 1 is left out because store_text above marked it as used.
    EXPECT_EQ(0, Conn(db_file()).number("SELECT count(*) FROM tabmacro WHERE used=1 AND tab_id<>1"));
}

// A state whose text would pass 511 characters is refused and the stored one kept.
TEST_F(Presets, StateLongerThanTheTextLimitIsRefused)
{
    store_text(3, "vid", "0102");
    // Each byte takes two characters: 256 bytes need 512 and pass the limit, 255 need 510 and fit.
    std::vector<u8> state(256, 0x05);
    EXPECT_EQ(-1, okl_xbar_app_set_preset_state(3, 'v', state.data(), 256));
    EXPECT_EQ("0102", column("vid", 3));
    EXPECT_EQ(0, okl_xbar_app_set_preset_state(3, 'v', state.data(), 255));
    std::string expect;
    for (int i = 0; i < 255; ++i)
        expect += "05";
    EXPECT_EQ(expect, column("vid", 3));
    EXPECT_EQ(0, okl_xbar_app_set_preset_state(3, 'a', state.data(), 0));
    EXPECT_EQ("", column("aud", 3)) << "an empty state is a state";
}

TEST_F(Presets, WriteToAMissingRowFailsAndCreatesNone)
{
    Conn(db_file()).exec("DELETE FROM tabmacro WHERE tab_id=5");
    const u8 b[1] = {1};
    // The write must fail although an UPDATE that matches no row is no error in SQLite.
    EXPECT_EQ(-1, okl_xbar_app_set_preset_state(5, 'v', b, 1));
    EXPECT_EQ(-1, okl_xbar_app_set_preset_used(5, 1));
    EXPECT_EQ(0, Conn(db_file()).number("SELECT count(*) FROM tabmacro WHERE tab_id=5"));
}

// The writes are tried again while another connection holds the database.
TEST_F(Presets, WritesRetryWhileTheDatabaseIsHeld)
{
    Conn other(db_file());
    // The lock covers the whole database file, so a change to tabdevice also holds up the write to
    // tabmacro.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE; UPDATE tabdevice SET busy_stat=1;"));
    std::thread release([&] {
        std::this_thread::sleep_for(1200ms);
        other.exec("COMMIT");
    });
    EXPECT_EQ(0, okl_xbar_app_set_preset_used(12, 1)) << "held longer than one busy wait";
    release.join();
    EXPECT_EQ("1", column("used", 12));
}

TEST_F(Presets, UsedListInTheDatabaseOrder)
{
    // Marked out of order on purpose; the list must come back as 1, 4, 33, 60.
    for (int p : {4, 1, 60, 33})
        ASSERT_EQ(0, okl_xbar_app_set_preset_used(p, 1));
    // Preset numbers are returned as signed bytes, which is enough for 60 but ends at 127.
    s8 list[68];
    ASSERT_EQ(4, okl_xbar_app_get_preset_used(list, 68));
    EXPECT_EQ((std::vector<s8>{1, 4, 33, 60}), std::vector<s8>(list, list + 4));
    // The result is the number of entries written and not the number of used presets: 2 here,
    // though 4 are in use.
    EXPECT_EQ(2, okl_xbar_app_get_preset_used(list, 2));
    for (int p = 1; p <= 60; ++p)
        ASSERT_EQ(0, okl_xbar_app_set_preset_used(p, 1));
    EXPECT_EQ(60, okl_xbar_app_get_preset_used(list, 68));
    std::remove(db_file().c_str());
    EXPECT_EQ(0, okl_xbar_app_get_preset_used(list, 68));
}

}  // namespace
