// The version page (20): the product firmware version, the panel program's and the key
// board's, the latter two recorded through the outside tool okl_version.
#include <cstdio>
#include <cstring>

#include "okl_hard_key.h"
#include "okl_menu_ctl.h"
#include "okl_menu_key.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_text.h"
#include "okl_menu_tools.h"

// Filled by read_versions() and then read by both the page and the recording. Each version string
// holds ten characters such as 01.00.0006 and a terminator.
OKL_VERSION_STATUS g_okl_version;

namespace {

const char kSoftKeyVersion[] = "01.01.0001";
constexpr int kMainLineMax = 30;  // a line of at most 29 characters
constexpr int kRowTitle = 9;
constexpr int kVersionCol = 26;
constexpr int kLastLine = 2;

u8 m_version_sec = 0;

// Each head is exactly 26 characters long, so the value starts at kVersionCol. "<<" marks the
// lines from which LEFT can go back.
const char *const m_line_heads[3] = {
    "      MAIN APP VERSION  : ",
    "<<    SOFT KEY VERSION  : ",
    "<<    HARD KEY VERSION  : ",
};

// Up to max decimal digits of text at *p, as a number; *p moves past the digits.
unsigned read_number(const char *&p)
{
    unsigned v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits after the ninth are skipped, which keeps v within 999999999. p still moves past
        // them, so the caller finds the dot behind a long number.
        if (digits < 9)
            v = v * 10 + static_cast<unsigned>(*p - '0');
        ++digits;
        ++p;
    }
    return v;
}

void read_versions()
{
    char line[kMainLineMax] = {0};
    const char *argv[] = {"okl_version", "nelvor_version", nullptr};
    // The result is not checked: when the tool prints nothing, line stays empty and main_ver
    // becomes 00.00.0000.
    my_version_okl_btool_system(argv, line, sizeof(line));
    okl_version_add_0(line, g_okl_version.main_ver);
    char hard[40];
    std::snprintf(hard, sizeof(hard), "%02d.%02d.%04d", okl_get_hardkey_main_ver(), okl_get_hardkey_minor_ver(),
                  okl_get_hardkey_build_ver());
    std::snprintf(g_okl_version.hard_key_ver, sizeof(g_okl_version.hard_key_ver), "%.10s", hard);
    std::snprintf(g_okl_version.soft_key_ver, sizeof(g_okl_version.soft_key_ver), "%s", kSoftKeyVersion);
}

}  // namespace

// Pads a dotted version to 2, 2 and 4 digits: "1.0.6" becomes "01.00.0006". destbuf needs 11
// bytes. A null source gives 00.00.0000.
void okl_version_add_0(const char *srcbuf, char *destbuf)
{
    if (destbuf == nullptr)
        return;
    unsigned n[3] = {0, 0, 0};
    const char *p = srcbuf != nullptr ? srcbuf : "";
    for (int i = 0; i < 3; ++i) {
        n[i] = read_number(p);
        // Parts after a missing dot stay 0: "1.2" gives 01.02.0000, and "V1.2.3" stops at the V
        // and gives 00.00.0000.
        if (*p != '.')
            break;
        ++p;
    }
    // Numbers wider than their columns are cut to the ten characters.
    char text[40];
    std::snprintf(text, sizeof(text), "%02u.%02u.%04u", n[0], n[1], n[2]);
    // The minimum widths make text at least ten characters long, so the copy reads written bytes;
    // "100.0.6" is cut to "100.00.000".
    std::memcpy(destbuf, text, 10);
    destbuf[10] = '\0';
}

// Hands the stored strings to the tool, so read_versions() must have run before. Blocks for the
// second between the two runs.
void okl_version_set_get(void)
{
    const char *soft[] = {"okl_version", "okl_panel_soft", g_okl_version.soft_key_ver, nullptr};
    okl_menu_run_tool(soft);
    okl_menu_sleep_ms(1000);
    const char *hard[] = {"okl_version", "okl_panel_hard", g_okl_version.hard_key_ver, nullptr};
    okl_menu_run_tool(hard);
}

void okl_version_handle(void)
{
    read_versions();
    okl_version_set_get();
}

// Reads the versions again without recording them, so it avoids the one-second pause of
// okl_version_handle().
void okl_version_refreash(void) { read_versions(); }

void okl_version_clear(void) { m_version_sec = 0; }

void okl_version_init(void)
{
    m_version_sec = 0;
    okl_version_handle();
}

// LEFT and RIGHT stop at the first and last line instead of wrapping round.
void okl_version_sec(void)
{
    switch (g_okl_button.press) {
    case OKL_PRESS_RIGHT:
        if (m_version_sec < kLastLine)
            ++m_version_sec;
        break;
    case OKL_PRESS_LEFT:
        if (m_version_sec > 0)
            --m_version_sec;
        break;
    case OKL_PRESS_MENU:
    case OKL_PRESS_LOCK:
    case OKL_PRESS_BREAK:
        okl_menu_update(menu_vid_display);
        break;
    case OKL_PRESS_DEFAULT:
        okl_menu_reset_enter();
        break;
    default:
        break;
    }
}

void okl_version_display(void)
{
    const u8 line = m_version_sec <= kLastLine ? m_version_sec : 0;
    const char *value = line == 0   ? g_okl_version.main_ver
                        : line == 1 ? g_okl_version.soft_key_ver
                                    : g_okl_version.hard_key_ver;
    u8 row0[OKL_ROW_BUF], row1[OKL_ROW_BUF];
    okl_menu_get_spcstr(row0, kRowTitle);
    std::memset(row1, ' ', 40);
    row1[40] = '\0';
    okl_menu_put_text(row1, 0, m_line_heads[line], kVersionCol);
    // The value ends at column 35, clear of the ">>" in columns 38 and 39.
    okl_menu_put_text(row1, kVersionCol, value, kVersionCol + 10);
    if (line < kLastLine) {
        row1[38] = '>';
        row1[39] = '>';
    }
    okl_menu_send_row(0, row0);
    okl_menu_send_row(1, row1);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(menu_display_version, false);
}
