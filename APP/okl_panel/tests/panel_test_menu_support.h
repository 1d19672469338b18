// Menu unit tests: a 34-port chassis as the panel's port lists describe it, and keys fed
// the way the receive thread stores them, handled and drawn as the state machine does.
#ifndef PANEL_TEST_MENU_SUPPORT_H
#define PANEL_TEST_MENU_SUPPORT_H

#include <algorithm>
#include <initializer_list>
#include <map>
#include <vector>

#include "okl_menu_ctl.h"
#include "okl_menu_key.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_text.h"
#include "panel_test_kb.h"

namespace paneltest {

// Inputs and outputs of the default 34-port chassis once its directions are set.
inline const std::vector<int> kInputs = {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 33, 34};
inline const std::vector<int> kOutputs = {17, 18, 19, 21, 22, 23, 24, 27, 28, 29, 30};

// Fills the video (and audio) lists: every port of `ins` an input, of `outs` an output
// with the routed input from `routes` (0 when absent).
inline void set_lists(const std::vector<int> &ins, const std::vector<int> &outs,
                      const std::map<int, int> &routes = {}, int ports = 34)
{
    OKL_DEF_MAX_PORT = ports;
    for (OKL_PORT_STATE *table : {g_okl_portbuf, g_okl_aud_portbuf})
        for (int i = 0; i < OKL_PORT_LIST_LEN; ++i)
            table[i] = OKL_PORT_STATE{em_matrix_unknown, 0};
    for (u8 *list : {g_okl_inlist, g_okl_outlist, g_okl_aud_inlist, g_okl_aud_outlist})
        std::fill(list, list + OKL_PORT_LIST_LEN, OKL_PORT_EMPTY);
    u8 n = 0;
    for (int p : ins) {
        g_okl_portbuf[p - 1].port_io = g_okl_aud_portbuf[p - 1].port_io = em_matrix_in;
        g_okl_inlist[n] = g_okl_aud_inlist[n] = static_cast<u8>(p);
        ++n;
    }
    g_okl_in_max = g_okl_aud_in_max = n;
    n = 0;
    for (int p : outs) {
        g_okl_portbuf[p - 1].port_io = g_okl_aud_portbuf[p - 1].port_io = em_matrix_out;
        const auto r = routes.find(p);
        g_okl_portbuf[p - 1].in_for_out = g_okl_aud_portbuf[p - 1].in_for_out =
            static_cast<u8>(r == routes.end() ? 0 : r->second);
        g_okl_outlist[n] = g_okl_aud_outlist[n] = static_cast<u8>(p);
        ++n;
    }
    g_okl_out_max = g_okl_aud_out_max = n;
}

// The menu on the fake key board, started on the home page.
class MenuUnit : public PanelUnit {
protected:
    void SetUp() override
    {
        PanelUnit::SetUp();
        okl_menu_init();
        okl_menu_edid_init();
        okl_menu_switch_all_init();
        okl_menu_reset_clear();
        okl_menu_card_plug_init();
        okl_menu_updating_init();
        okl_eth_init();
        set_lists(kInputs, kOutputs);
        okl_video_init();
        okl_audio_init();
        okl_menu_leds_blink_off();
        g_okl_key_runflag = 1;
        g_okl_menu = menu_vid_display;
        g_okl_menu_event = EVENT_NOMAL;
        okl_button_clear();
    }
    void TearDown() override
    {
        g_okl_key_runflag = 0;
        PanelUnit::TearDown();
    }
    // Draws while a page change is pending, as the state machine's next steps would.
    void draw()
    {
        okl_menu_guard lk(okl_menu_mutex());
        for (int i = 0; i < 4 && g_okl_menu_event == EVENT_UPDATE; ++i) {
            g_okl_menu_event = EVENT_NOMAL;
            okl_nomal_display();
        }
    }
    // One key report (OKL_KEY_NULL for the release), handled and drawn.
    void report(int code)
    {
        okl_getkey(code == OKL_KEY_NULL ? 0u : 1u << code);
        {
            okl_menu_guard lk(okl_menu_mutex());
            okl_listen_hardkey();
        }
        draw();
    }
    // A press: the key's report, then the release.
    void press(int code)
    {
        report(code);
        report(OKL_KEY_NULL);
    }
    void press_all(std::initializer_list<int> codes)
    {
        for (int c : codes)
            press(c);
    }
    void show(int page)
    {
        okl_menu_update(page);
        draw();
    }
    std::string row(int r)
    {
        drain(30);
        return kb.rows[r];
    }
};

}  // namespace paneltest

#endif
