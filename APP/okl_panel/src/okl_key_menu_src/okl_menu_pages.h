/* The pages of the menu: their start functions, key handlers and drawers. Handlers and
 * drawers run under the menu lock (okl_menu_ctl.h). */
#ifndef OKL_MENU_PAGES_H
#define OKL_MENU_PAGES_H

#include "okl_menu_types.h"
#include "okl_xbar_dll.h"

/* ---- video and audio: status (2, 5), lists (3, 6), switch entry (4, 7) ---- */
void okl_video_init(void);
void okl_video_clear(void);
void okl_video_reinit(void);
void okl_video(void);
void okl_video_io(void);
void okl_video_switch(void);
void okl_video_display(void);
void okl_video_io_display(void);
void okl_video_switch_display(void);
void okl_video_to_sw(u8 start);
void okl_video_switch_3S_timeout(void);
void okl_config_video_switch(void);

void okl_audio_init(void);
void okl_audio_clear(void);
void okl_audio_reinit(void);
void okl_audio(void);
void okl_audio_io(void);
void okl_audio_switch(void);
void okl_audio_display(void);
void okl_audio_io_display(void);
void okl_audio_switch_display(void);
void okl_audio_to_sw(u8 start);
void okl_audio_switch_3S_timeout(void);
void okl_config_audio_switch(void);

/* The video status as the lock draws it (no output: rows 11/12, no input: rows 10/12, else
 * the routing rows), without LEDs. */
void okl_video_status_redraw(void);
/* Window starts (tests). */
u8 okl_video_switch_start(void);
u8 okl_audio_switch_start(void);

/* ---- switch-all (10 video, 11 audio) ---- */
void okl_menu_switch_all_init(void);
void okl_menu_switch_all_clear(void);
void okl_menu_set_switch_all_mode(int mode);
void okl_menu_switch_all(void);
void okl_menu_switch_all_display(void);
void okl_menu_swall_handle_3s(void);
void okl_swall_down(void);

/* ---- panel lock (22) and its file ---- */
#define OKL_LOCK_REDRAW 0
#define OKL_LOCK_TOGGLE 1
#define OKL_LOCK_REREAD 2
void okl_poweron_resetlock(void);
void okl_update_to_lock(int update_or_press);

/* ---- reset page (19) ---- */
void okl_menu_reset(void);
void okl_menu_reset_display(void);
void okl_menu_reset_clear(void);
void okl_menu_configure_reset(int mode);
/* Page 19 at step 0. */
void okl_menu_reset_enter(void);
u8 okl_menu_reset_step(void);

/* ---- shortcut (8) and switch-all selection (9) ---- */
bool_t okl_get_menu_sel_valid(void);
void okl_menu_sel(void);
void okl_menu_sel_display(void);
void okl_menu_sel_av_swall(void);
void okl_menu_sel_av_swall_display(void);
/* The keys that leave the shortcut and switch-all pages: MENU to the network page, LOCK and
 * BREAK to the video status page (both clearing the EDID selection), DEFAULT to the reset
 * page. False for another key. */
bool okl_menu_sel_leave_keys(void);

/* ---- EDID copy (12) ---- */
void okl_menu_edid_init(void);
void okl_menu_edid_clear(bool_t IfSrc);
void okl_edid_handle_err(void);
void okl_edid(void);
void okl_edid_display(void);
int okl_edid_analize_key(u8 okl_key, u8 *okl_edid_port, u8 sel_port_step);
void okl_edid_nomal(u8 okl_key, u8 *okl_edid_port);
int okl_edid_step(u8 okl_key, u8 *okl_edid_port, u8 sel_port_step);
int okl_get_port_result(u8 sel_port_step);
int edid_copy_down(u8 src, u8 dest);
/* The EDID page's result (tests). */
u8 okl_menu_edid_result(void);

/* ---- network (13 to 18) ---- */
#define OKL_ETH_FIELD 18
typedef struct OKL_ETH_STATUS {
    char IP[OKL_ETH_FIELD];
    char MAC[OKL_ETH_FIELD];
    char MASK[OKL_ETH_FIELD];
    char GATEWAY[OKL_ETH_FIELD];
} OKL_ETH_STATUS;
extern OKL_ETH_STATUS g_okl_eth[2];
void okl_eth_init(void);
void okl_eth_clear(void);
void okl_eth_sec(void);
void okl_eth_sec_display(void);
void okl_eth_dis(void);
void okl_eth_dis_display(void);
void okl_eth_ip(void);
void okl_eth_mac(void);
void okl_eth_gate(void);
void okl_eth_mask(void);
void okl_eth_ip_display(void);
void okl_eth_mac_display(void);
void okl_eth_gate_display(void);
void okl_eth_mask_display(void);
/* Pads each dotted field of the field's text to three digits (at most the field). */
void AddIP_GATE_MASK_0(char *buf);

/* ---- versions (20) ---- */
#define OKL_VERSION_FIELD 11
typedef struct OKL_VERSION_STATUS {
    char main_ver[OKL_VERSION_FIELD];
    char soft_key_ver[OKL_VERSION_FIELD];
    char hard_key_ver[OKL_VERSION_FIELD];
} OKL_VERSION_STATUS;
extern OKL_VERSION_STATUS g_okl_version;
void okl_version_init(void);
void okl_version_clear(void);
void okl_version_handle(void);
void okl_version_refreash(void);
/* A dotted version line into the ten-character form NN.NN.NNNN (destbuf at least 11). */
void okl_version_add_0(const char *srcbuf, char *destbuf);
void okl_version_set_get(void);
void okl_version_sec(void);
void okl_version_display(void);

/* ---- card plug message (1) ---- */
void okl_menu_card_plug_init(void);
void okl_menu_card_plug_clear(void);
void okl_menu_card_plug_set_status(u8 slot_id, u8 status);
void okl_menu_card_plug_display(void);

/* ---- firmware update progress (21) ---- */
void okl_menu_updating_init(void);
void okl_menu_updating_clear(void);
void okl_menu_updating_set(u32 event_slot);
void okl_menu_updating_down(void);
void okl_menu_updating(void);
void okl_menu_updating_display(void);
/* Where the update page reads progress: the library's okl_xbar_get_iap_process_PCT unless a
 * test puts another source in (nullptr restores the library). */
typedef int (*okl_menu_progress_fn)(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
void okl_menu_updating_set_source(okl_menu_progress_fn fn);
/* The update page's state, slot and shown percent (tests). */
u8 okl_menu_updating_state(void);
u8 okl_menu_updating_slot(void);
u8 okl_menu_updating_percent(void);

#endif
