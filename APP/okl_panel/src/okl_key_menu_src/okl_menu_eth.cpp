// The network pages (13 to 18): the address, hardware address, net mask and gateway of eth0
// and eth1 as the outside tool okl_ifcfg prints them.
#include <algorithm>
#include <cstring>
#include <string>

#include "okl_menu_ctl.h"
#include "okl_menu_key.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_text.h"
#include "okl_menu_tools.h"

// Lets the user pick eth0 or eth1, fetches one setting at a time by running okl_ifcfg, and shows
// it on a two-row page. The choice made in okl_eth_sec lives in m_eth_sec, which both the fetch
// and the drawers follow, so they refer to the same interface. A digit in okl_eth_dis fills a
// field of g_okl_eth before the value page is requested, and the drawer then shows that stored
// text. LEFT steps back from a value page to the list and from there to the selection.
OKL_ETH_STATUS g_okl_eth[2];

namespace {

constexpr int kRowSelect = 5;
constexpr int kRowChoices = 6;
constexpr int kRowValues = 7;
constexpr int kRowCurrent = 8;
constexpr int kEthDigitCol = 15;
constexpr int kCurrentDigitCol = 28;
constexpr int kNameCol = 30;
constexpr int kValueCol = 14;
// 29 - 14 = 15 places, the width of a padded address such as 010.000.000.001.
constexpr int kValueEnd = 29;
// A hardware address has 17 characters, so its end lies two columns further: 31 - 14 = 17.
constexpr int kMacValueEnd = 31;
// The padding works on the text's first characters only.
constexpr int kPadSpan = 16;

// 0 for eth0, 1 for eth1; the code that reads it takes any nonzero value as eth1.
u8 m_eth_sec = 0;
u8 m_con_step = 0;
u8 m_mac_step = 0;
u8 m_mac_temp = 0;

char eth_digit() { return m_eth_sec == 0 ? '0' : '1'; }
OKL_ETH_STATUS &eth() { return g_okl_eth[m_eth_sec == 0 ? 0 : 1]; }

// The first line okl_ifcfg prints for the key, padded; the field keeps its text otherwise.
void read_value(const char *key, char *field)
{
    const char *iface = m_eth_sec == 0 ? "eth0" : "eth1";
    const char *argv[] = {"okl_ifcfg", iface, key, nullptr};
    myokl_btool_system(argv, field, OKL_ETH_FIELD);
    // If the field kept its old text, this pads it a second time without effect, since parts of
    // three digits gain no zeros.
    AddIP_GATE_MASK_0(field);
}

// The upper row is a stored row text with the interface digit and the name written over it. The IP
// page passes nullptr as name and so keeps the wording of the row text.
void value_page(int page, const char *name, const char *field, int end_col)
{
    u8 row0[OKL_ROW_BUF], row1[OKL_ROW_BUF];
    okl_menu_get_spcstr(row0, kRowCurrent);
    row0[kCurrentDigitCol] = static_cast<u8>(eth_digit());
    if (name != nullptr)
        okl_menu_put_text(row0, kNameCol, name, 40);
    // Starting from 40 blanks, the places a short value does not cover are sent as spaces and not
    // as leftover stack bytes.
    std::memset(row1, ' ', 40);
    row1[40] = '\0';
    okl_menu_put_text(row1, kValueCol, field, end_col);
    okl_menu_send_row(0, row0);
    okl_menu_send_row(1, row1);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(page, false);
}

// The keys every network page treats alike: MENU and DEFAULT to the reset page, LOCK and
// BREAK to the video status page. False for another key.
bool leave_keys()
{
    switch (g_okl_button.press) {
    case OKL_PRESS_MENU:
    case OKL_PRESS_DEFAULT:
        okl_menu_reset_enter();
        return true;
    case OKL_PRESS_LOCK:
    case OKL_PRESS_BREAK:
        okl_menu_update(menu_vid_display);
        return true;
    default:
        return false;
    }
}

// Keys of the value pages 15 to 18.
void value_keys()
{
    if (!leave_keys() && g_okl_button.press == OKL_PRESS_LEFT)
        okl_menu_update(menu_eth_display);
}

}  // namespace

void okl_eth_clear(void)
{
    m_eth_sec = 0;
    m_con_step = 0;
    m_mac_step = 0;
    m_mac_temp = 0;
    std::memset(g_okl_eth, 0, sizeof(g_okl_eth));
}

void okl_eth_init(void) { okl_eth_clear(); }

void AddIP_GATE_MASK_0(char *buf)
{
    if (buf == nullptr)
        return;
    // Bounds the scan and the copy of the rest below, even when the text filled the whole field.
    buf[OKL_ETH_FIELD - 1] = '\0';
    size_t len = 0;
    while (len < kPadSpan && buf[len] != '\0' && buf[len] != '\n' && buf[len] != '\r')
        ++len;
    const std::string text(buf, len);
    if (text.find('.') == std::string::npos)
        return;  // a hardware address or anything else without dots stays as it is
    // What follows the scanned part, such as a line break, is appended again unchanged.
    const std::string rest(buf + len);
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        std::string field = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // An empty part becomes 000; a part of three or more characters stays as it is.
        if (field.size() < 3)
            field.insert(0, 3 - field.size(), '0');
        out += field;
        if (dot == std::string::npos)
            break;
        out += '.';
        start = dot + 1;
    }
    out += rest;
    // Padding can make the text longer than the field, so it is cut to 17 characters plus the
    // terminator.
    const size_t n = std::min(out.size(), static_cast<size_t>(OKL_ETH_FIELD - 1));
    std::memcpy(buf, out.data(), n);
    buf[n] = '\0';
}

void okl_eth_sec(void)
{
    switch (g_okl_button.press) {
    case OKL_PRESS_DIGIT:
        if (g_okl_button.number == 1 || g_okl_button.number == 2) {
            m_eth_sec = static_cast<u8>(g_okl_button.number - 1);
            okl_menu_update(menu_eth_display);
        }
        break;
    default:
        leave_keys();
        break;
    }
}

void okl_eth_sec_display(void)
{
    u8 buf[OKL_ROW_BUF];
    okl_menu_spc_display(buf, kRowSelect, kRowChoices);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(menu_eth_select, false);
}

void okl_eth_dis(void)
{
    switch (g_okl_button.press) {
    case OKL_PRESS_DIGIT:
        switch (g_okl_button.number) {
        case 1:
            // The read comes before the page change, so that the drawer finds the new text in the
            // field.
            read_value("IP", eth().IP);
            okl_menu_update(menu_eth_ip);
            break;
        case 2:
            read_value("MAC", eth().MAC);
            okl_menu_update(menu_eth_mac);
            break;
        case 3:
            read_value("MASK", eth().MASK);
            okl_menu_update(menu_eth_mask);
            break;
        case 4:
            read_value("GATEWAY", eth().GATEWAY);
            okl_menu_update(menu_eth_gate);
            break;
        default:
            break;
        }
        break;
    case OKL_PRESS_LEFT:
        okl_menu_update(menu_eth_select);
        break;
    default:
        leave_keys();
        break;
    }
}

void okl_eth_dis_display(void)
{
    u8 row0[OKL_ROW_BUF], row1[OKL_ROW_BUF];
    okl_menu_get_spcstr(row0, kRowSelect);
    row0[kEthDigitCol] = static_cast<u8>(eth_digit());
    okl_menu_get_spcstr(row1, kRowValues);
    okl_menu_send_row(0, row0);
    okl_menu_send_row(1, row1);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(menu_eth_display, false);
}

void okl_eth_ip(void) { value_keys(); }
void okl_eth_mac(void) { value_keys(); }
void okl_eth_gate(void) { value_keys(); }
void okl_eth_mask(void) { value_keys(); }

void okl_eth_ip_display(void) { value_page(menu_eth_ip, nullptr, eth().IP, kValueEnd); }
void okl_eth_mac_display(void) { value_page(menu_eth_mac, "MAC", eth().MAC, kMacValueEnd); }
void okl_eth_gate_display(void) { value_page(menu_eth_gate, "GATEWAY", eth().GATEWAY, kValueEnd); }
void okl_eth_mask_display(void) { value_page(menu_eth_mask, "MASK", eth().MASK, kValueEnd); }
