// The menu's units: key analysis, the port entry, row composition, LED sets and the
// self-test, texts of the switch entry, EDID results, the network and version forms, the
// reset page, the lock file and the reactions to inner signals.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "okl_menu_irq.h"
#include "okl_menu_leds.h"
#include "okl_menu_rows.h"
#include "okl_test_support.h"
#include "panel_test_menu_support.h"

namespace {

using namespace paneltest;

// ---- key analysis -------------------------------------------------------------------

struct KeyStep {
    // Key code to report; OKL_KEY_NULL stands for a report with no key down.
    int key;
    bool locked;
    // What okl_ana_key returns: 0 for a press to handle, 1 for a report to ignore, 2 for a lock
    // toggle. In the rows below, press is 0 whenever this is not 0.
    int result;
    int press;
};

TEST(KeyAnalysis, RepeatsReleasesAndTheLock)
{
    // The steps form one sequence, since each result depends on the key before it. A repeated
    // digit alternates between handled and ignored. LOCK toggles only on a second report directly
    // after the first: a release between them, or another key ignored under the lock, makes the
    // next LOCK a plain press again.
    const KeyStep steps[] = {
        {3, false, 0, OKL_PRESS_DIGIT},  // a digit starts
        {3, false, 1, 0},                // the same digit without a release: ignored
        {3, false, 0, OKL_PRESS_DIGIT},  // handled again
        {OKL_KEY_NULL, false, 1, 0},
        {OKL_KEY_MENU, false, 0, OKL_PRESS_MENU},
        {OKL_KEY_MENU, false, 1, 0},
        {OKL_KEY_LEFT, false, 0, OKL_PRESS_LEFT},
        {OKL_KEY_RIGHT, false, 0, OKL_PRESS_RIGHT},
        {OKL_KEY_TAKE, false, 0, OKL_PRESS_TAKE},
        {OKL_KEY_BREAK, false, 0, OKL_PRESS_BREAK},
        {OKL_KEY_DEFAULT, false, 0, OKL_PRESS_DEFAULT},
        {OKL_KEY_LOCK, false, 0, OKL_PRESS_LOCK},  // a single LOCK reaches the page as a press
        {OKL_KEY_LOCK, false, 2, 0},               // the held LOCK's second report toggles
        {OKL_KEY_LOCK, false, 0, OKL_PRESS_LOCK},
        {OKL_KEY_NULL, false, 1, 0},
        {OKL_KEY_LOCK, false, 0, OKL_PRESS_LOCK},  // a release between: no toggle
        {5, true, 1, 0},                           // locked: all but LOCK ignored
        {OKL_KEY_MENU, true, 1, 0},
        {OKL_KEY_LOCK, true, 0, OKL_PRESS_LOCK},
        {OKL_KEY_LOCK, true, 2, 0},
    };
    // Forgets the last key of an earlier test, which could otherwise turn the first digit into a
    // repeat.
    okl_button_clear();
    int i = 0;
    for (const KeyStep &s : steps) {
        SCOPED_TRACE(i++);
        g_okl_lock = s.locked;
        // The report is a bit map, so key 3 is passed as 8. The null key has no bit and becomes an
        // empty map.
        okl_getkey(s.key == OKL_KEY_NULL ? 0u : 1u << s.key);
        okl_clear_keyevent(OKL_KB_EVENT_KEY);
        // The event bit is already cleared here, so the analysis has to work from the stored key
        // and not from the event.
        EXPECT_EQ(s.result, okl_ana_key());
        EXPECT_EQ(s.press, g_okl_button.press);
    }
    // The lock is a global that outlives the test, and left set it would make later key tests
    // ignore their keys.
    g_okl_lock = false;
}

// ---- port entry ---------------------------------------------------------------------

struct EntryCase {
    const char *name;
    std::vector<int> keys;
    // 0 while an output is typed, 1 while an input is typed. Port 0 means "no input" in the second
    // case and is not accepted in the first.
    u8 sel_step;
    // Expected values after the last key. While one digit is in, cfg holds that digit; two digits
    // combine as tens and units, so 2 then 0 gives 20. The window start is written only for an
    // accepted output, and 99 means untouched.
    u8 state, cfg, start;
};

TEST(PortEntry, Table)
{
    const std::vector<int> outs_18_34 = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
    const EntryCase cases[] = {
        {"output 20 of 18..34", {2, 0}, 0, OKL_ENTRY_ACCEPTED, 20, 0},
        {"output 30 moves the window", {3, 0}, 0, OKL_ENTRY_ACCEPTED, 30, 7},
        {"output 0 0: the second key ignored", {0, 0}, 0, OKL_ENTRY_ONE_DIGIT, 0, 99},
        {"output 3 5: not in the list", {3, 5}, 0, OKL_ENTRY_INVALID, 0, 99},
        {"output 2 RIGHT: port 2 not in the list", {2, OKL_KEY_RIGHT}, 0, OKL_ENTRY_INVALID, 0, 99},
        {"output 0 RIGHT ignored", {0, OKL_KEY_RIGHT}, 0, OKL_ENTRY_ONE_DIGIT, 0, 99},
        {"input 0 RIGHT: no input", {0, OKL_KEY_RIGHT}, 1, OKL_ENTRY_ACCEPTED, 0, 99},
        {"input 0 0: no input", {0, 0}, 1, OKL_ENTRY_ACCEPTED, 0, 99},
        {"input 2 5 RIGHT", {2, 5, OKL_KEY_RIGHT}, 1, OKL_ENTRY_ACCEPTED, 25, 99},
        {"RIGHT first changes nothing", {OKL_KEY_RIGHT}, 1, OKL_ENTRY_WAIT, 0, 99},
        {"other keys change nothing", {OKL_KEY_MENU, OKL_KEY_TAKE, 4}, 1, OKL_ENTRY_ONE_DIGIT, 4, 99},
        {"accepted stays accepted", {2, 2, 3}, 0, OKL_ENTRY_ACCEPTED, 22, 0},
    };
    // Only the first 17 entries are ports. The others get the empty mark, so a search of the list
    // meets no leftover stack bytes.
    u8 list[OKL_PORT_LIST_LEN];
    std::memset(list, OKL_PORT_EMPTY, sizeof(list));
    for (size_t i = 0; i < outs_18_34.size(); ++i)
        list[i] = static_cast<u8>(outs_18_34[i]);
    for (const EntryCase &c : cases) {
        SCOPED_TRACE(c.name);
        // 99 cannot be a window start in a list of 17, so any write to it shows. Output 30 sits at
        // index 12 and moves the start to 7, while output 20 at index 2 leaves the window at 0.
        u8 state = OKL_ENTRY_WAIT, cfg = 0, start = 99;
        // The entry keeps no memory of its own between these calls: state, start and cfg go in and
        // out through the pointers, so they must survive from key to key.
        for (int k : c.keys)
            okl_analy_keypress(static_cast<u8>(k), &state, &start, static_cast<u8>(outs_18_34.size()), list, &cfg,
                               c.sel_step);
        EXPECT_EQ(c.state, state);
        EXPECT_EQ(c.cfg, cfg);
        EXPECT_EQ(c.start, start);
    }
}

// ---- rows ---------------------------------------------------------------------------

TEST(Rows, StatusRowsCellsAndBlanks)
{
    // The pairs are output and routed input: 5 takes input 3, 6 has none, 7 takes 40 and 8 takes
    // 12.
    set_lists({1, 2, 3}, {5, 6, 7, 8}, {{5, 3}, {6, 0}, {7, 40}, {8, 12}});
    u8 out[OKL_ROW_BUF], in[OKL_ROW_BUF];
    okl_menu_text_defaults();
    okl_menu_print_sw_outin(1, 0, g_okl_outlist, g_okl_out_max, g_okl_portbuf, out, in);
    // Cells at 6, 9, 12, 15; input 0 and an input above the port count are blank.
    EXPECT_EQ(row_at(0, "VOSW: 05 06 07 08"), std::string(reinterpret_cast<char *>(out), 40));
    // Blank cells keep their width, so input 12 stays in column 15 below its output 08 and does
    // not move left.
    EXPECT_EQ(row_at(0, "VISW: 03       12"), std::string(reinterpret_cast<char *>(in), 40));
    okl_menu_print_sw_outin(2, 0, g_okl_outlist, g_okl_out_max, g_okl_portbuf, out, in);
    EXPECT_EQ(0, std::memcmp(out, "AOSW: ", 6));
    EXPECT_EQ(0, std::memcmp(in, "AISW: ", 6));
    // A port that is not an output ends the row.
    g_okl_portbuf[6].port_io = em_matrix_in;
    // Ports count from 1 and the buffer from 0, so entry 6 is port 7. The row stops there, and
    // output 08 behind it disappears as well although it is still an output.
    okl_menu_print_sw_outin(1, 0, g_okl_outlist, g_okl_out_max, g_okl_portbuf, out, in);
    EXPECT_EQ(row_at(0, "VOSW: 05 06"), std::string(reinterpret_cast<char *>(out), 40));
}

TEST(Rows, WindowOfSeventeenOutputs)
{
    std::vector<int> outs;
    for (int p = 18; p <= 34; ++p)
        outs.push_back(p);
    set_lists({1}, outs);
    okl_menu_text_defaults();
    u8 out[OKL_ROW_BUF], in[OKL_ROW_BUF];
    // After the six-character label a row has room for 11 cells of three columns. Start 6
    // therefore shows list entries 6 to 16, which are ports 24 to 34.
    okl_menu_print_sw_outin(1, 6, g_okl_outlist, g_okl_out_max, g_okl_portbuf, out, in);
    EXPECT_EQ(row_at(0, "VOSW: 24 25 26 27 28 29 30 31 32 33 34"), std::string(reinterpret_cast<char *>(out), 40));
    // A window past the end: blank cells.
    okl_menu_print_sw_outin(1, 10, g_okl_outlist, g_okl_out_max, g_okl_portbuf, out, in);
    EXPECT_EQ(row_at(0, "VOSW: 28 29 30 31 32 33 34"), std::string(reinterpret_cast<char *>(out), 40));
    // Scrolling moves by 8 and stops at the last full window, the count minus 11: 17 - 11 = 6
    // cannot go further, and with 30 ports 16 goes to 19, not 24. Lists that fit in one window
    // stay at 0, and to the left the limit is 0.
    EXPECT_EQ(6, okl_menu_scroll_right(6, 17));
    EXPECT_EQ(0, okl_menu_scroll_left(6));
    EXPECT_EQ(8, okl_menu_scroll_right(0, 30));
    EXPECT_EQ(16, okl_menu_scroll_right(8, 30));
    EXPECT_EQ(19, okl_menu_scroll_right(16, 30));
    EXPECT_EQ(0, okl_menu_scroll_right(0, 10));
    EXPECT_EQ(1, okl_menu_scroll_left(9));
    // The window that shows a switched output at its left.
    EXPECT_EQ(2, okl_menu_ctl_get_startport(g_okl_outlist, g_okl_out_max, 20));
    // Output 30 is at index 12, but the start is held at 6 so that the window stays full. A port
    // that is not in the list gives the same last window, and a list of 10 needs no scrolling at
    // all.
    EXPECT_EQ(6, okl_menu_ctl_get_startport(g_okl_outlist, g_okl_out_max, 30));
    EXPECT_EQ(6, okl_menu_ctl_get_startport(g_okl_outlist, g_okl_out_max, 99));
    EXPECT_EQ(0, okl_menu_ctl_get_startport(g_okl_outlist, 10, 20));
}

TEST(Rows, ListAndSwitchAllRows)
{
    okl_menu_text_defaults();
    set_lists({1, 2, 3, 4, 5}, {9, 10});
    u8 out[OKL_ROW_BUF], in[OKL_ROW_BUF];
    okl_menu_print_io_outin(1, 0, g_okl_outlist, g_okl_out_max, g_okl_inlist, g_okl_in_max, 5, out, in);
    EXPECT_EQ(row_at(0, "VOUT: 09 10"), std::string(reinterpret_cast<char *>(out), 40));
    EXPECT_EQ(row_at(0, "VIN : 01 02 03 04 05"), std::string(reinterpret_cast<char *>(in), 40));
    // The start index applies to both lists, so 1 drops output 09 and input 01 together.
    okl_menu_print_io_outin(2, 1, g_okl_outlist, g_okl_out_max, g_okl_inlist, g_okl_in_max, 5, out, in);
    EXPECT_EQ(row_at(0, "AOUT: 10"), std::string(reinterpret_cast<char *>(out), 40));
    EXPECT_EQ(row_at(0, "AIN : 02 03 04 05"), std::string(reinterpret_cast<char *>(in), 40));
    okl_menu_print_str_for_switch_all(1, 2, g_okl_inlist, g_okl_in_max, out);
    EXPECT_EQ(row_at(0, "ILIST:03 04 05"), std::string(reinterpret_cast<char *>(out), 40));
    u8 cell[OKL_ROW_BUF];
    // The fill shows which characters a cell really writes: each one covers three columns, two
    // digits and a blank. At column 38 the third would fall outside the row, so the whole cell is
    // refused and the x stays.
    std::memset(cell, 'x', sizeof(cell));
    lid_menu_print(cell, OKL_CELL_PORT, 0, 5);
    lid_menu_print(cell, OKL_CELL_PORT, 3, 12);
    lid_menu_print(cell, OKL_CELL_BLANK, 6, 12);
    lid_menu_print(cell, OKL_CELL_PORT, 38, 12);  // would pass column 39: refused
    EXPECT_EQ("05 12    ", std::string(reinterpret_cast<char *>(cell), 9));
    EXPECT_EQ('x', cell[38]);
}

TEST(Rows, PlaceholdersStayInsideTheRow)
{
    u8 row[OKL_ROW_BUF];
    // Copies 41 bytes, the 40 columns and the closing zero byte.
    std::memcpy(row, row_at(8, "Slot XX Has a Card Insert").c_str(), 41);
    okl_menu_put_xx(row, 7);
    EXPECT_EQ(row_at(8, "Slot 07 Has a Card Insert"), std::string(reinterpret_cast<char *>(row), 40));
    std::memcpy(row, row_at(38, "xX").c_str(), 41);
    // Only two characters are available, so 123 is shown by its last two digits. The placeholder
    // is matched in either letter case, here in the last two columns.
    okl_menu_put_xx(row, 123);
    EXPECT_EQ(row_at(38, "23"), std::string(reinterpret_cast<char *>(row), 40));
    std::memcpy(row, row_at(0, "no placeholder").c_str(), 41);
    okl_menu_put_xx(row, 5);
    EXPECT_EQ(row_at(0, "no placeholder"), std::string(reinterpret_cast<char *>(row), 40));
    // Five columns are left from 35 on, so the text is cut after 01234 even though the given
    // length is 40.
    okl_menu_put_text(row, 35, "0123456789", 40);
    EXPECT_EQ("01234", std::string(reinterpret_cast<char *>(row) + 35, 5));
    // Column 40 is just past the row, so clearing from there is refused with 1.
    EXPECT_EQ(1, okl_menu_clear_lcd(40, row));
}

// ---- outside-tool text -----------------------------------------------------------------

TEST(ToolText, AddressPadding)
{
    // Each part between dots is padded to three digits, an empty part becomes 000, and a trailing
    // newline is kept. Text without a dot passes unchanged, which protects hardware addresses that
    // share this helper. Five padded parts would need 19 characters, so the result ends after 17.
    const std::pair<const char *, const char *> cases[] = {
        {"192.168.1.10\n", "192.168.001.010\n"},
        {"10.0.0.1", "010.000.000.001"},
        {"00:1A:2B:3C:4D:60", "00:1A:2B:3C:4D:60"},
        {"", ""},
        {"1.2.3.4.5", "001.002.003.004.0"},       // more dots than an address: cut at the field
        {"1234567890123456", "1234567890123456"},  // no dot
        {"1..2", "001.000.002"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        char field[OKL_ETH_FIELD] = {0};
        // One byte less than the field is copied into a zeroed buffer, so a long input still ends
        // in a zero byte.
        std::strncpy(field, c.first, sizeof(field) - 1);
        AddIP_GATE_MASK_0(field);
        EXPECT_STREQ(c.second, field);
    }
    char full[OKL_ETH_FIELD];
    std::memset(full, '7', sizeof(full));  // no terminator at all
    // With no zero byte in the input, the helper must stop at the end of the field and place the
    // terminator in its last byte.
    AddIP_GATE_MASK_0(full);
    EXPECT_EQ(OKL_ETH_FIELD - 1, static_cast<int>(std::strlen(full)));
}

TEST(ToolText, VersionForm)
{
    // The parts are padded to two, two and four digits, and missing or non-numeric parts count as
    // 0. The result is cut at ten characters: 123.45.67890 loses its last two digits, and a first
    // part of eleven nines is held to nine, which leaves room for just one dot.
    const std::pair<const char *, const char *> cases[] = {
        {"1.2.3\n", "01.02.0003"}, {"1.0.6", "01.00.0006"}, {"", "00.00.0000"},
        {"1.2", "01.02.0000"},     {"a.b.c", "00.00.0000"}, {"123.45.67890", "123.45.678"},
        {"99999999999.1.1", "999999999."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        char out[OKL_VERSION_FIELD];
        // The fill leaves no zero byte in the buffer, so the comparison works only if the function
        // terminates its own output.
        std::memset(out, 'z', sizeof(out));
        okl_version_add_0(c.first, out);
        EXPECT_STREQ(c.second, out);
    }
}

// ---- pages on the fake key board ------------------------------------------------------

class Menu : public MenuUnit {};

TEST_F(Menu, LedSetsOfThePages)
{
    // The screen flag and the lock are set as globals, while take is passed as an argument. LED
    // numbers follow the key codes, with 14 for TAKE, 15 for MENU and 16 for LOCK.
    struct LedCase {
        int page;
        bool lcd, locked, take;
        std::vector<int> lit;
    };
    // On the home and lock pages LED 31 follows the screen flag, but the hot-plug page lights it
    // even with the flag off. A set lock replaces the page's own set by 16 and 31. On the reset
    // page 1 and 2 are lit only until a choice waits for TAKE.
    const LedCase cases[] = {
        {menu_vid_display, true, false, false, {10, 11, 15, 31}},
        {menu_vid_display, false, false, false, {10, 11, 15}},
        {menu_spc, true, false, false, {10, 11, 15, 31}},
        {menu_hot_plug, false, false, false, {10, 11, 15, 31}},
        {menu_hot_plug, true, true, false, {16, 31}},
        {menu_vid_switch, true, false, false, {10, 11, 15, 31}},
        {menu_shortcut, true, false, false, {1, 7, 15, 31}},
        {menu_switch_all, true, false, false, {1, 2, 10, 15, 31}},
        {menu_switch_vid_all, true, false, true, {10, 11, 15, 31}},
        {menu_eth_select, true, false, false, {1, 2, 15, 31}},
        {menu_eth_display, true, false, false, {1, 2, 3, 4, 10, 15, 31}},
        {menu_eth_mask, true, false, false, {10, 15, 31}},
        {menu_reset, true, false, true, {10, 15, 31}},
        {menu_reset, true, false, false, {1, 2, 15, 31}},
        {menu_update, true, false, false, {16, 31}},
        {menu_lock, true, true, false, {16, 31}},
        {menu_lock, false, true, false, {16}},
    };
    for (const LedCase &c : cases) {
        SCOPED_TRACE(c.page);
        g_okl_lcd = c.lcd;
        g_okl_lock = c.locked;
        okl_bdl_menu_showleds(c.page, c.take);
        drain(30);
        // The model keeps the last lit map it received, so this compares the final state and not
        // the number of frames.
        EXPECT_EQ(c.lit, KbModel::items(kb.lit));
    }
    g_okl_lock = false;
}

TEST_F(Menu, TakeBlinksOnlyWhileAsked)
{
    okl_bdl_menu_showleds(menu_reset, true);
    drain(30);
    // TAKE is not part of the lit set while it waits; it appears only in the blink map.
    EXPECT_EQ(std::vector<int>{14}, KbModel::items(kb.blink));
    const size_t frames = kb.frames.size();
    okl_bdl_menu_showleds(menu_reset, true);  // already blinking: no second blink frame
    drain(30);
    // The one new frame is the lit map, which is sent again on each call. The blink map goes out
    // only when the blinking changes.
    EXPECT_EQ(frames + 1, kb.frames.size());
    okl_bdl_menu_showleds(menu_reset, false);
    drain(30);
    EXPECT_EQ(0u, kb.blink);
    EXPECT_FALSE(okl_menu_take_blinking());
    okl_bdl_menu_showleds(menu_switch_aud_all, true);
    okl_bdl_menu_showleds(menu_vid_display, false);  // other pages switch blinking off first
    drain(30);
    EXPECT_EQ(0u, kb.blink);
}

TEST_F(Menu, SelfTestPattern)
{
    // The order of the test is its own and not numeric: 10 comes before 0, and 12 and 13 come
    // last.
    const int seq[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11, 14, 15, 16, 12, 13};
    // Steps 0 to 16 light one key LED each along with 31, and step 17 leaves 31 alone. Step 18 is
    // past the end, and the return of 1 tells the caller to stop.
    for (int step = 0; step < 18; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(0, okl_menuselfcheck_leds(step));
        drain(30);
        std::vector<int> want{31};
        if (step < 17)
            want.insert(want.begin(), seq[step]);
        // items() lists the bits in rising order, so the expected list has to be sorted before the
        // two can be compared.
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, KbModel::items(kb.lit));
    }
    EXPECT_EQ(1, okl_menuselfcheck_leds(18));
}

TEST_F(Menu, HomePageAndTheNoPortTexts)
{
    // Output 21 is the fourth in the list, so its input 12 stands in the fourth cell. Outputs
    // without a route stay blank.
    set_lists(kInputs, kOutputs, {{17, 3}, {21, 12}});
    show(menu_vid_display);
    EXPECT_EQ(row_at(0, "VOSW: 17 18 19 21 22 23 24 27 28 29 30"), row(0));
    EXPECT_EQ(row_at(0, "VISW: 03       12"), row(1));
    set_lists(kInputs, {});
    show(menu_vid_display);
    EXPECT_EQ(row_at(1, "There Is NO OUTPUT CARD In This MATRIX"), row(0));
    // With one kind of card missing the message names that kind; with both lists empty a general
    // text and a second row replace it.
    set_lists({}, kOutputs);
    show(menu_vid_display);
    EXPECT_EQ(row_at(1, "There Is NO INPUT CARD In This MATRIX"), row(0));
    set_lists({}, {});
    show(menu_vid_display);
    EXPECT_EQ(row_at(4, "There Is NO CARDS In This MATRIX"), row(0));
    EXPECT_EQ(row_at(8, "PLEASE CHECK YOUR MATRIX"), row(1));
    show(menu_aud_display);
    EXPECT_EQ(row_at(1, "There Is NO Audio Output In This MATRIX"), row(0));
}

TEST_F(Menu, SwitchEntryTextsAndCursor)
{
    show(menu_vid_display);
    // A digit on the home page opens the entry and already counts as the first digit of the
    // output.
    press(1);
    EXPECT_EQ(menu_vid_switch, g_okl_menu);
    EXPECT_EQ("      OUT1_ ", row(1).substr(27, 12));
    EXPECT_EQ('\0', row(1)[39]) << "the entry text ends in a zero byte";
    EXPECT_EQ(std::string(13, ' '), row(0).substr(27));
    // The entry starts in column 27, so OUT takes 33 to 35, the typed 1 stands in 36 and the
    // cursor on the open digit in 37. In the input part that follows, the second digit is in
    // column 30.
    EXPECT_EQ(37, kb.cursor_col);
    press(7);
    EXPECT_EQ("IN__=>OUT17 ", row(1).substr(27, 12));
    press(0);
    EXPECT_EQ("IN0_=>OUT17 ", row(1).substr(27, 12));
    EXPECT_EQ(30, kb.cursor_col);
    press(5);  // shown for a second, then applied: back home
    EXPECT_EQ(menu_vid_display, g_okl_menu);
    drain(30);
    bool finished = false;
    // By now the home page has overwritten the row in the model, so the short-lived text can be
    // found only in the recorded frames. A full row is 48 bytes with its text from byte 7 on.
    for (const Bytes &f : kb.frames)
        if (f.size() == 48 && std::string(reinterpret_cast<const char *>(&f[7]) + 27, 12) == "IN05=>OUT17 ")
            finished = true;
    EXPECT_TRUE(finished) << "the finished route was drawn";

    // Output 3 is an input: rows 74/76 until the next key, then the entry starts again.
    press_all({0, 3});
    EXPECT_EQ(row_at(3, "The Port You Select is Not OUTPUT"), row(0));
    EXPECT_EQ(row_at(6, "Please Re-Selected The Port"), row(1));
    // The key that ends the message is not lost: it becomes the first digit of the new output.
    press(2);
    EXPECT_EQ("      OUT2_ ", row(1).substr(27, 12));
    // In the input entry LEFT clears the typed input.
    press_all({1, 4});
    EXPECT_EQ("IN4_=>OUT21 ", row(1).substr(27, 12));
    // LEFT takes back only the input, and the accepted output 21 stays.
    press(OKL_KEY_LEFT);
    EXPECT_EQ("IN__=>OUT21 ", row(1).substr(27, 12));
    press_all({1, 7});  // 17 is an output: not an input
    EXPECT_EQ(row_at(3, "The Port You Select is Not INPUT"), row(0));
    // Calling the timeout directly saves waiting for it. Unlike a wrong output, a wrong input
    // restarts only the input part and keeps output 21.
    okl_video_switch_3S_timeout();
    draw();
    EXPECT_EQ("IN__=>OUT21 ", row(1).substr(27, 12));
}

TEST_F(Menu, MenuCycleAndTheShortcutPage)
{
    show(menu_vid_display);
    // The pages in the order MENU visits them, closing the circle at the home page.
    const int want[] = {meun_vid_io_display, menu_aud_display, meun_aud_io_display, menu_shortcut,
                        menu_eth_select,     menu_reset,       menu_display_version, menu_vid_display};
    for (int page : want) {
        press(OKL_KEY_MENU);
        EXPECT_EQ(page, g_okl_menu);
    }
    // Without shortcuts page 8 is skipped.
    g_okl_shortcut_key1 = g_okl_shortcut_key7 = false;
    show(meun_aud_io_display);
    press(OKL_KEY_MENU);
    EXPECT_EQ(menu_eth_select, g_okl_menu);
    EXPECT_EQ(row_at(12, "ETH  NET DISPLAY"), row(0));
}

TEST_F(Menu, ResetPageWritesTheRebootFlag)
{
    const std::string flag = root.path("/tmp/okl_q7_reboot.flag");
    show(menu_vid_display);
    press(OKL_KEY_DEFAULT);
    EXPECT_EQ(menu_reset, g_okl_menu);
    EXPECT_EQ(row_at(6, "COMPLETELY MATRIX RESET"), row(0));
    // LEFT withdraws the choice, so TAKE has nothing to confirm: the step is back at 0 and no flag
    // file appears.
    press_all({2, OKL_KEY_LEFT, OKL_KEY_TAKE});
    EXPECT_EQ(0, okl_menu_reset_step());
    EXPECT_NE(0, access(flag.c_str(), F_OK));
    press(1);
    drain(30);
    EXPECT_EQ(std::vector<int>{14}, KbModel::items(kb.blink));
    EXPECT_EQ(row_at(7, "The Device will be reset"), row(0));
    press(OKL_KEY_LEFT);
    drain(30);
    EXPECT_EQ(0u, kb.blink) << "LEFT stops the blinking";
    // The file holds the number of the choice and a newline, written only once TAKE confirms it.
    press_all({1, OKL_KEY_TAKE});
    EXPECT_EQ("1\n", okltest::read_file(flag));
    EXPECT_EQ(menu_reset, g_okl_menu) << "the page stays after a confirmed TAKE";
    // Choice 2 shows a further question after TAKE, and the test answers it with a second TAKE.
    // The file then reads just 2, so the earlier 1 was replaced and not added to.
    press_all({OKL_KEY_LEFT, 2, OKL_KEY_TAKE});
    EXPECT_EQ(row_at(4, "RESET Matrix to factory default ?"), row(0));
    press(OKL_KEY_TAKE);
    EXPECT_EQ("2\n", okltest::read_file(flag));
    press(OKL_KEY_BREAK);
    EXPECT_EQ(menu_vid_display, g_okl_menu);
}

TEST_F(Menu, EdidResults)
{
    // Ports 5 and 6 are inputs, 17 is an output, and the matrix has 34 ports, so 3 is an empty
    // slot and 99 lies beyond the end.
    set_lists({5, 6}, {17}, {}, 34);
    struct EdidCase {
        std::vector<int> keys;
        u8 result;
        // Number of the message expected in the upper row. Results 1 and 2 share text 33, so the
        // result code has to be checked as well.
        int row0;
    };
    // Two digits make a port, and RIGHT closes an entry after one. In the last row source 17 is an
    // output and yet passes, since the result is about destination 99.
    const EdidCase cases[] = {
        {{3, OKL_KEY_RIGHT}, 1, 33},     // source on an empty slot
        {{0, OKL_KEY_RIGHT, 0, 0}, 2, 33},  // destination 0
        {{0, 5, 0, 5}, 4, 35},          // the same port
        {{0, 5, 1, 7}, 3, 31},          // destination an output
        {{1, 7, 9, 9}, 2, 33},          // destination not configured
    };
    int i = 0;
    for (const EdidCase &c : cases) {
        SCOPED_TRACE(i++);
        // Clears the source, the destination and the result of the previous row before the page is
        // drawn again.
        okl_menu_edid_clear(true);
        show(menu_edid_switch);
        for (int k : c.keys)
            press(k);
        EXPECT_EQ(c.result, okl_menu_edid_result());
        u8 want[OKL_ROW_BUF];
        okl_menu_get_spcstr(want, c.row0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(want), 40), row(0));
    }
    // After "same port" the next key enters the destination again with the source kept.
    okl_menu_edid_clear(true);
    show(menu_edid_switch);
    press_all({0, 5, 0, 5});
    press(0);
    EXPECT_EQ(row_at(17, "SOURCE(05)=>DEST(0_)"), row(1));
    // The text starts in column 17, which puts the open second digit of the destination in column
    // 35.
    EXPECT_EQ(35, kb.cursor_col);
}

// ---- lock file --------------------------------------------------------------------------

TEST_F(Menu, LockFileIsOneCharacterInPlace)
{
    const std::string file = root.path("/nandflash/config/.okl_lock_fp");
    // The extra characters show that only the first byte is rewritten and that the file is not cut
    // short.
    okltest::write_file(file, "1XYZ");
    okl_poweron_resetlock();
    EXPECT_EQ("0XYZ", okltest::read_file(file));
    show(menu_vid_display);
    // Two reports with no release between them are what the key analysis takes as a toggle, while
    // a complete press would not lock.
    report(OKL_KEY_LOCK);
    report(OKL_KEY_LOCK);  // the held key's second report
    EXPECT_TRUE(g_okl_lock);
    EXPECT_EQ("1XYZ", okltest::read_file(file));
    EXPECT_EQ(menu_lock, g_okl_menu);
    drain(30);
    EXPECT_EQ((std::vector<int>{16, 31}), KbModel::items(kb.lit));
    press(OKL_KEY_MENU);
    EXPECT_EQ(menu_lock, g_okl_menu) << "keys other than LOCK are ignored";

    // Only the character 1 locks. An empty file or any other character counts as unlocked, so
    // damaged content does not shut the user out.
    const std::pair<const char *, bool> reads[] = {{"0", false}, {"1", true}, {"", false}, {"x", false}};
    for (const auto &r : reads) {
        SCOPED_TRACE(r.first);
        okltest::write_file(file, r.first);
        // Takes the state from the file instead of setting it, and the page has to follow: the
        // lock page when locked, the home page otherwise.
        okl_update_to_lock(OKL_LOCK_REREAD);
        draw();
        EXPECT_EQ(r.second, g_okl_lock != 0);
        EXPECT_EQ(r.second ? menu_lock : menu_vid_display, g_okl_menu);
    }
    g_okl_lock = false;
}

// ---- reactions ----------------------------------------------------------------------------

TEST_F(Menu, ReactionsToInnerSignals)
{
    // Held for the whole test, because the signals are dispatched from this thread and the menu's
    // globals are read and changed in between.
    okl_menu_guard lk(okl_menu_mutex());
    show(menu_vid_display);
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    // Card events of slots that do not exist change nothing.
    sig.sig_bit_map = OKL_XBAR_ISIG_CARD_STATE;
    // Slot 0, a slot above the last one, and the largest 32-bit value, which would be -1 if it
    // were taken as signed.
    for (u32 slot : {0u, 25u, 0xFFFFFFFFu}) {
        sig.src_parameter = slot;
        okl_menu_irq_dispatch(&sig);
        EXPECT_EQ(menu_vid_display, g_okl_menu);
    }
    // An update start shows page 21 for the event's slot; only update events act there.
    sig.sig_bit_map = OKL_XBAR_ISIG_IAP;
    // The low bits carry the slot and 0x8000 marks the start, so the slot read back is 3 and not
    // 0x8003.
    sig.src_parameter = 0x8000 | 3;
    okl_menu_irq_dispatch(&sig);
    EXPECT_EQ(menu_update, g_okl_menu);
    EXPECT_EQ(3, okl_menu_updating_slot());
    sig.sig_bit_map = OKL_XBAR_ISIG_REBOOT;
    sig.src_parameter = em_irq_reboot_reset;
    okl_menu_irq_dispatch(&sig);
    EXPECT_EQ(1, g_okl_key_runflag) << "ignored on the update page";
    // The panel's own lock signal is not read again.
    show(menu_vid_display);
    okltest::write_file(root.path("/nandflash/config/.okl_lock_fp"), "1");
    sig.sig_bit_map = OKL_XBAR_ISIG_SYS_PARAM;
    // The low 16 bits name the sending process. With the panel's own number the file is not read,
    // so the lock stays off although the file already says 1.
    sig.src_parameter = static_cast<u32>(getpid()) & 0xFFFF;
    okl_menu_irq_dispatch(&sig);
    EXPECT_FALSE(g_okl_lock);
    // A neighbouring number stands for another process. The sum is masked again so that it cannot
    // spill into the bits that select the parameter.
    sig.src_parameter = (static_cast<u32>(getpid()) + 1) & 0xFFFF;
    sig.src_parameter |= 1u << 24;  // not the lock's value 0: another parameter
    okl_menu_irq_dispatch(&sig);
    EXPECT_FALSE(g_okl_lock);
    // With the upper bits cleared the parameter is the lock's 0 and the sender is foreign. Only
    // this combination reads the file and locks.
    sig.src_parameter &= 0xFFFF;
    okl_menu_irq_dispatch(&sig);
    EXPECT_TRUE(g_okl_lock);
    g_okl_lock = false;
    // A reboot option out of range does nothing; a reset shows its rows and stops.
    show(menu_vid_display);
    sig.sig_bit_map = OKL_XBAR_ISIG_REBOOT;
    sig.src_parameter = 9;
    okl_menu_irq_dispatch(&sig);
    EXPECT_EQ(1, g_okl_key_runflag);
    sig.src_parameter = em_irq_reboot_factory;
    okl_menu_irq_dispatch(&sig);
    // The cleared run flag is what ends key handling. The same flag stayed at 1 for the unknown
    // option 9 and for the reset that came during an update.
    EXPECT_EQ(0, g_okl_key_runflag);
    EXPECT_EQ(row_at(3, "The device is factory resetting"), row(0));
    EXPECT_EQ(0u, kb.lit);
    EXPECT_EQ(0u, kb.blink);
}

}  // namespace
