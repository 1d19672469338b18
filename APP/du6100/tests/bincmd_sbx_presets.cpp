// Presets (store, recall, delete through okl_hub.db) and reset (acknowledgement, reboot
// flag, inner signal) through okl_seriald on the simulated RS-232 port.
#include <signal.h>
#include <sqlite3.h>

#include <atomic>

#include "bincmd_sbx_support.h"

using namespace bintest;

namespace {

// Builds a frame whose last byte defaults to 0x81, machine 1, so f(0x03, 0x81, 0x80) is 03 81 80
// 81; tests pass a fourth byte to address other machines.
auto f = [](int a, int b, int c, int d = 0x81) { return bytes({a, b, c, d}); };

// tabmacro row of one preset: "used|vid" ("" when unreadable).
std::string macro_row(int preset)
{
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(okltest::path("/nandflash/database/okl_hub.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT used, vid FROM tabmacro WHERE tab_id=?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(st, 1, preset);
            if (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char *vid = sqlite3_column_text(st, 1);
                // The text belongs to the statement, so it is copied into out before the finalize
                // below frees it. A NULL vid becomes an empty second half.
                out = std::to_string(sqlite3_column_int(st, 0)) + "|" + (vid ? reinterpret_cast<const char *>(vid) : "");
            }
        }
        sqlite3_finalize(st);
    }
    // Runs after a failed open too, because SQLite can hand back a handle that still has to be
    // closed.
    sqlite3_close(db);
    // An unreadable row gives "", in which find("0|") and find("1|") both yield npos, so the
    // checks against position 0 fail instead of passing by accident.
    return out;
}

std::atomic<int> g_signals{0};
// Only counts; the details of a signal are fetched later, in the test's own thread, by
// reboot_option.
void on_signal(int) { ++g_signals; }

}  // namespace

TEST_F(Bin, StoreChangeRecallDelete)
{
    const int in = sys().first_input();
    const int in2 = sys().second_input();
    const int out = sys().first_output();
    auto routed = [&] { return okl_xbar_get_video_switch_state(sys().handle(), static_cast<u32>(out)); };

    // ack sets bit 0x40 of the first byte and keeps the rest: input 1 to output 3 is sent as 01 81
    // 83 81 and answered 41 81 83 81.
    ASSERT_EQ(hex(ack(f(0x01, mark(in), mark(out)))), hex(sys().exchange(f(0x01, mark(in), mark(out)))));
    EXPECT_EQ(hex(f(0x43, 0x81, 0x80)), hex(sys().exchange(f(0x03, 0x81, 0x80)))) << "store preset 1";
    const std::string row = macro_row(1);
    char hexin[3];
    std::snprintf(hexin, sizeof(hexin), "%02X", in);
    ASSERT_EQ(0u, row.find("1|")) << row;
    // After the two characters "1|", vid holds two hex digits per output port, counted from 1:
    // output 3 starts at 2 + 2 * 2 = 6.
    EXPECT_EQ(hexin, row.substr(2 + 2 * (out - 1), 2)) << "the preset holds the route: " << row;

    // Moves the live route away from the stored one; otherwise the recall would have nothing to
    // change and would prove nothing.
    ASSERT_EQ(hex(ack(f(0x01, mark(in2), mark(out)))), hex(sys().exchange(f(0x01, mark(in2), mark(out)))));
    EXPECT_EQ(in2, routed());
    EXPECT_EQ(hex(f(0x44, 0x81, 0x80)), hex(sys().exchange(f(0x04, 0x81, 0x80)))) << "recall preset 1";
    EXPECT_EQ(in, routed()) << "the stored route is back";
    EXPECT_EQ(in, BinSystem::video_routes()[out - 1]);

    // The highest preset is 60, so mark(61) = 0xBD is the first number refused with code 2. Preset
    // 5 must still be unused here; a later test stores it.
    run_rows({
        {f(0x03, mark(61), 0x80), err(2), "store above P"},
        {f(0x04, mark(61), 0x80), err(2), "recall above P"},
        {f(0x03, 0xFF, 0x81), err(2), "delete 127"},
        {f(0x03, 0x80, 0x80), err(1), "store preset 0"},
        {f(0x03, 0x81, 0x82), err(1), "store, other code"},
        {f(0x04, 0x81, 0x81), err(1), "recall, other code"},
        {f(0x04, 0x85, 0x80), err(1), "recall of an unused preset"},
        {f(0x03, 0x82, 0x80, 0x82), "", "store for machine 2"},
    });
    EXPECT_EQ(0u, macro_row(2).find("0|")) << "a frame for machine 2 stored nothing";
    // An empty result means the probe was answered with nothing before it, so the store has
    // already been handled when the row is read. A timeout would return text starting with "?".
    EXPECT_EQ("", hex(sys().exchange(f(0x03, 0x83, 0x80, 0xC5)))) << "all machines: stored, not answered";
    EXPECT_EQ(0u, macro_row(3).find("1|")) << macro_row(3);

    EXPECT_EQ(hex(f(0x43, 0x83, 0x81)), hex(sys().exchange(f(0x03, 0x83, 0x81)))) << "delete preset 3";
    EXPECT_EQ(0u, macro_row(3).find("0|")) << macro_row(3);
}

TEST_F(Bin, DeleteWhileTheDatabaseStaysLockedIsRefused)
{
    EXPECT_EQ(hex(f(0x43, 0x84, 0x80)), hex(sys().exchange(f(0x03, 0x84, 0x80))));
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(okltest::path("/nandflash/database/okl_hub.db").c_str(), &db));
    // The exclusive transaction holds the lock until the ROLLBACK, so the server's writes fail
    // meanwhile. The expected refusal is 50 84 84 81: first the preset, 0x80 | 4, then the error
    // code, also 0x80 | 4.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
    // The used-flag write gives up after its retries: a refusal, not an acknowledgement.
    EXPECT_EQ(hex(err(4, 0x84)), hex(sys().exchange(f(0x03, 0x84, 0x81), 30s)));
    EXPECT_EQ(hex(err(4, 0x84)), hex(sys().exchange(f(0x03, 0x84, 0x80), 30s))) << "store while locked";
    // The lock has to go before macro_row opens its own connection, which could otherwise be shut
    // out and return "".
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(0u, macro_row(4).find("1|")) << "the preset is still stored";
    EXPECT_EQ(hex(f(0x43, 0x84, 0x81)), hex(sys().exchange(f(0x03, 0x84, 0x81))));
    EXPECT_EQ(0u, macro_row(4).find("0|"));
}

TEST_F(Bin, StoreThatWritesNoRoutingIsRefusedAndLeavesThePresetUnused)
{
    // Puts the row in a known unused state, whatever earlier tests left, so that "0|" below shows
    // the failed store did not mark it.
    EXPECT_EQ(hex(f(0x43, 0x86, 0x81)), hex(sys().exchange(f(0x03, 0x86, 0x81)))) << "delete preset 6";
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(okltest::path("/nandflash/database/okl_hub.db").c_str(), &db));
    // The trigger lives in the database file, so it also acts on the server's connection. It
    // aborts updates that set vid, while one that sets used alone still passes; that separates the
    // two writes.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db,
                                      "CREATE TRIGGER no_state BEFORE UPDATE OF vid ON tabmacro "
                                      "BEGIN SELECT RAISE(ABORT, 'held'); END;",
                                      nullptr, nullptr, nullptr));
    EXPECT_EQ(hex(err(4, 0x86)), hex(sys().exchange(f(0x03, 0x86, 0x80), 30s)));
    EXPECT_EQ(0u, macro_row(6).find("0|")) << "not marked used";
    // Left in place, the trigger would make the store below and later ones fail.
    sqlite3_exec(db, "DROP TRIGGER no_state", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(hex(f(0x43, 0x86, 0x80)), hex(sys().exchange(f(0x03, 0x86, 0x80))));
    EXPECT_EQ(0u, macro_row(6).find("1|"));
}

TEST_F(Bin, RecallRefusedWhenACardOfThePresetIsGone)
{
    const int in = sys().first_input();
    const int out = sys().first_output();
    ASSERT_EQ(hex(ack(f(0x01, mark(in), mark(out)))), hex(sys().exchange(f(0x01, mark(in), mark(out)))));
    ASSERT_EQ(hex(f(0x43, 0x85, 0x80)), hex(sys().exchange(f(0x03, 0x85, 0x80))));
    // Two ports share a card: ports 1 and 2 give slot 1, ports 3 and 4 give slot 2.
    const int slot = (out + 1) / 2;
    int status = -1;
    okltest::simctl({"remove", std::to_string(slot)}, &status);
    ASSERT_EQ(0, status);
    // The library notices the removal with a delay, and a negative direction is the sign that it
    // has. The card is not put back, and first_output() still names its port.
    ASSERT_TRUE(okltest::eventually(
        [&] { return okl_xbar_get_active_video_pipe_io(sys().handle(), static_cast<u32>(out)) < 0; }, 30s))
        << "the library still sees the card";
    // Taken after the removal, so a route lost with the card is not blamed on the recall.
    const std::vector<int> before = BinSystem::video_routes();
    EXPECT_EQ(hex(err(1)), hex(sys().exchange(f(0x04, 0x85, 0x80)))) << "recall of a preset that no longer fits";
    EXPECT_EQ(before, BinSystem::video_routes()) << "a refused recall switched";
}

TEST_F(Bin, ResetAcknowledgesSignalsAndLeavesTheFlag)
{
    OBJ_OKL_XBAR_HANDLE *h = sys().handle();
    ASSERT_EQ(0, okl_xbar_register_inner_signal(h, 0x1000, on_signal));
    const std::string flag = okltest::path("/tmp/okl_q7_reboot.flag");
    // A reboot request that reached this process: its option, or -1.
    auto reboot_option = [&](std::chrono::milliseconds t) {
        int option = -1;
        okltest::eventually(
            [&] {
                if (g_signals.load() == 0)
                    return false;
                // Takes one signal per poll, and before the fetch, so one arriving meanwhile stays
                // counted. A signal without bit 0x1000 leaves option at -1 and the wait goes on.
                --g_signals;
                OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
                if (okl_xbar_get_inner_signal_information(h, &sig) == 0 && (sig.sig_bit_map & 0x1000))
                    option = static_cast<int>(sig.src_parameter);
                return option >= 0;
            },
            t);
        return option;
    };
    struct Case {
        std::string in, out;
        bool resets;
        const char *what;
    } cases[] = {
        {f(0x00, 0x80, 0x80, 0x82), "", false, "machine 2: nothing"},
        {f(0x00, 0x80, 0x81), err(1), false, "an operand"},
        {f(0x00, 0x80, 0x80, 0xC5), "", true, "all machines, machine 5: no answer"},
        {f(0x00, 0x80, 0x80), f(0x40, 0x80, 0x80), true, "addressed"},
    };
    for (const Case &c : cases) {
        // Removes the previous case's flag, so a file found afterwards comes from this frame.
        unlink(flag.c_str());
        // After a reboot request the core reads no more events, so every event the
        // server's session sends waits out its send time: allow for that under load.
        EXPECT_EQ(hex(c.out), hex(sys().exchange(c.in, 40s))) << c.what;
        if (c.resets) {
            EXPECT_EQ("1\n", okltest::read_file(flag)) << c.what;
            EXPECT_EQ(1, reboot_option(10s)) << c.what;
            // The last case needs no fresh core, as no frame follows it; the core therefore ends
            // this test still in its state after a reboot request.
            if (&c == &cases[std::size(cases) - 1])
                break;
            ASSERT_TRUE(sys().restart_core());
            // The restart dropped the registration, while the library handle h stays open across
            // it and can be used again.
            ASSERT_EQ(0, okl_xbar_register_inner_signal(h, 0x1000, on_signal));
        } else {
            EXPECT_NE(0, access(flag.c_str(), F_OK)) << c.what;
            // Waits out the full 1.5 s, since the absence of a signal can only be shown by time
            // passing.
            EXPECT_EQ(-1, reboot_option(1500ms)) << c.what;
        }
    }
    okl_xbar_unregister_inner_signal(h, 0x1000);
}
