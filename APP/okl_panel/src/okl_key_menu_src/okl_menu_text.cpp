// The LCD texts and heads with their built-in contents, and the row helpers.
#include "okl_menu_text.h"

#include <cstring>

#include "okl_hard_key.h"

// Keeps the LCD texts and row heads in writable tables addressed by number, and offers helpers
// that copy, patch and send 40-column rows. okl_menu_text_defaults must run before the built-in
// texts can be shown, because the tables start out as zero bytes. A page usually copies a text
// into its own buffer, writes digits over the placeholders and sends the row. That buffer needs at
// least 41 bytes, since the copy puts a terminator at index 40, while the stored texts have none.
u8 MENU_ITEM_STR[OKL_MENU_ROWS][40];
u8 MENU_SPC_HEAD[OKL_MENU_HEADS][OKL_HEAD_WIDTH + 1];

// These starting values are repeated in okl_menu_shortcut_defaults, so a change to a shortcut
// default belongs in both places.
bool_t g_okl_shortcut_key1 = true;
bool_t g_okl_shortcut_key3 = false;
bool_t g_okl_shortcut_key4 = false;
bool_t g_okl_shortcut_key6 = false;
bool_t g_okl_shortcut_key7 = true;
bool_t g_okl_shortcut_key9 = false;
bool_t g_okl_reset_key1 = false;
bool_t g_okl_factory_key2 = false;

namespace {

// The position of an entry is the text number that the pages use, so inserting one in the middle
// shifts all later numbers. Column plus text length must not exceed 40, as the copy does not check
// it: the text about missing audio outputs starts at column 1, has 39 characters and just fits.
struct DefaultRow {
    int col;
    const char *text;
};

// Each row: its text from the given column, blanks elsewhere.
const DefaultRow m_default_rows[OKL_MENU_ROWS] = {
    {0, ""},
    {6, "NELVOR ELECTRONICS Co.,LTD"},
    {11, "QJ-34QZ MATRIX"},
    {9, "Loading Main Setup"},
    {11, "PLEASE WAIT......"},
    {12, "ETH  NET DISPLAY"},
    {12, "1 ETH0  2 ETH1"},
    {7, "1IP 2MAC 3MASK 4GATEWAY"},
    {10, "CURRENT SYSTEM ETH  IP"},
    {4, "Version Information Display"},
    {1, "There Is NO INPUT CARD In This MATRIX"},
    {1, "There Is NO OUTPUT CARD In This MATRIX"},
    {8, "PLEASE CHECK YOUR MATRIX"},
    {8, "Slot XX Has a Card Insert"},
    {5, "Please wait it for Initialization"},
    {11, "Card XX Pull out"},
    {8, "The Matrix System Err"},
    {7, "The Device will update"},
    {4, "Please do not handle it anyway"},
    {7, "Device complete updating"},
    {9, "Linux ARM is Updating"},
    {11, "Please Wait......"},
    {4, "Matrix Monitoring Card is Updating"},
    {7, "Slot XX Card is Updating"},
    {5, "Device Card is Updating  XXX%"},
    {4, "The Update Process Has Err Occur"},
    {8, "Please update card XX again"},
    {1, "There Is NO Audio Input In This MATRIX"},
    {1, "There Is NO Audio Output In This MATRIX"},
    {10, "MATRIX EDID OPERATION"},
    {17, "SOURCE(__)=>DEST(__)"},
    {0, "You Have select output port as dest port"},
    {8, "PLEASE RESELECT THE PORT"},
    {1, "The Port You Select is No Configure"},
    {8, "PLEASE RESELECT THE PORT"},
    {2, "The Port You Select The Same Port"},
    {8, "PLEASE RESELECT THE PORT"},
    {10, "MATRIX EDID OPERATION"},
    {11, "EDID COPY ERR Occur"},
    {10, "MATRIX EDID OPERATION"},
    {11, "EDID COPY Success"},
    {8, "Please update Linux Arm again"},
    {0, "Please update Matrix Monitor Card again"},
    {1, "1:inXX=>ALL"},
    {1, "7:EDID"},
    {15, "inXX=>ALL"},
    {2, "1:Video inXX=>ALL 2:Audio inXX=>ALL"},
    {20, "Video in__=>ALL"},
    {20, "Audio in__=>ALL"},
    {2, "Press TAKE or 0 confirm close all out"},
    {2, "Press TAKE or 0 confirm close all out"},
    {8, "Switching Video in__=>ALL"},
    {13, "Please wait......"},
    {8, "Switching Audio in__=>ALL"},
    {13, "Please wait......"},
    {8, "Closing all Video outputs"},
    {13, "Please wait......"},
    {8, "Closing all Audio outputs"},
    {13, "Please wait......"},
    {9, "The device is restarting"},
    {13, "Please wait......"},
    {3, "The device is factory resetting"},
    {13, "Please wait......"},
    {1, "The device is being reset and upgraded"},
    {13, "Please wait......"},
    {6, "COMPLETELY MATRIX RESET"},
    {5, "1:Reset     2:Factory Default"},
    {7, "The Device will be reset"},
    {9, "Press TAKE to confirm"},
    {4, "The Device will be factory default"},
    {9, "Press TAKE to confirm"},
    {4, "RESET Matrix to factory default ?"},
    {7, "Once more TAKE to confirm"},
    {1, "Internal network switcher is Updating"},
    {3, "The Port You Select is Not OUTPUT"},
    {3, "The Port You Select is Not INPUT"},
    {6, "Please Re-Selected The Port"},
    {4, "There Is NO CARDS In This MATRIX"},
};

// The row builders pick heads by position: 0 to 3 for routing, 4 to 7 for the port lists, 8 and 9
// for switch-all. Each string needs the full head width, which is why "VIN : " is padded.
const char *const m_default_heads[OKL_MENU_HEADS] = {
    "VOSW: ", "VISW: ", "AOSW: ", "AISW: ", "VOUT: ", "VIN : ", "AOUT: ", "AIN : ", "ILIST:", "ILIST:",
};

bool valid_line(int line) { return line >= 0 && line < OKL_MENU_ROWS; }

}  // namespace

void okl_menu_text_defaults(void)
{
    for (int r = 0; r < OKL_MENU_ROWS; ++r) {
        // Blanking the row first gives blanks on both sides of the text and removes anything
        // stored there earlier.
        std::memset(MENU_ITEM_STR[r], ' ', sizeof(MENU_ITEM_STR[r]));
        const DefaultRow &d = m_default_rows[r];
        const size_t n = std::strlen(d.text);
        // Copies the characters without the terminator, so a text may reach the last column and
        // the blanks after a shorter one remain.
        std::memcpy(MENU_ITEM_STR[r] + d.col, d.text, n);
    }
    for (int h = 0; h < OKL_MENU_HEADS; ++h) {
        std::memcpy(MENU_SPC_HEAD[h], m_default_heads[h], OKL_HEAD_WIDTH);
        MENU_SPC_HEAD[h][OKL_HEAD_WIDTH] = '\0';
    }
}

void okl_menu_shortcut_defaults(void)
{
    g_okl_shortcut_key1 = true;
    g_okl_shortcut_key3 = false;
    g_okl_shortcut_key4 = false;
    g_okl_shortcut_key6 = false;
    g_okl_shortcut_key7 = true;
    g_okl_shortcut_key9 = false;
}

void okl_menu_get_spcstr(u8 *buf, int line)
{
    if (buf == nullptr)
        return;
    // An unknown text number gives a blank row, so the caller never sends old buffer contents.
    if (valid_line(line))
        std::memcpy(buf, MENU_ITEM_STR[line], 40);
    else
        std::memset(buf, ' ', 40);
    buf[40] = '\0';
}

// One buffer serves both rows in turn, so on return it holds the second text and the first is
// gone.
void okl_menu_spc_display(u8 *buf, int line1, int line2)
{
    if (buf == nullptr)
        return;
    okl_menu_get_spcstr(buf, line1);
    okl_menu_send_row(0, buf);
    okl_menu_get_spcstr(buf, line2);
    okl_menu_send_row(1, buf);
}

// Blanks from start to the end of the row and keeps the columns before it; a start of 30 clears 30
// to 39. Returns 0 when done, or 1 when the buffer is null or start is outside the row, in which
// case nothing is written.
int okl_menu_clear_lcd(int start, u8 *buf)
{
    if (buf == nullptr || start < 0 || start > 39)
        return 1;
    std::memset(buf + start, ' ', static_cast<size_t>(40 - start));
    buf[40] = '\0';
    return 0;
}

void okl_menu_send_row(int row, const u8 *buf)
{
    // Always passes 40 columns from column 0, so the buffer must be filled that far; the
    // terminator at index 40 is not part of it.
    if (buf != nullptr)
        okl_display_string(static_cast<u8>(row), 0, buf, 40);
}

void okl_menu_cursor(int row, int col)
{
    // Both values are narrowed to a byte below, where 256 would turn into 0, so anything outside
    // the byte range is dropped.
    if (row < 0 || row > 255 || col < 0 || col > 255)
        return;
    okl_display_move_cursor(static_cast<u8>(row), static_cast<u8>(col));
}

// Replaces the first pair of adjacent X characters, in either case, with two digits. In text 13
// the pair stands at columns 13 and 14, so slot 5 reads "Slot 05". A row without such a pair is
// left unchanged.
void okl_menu_put_xx(u8 *buf, unsigned value)
{
    if (buf == nullptr)
        return;
    auto is_x = [](u8 c) { return c == 'X' || c == 'x'; };
    for (int i = 0; i + 1 < 40; ++i) {
        if (is_x(buf[i]) && is_x(buf[i + 1])) {
            okl_menu_put_2d(buf, i, value);
            return;
        }
    }
}

void okl_menu_put_2d(u8 *buf, int col, unsigned value)
{
    // The second digit goes to the next column, so 38 is the last one allowed.
    if (buf == nullptr || col < 0 || col > 38)
        return;
    // Only the last two digits are kept: 7 is written as 07 and 123 as 23.
    value %= 100;
    buf[col] = static_cast<u8>('0' + value / 10);
    buf[col + 1] = static_cast<u8>('0' + value % 10);
}

// Writes text from col up to, but not including, end_col, which is capped at the row width.
// Columns after a shorter text keep their old contents and no terminator is added, so the buffer
// should already hold a complete row.
void okl_menu_put_text(u8 *buf, int col, const char *text, int end_col)
{
    if (buf == nullptr || text == nullptr || col < 0)
        return;
    if (end_col > 40)
        end_col = 40;
    for (int i = 0; col + i < end_col; ++i) {
        const char c = text[i];
        // A line ending also stops the copy, so its control characters do not reach the display
        // row.
        if (c == '\0' || c == '\n' || c == '\r')
            break;
        buf[col + i] = static_cast<u8>(c);
    }
}
