/* The panel text configuration /nandflash/config/okl_panel.cfg: the shortcut flags, the
 * status-row heads and the LCD rows an installation may replace.
 *
 * A line sets an entry when it holds "Manual_cfg_" + name + "="; the value is what follows
 * the first "{" after the key, up to the next "}" or the end of the line. The keys are
 * tried in the order of OKL_PANEL_CFG_KEYS; the first one found in a line sets its target. */
#ifndef OKL_MENU_CFG_H
#define OKL_MENU_CFG_H

/* Lets an installation replace panel texts and shortcut settings without a rebuild. One X-macro
   table lists the keys; each user passes its own macro and gets one expansion per entry, so
   declarations and any list built from the table stay in step. okl_cfg_loadfile takes this path
   and okl_cfg_parse_line offers a line to the parsers until one reports 0. okl_menu_init loads the
   text and shortcut defaults first and the file second, so a key absent from the file leaves its
   default in force. Reversing those calls would let the defaults overwrite the installation's
   values. */
#define OKL_PANEL_CFG_PATH "/nandflash/config/okl_panel.cfg"
/* A line is read with at most this many characters; a longer one reads as several. */
#define OKL_CFG_LINE_MAX 127

/* The kind says which number space the target belongs to, so targets repeat across kinds: 1 with
   this kind is shortcut flag 1, while 1 with OKL_CFG_ROW is the vendor_name row. The three kinds
   must therefore stay distinct. For a flag, the target is the digit that stands in the key name:
   close_out_key_3_valid has target 3 and set_delay_key_9_valid has target 9. Only 1, 3, 4, 6, 7
   and 9 occur, so flags 0, 2, 5 and 8 cannot be set from the file. */
#define OKL_CFG_FLAG 0
#define OKL_CFG_HEAD 1
/* The target is the row number that drawing code passes to okl_menu_spc_display or
   okl_menu_get_spcstr. For example, the load screen shows rows 3 and 4, which load_main and
   please_wait replace, and the EDID page builds its entry from rows 29 and 30. The table is not
   sorted by row (19, 21, 20, 23, 22, 24, 15, 13 follow each other), so an entry's position says
   nothing about its row. Rows 5 to 8 and 16 have no key and keep their built-in text. Renumbering
   a row means changing its drawers as well. */
#define OKL_CFG_ROW 2

/* parser suffix, key name, target kind, target (flag number, head or row) */
#define OKL_PANEL_CFG_KEYS(X)                                                                  \
    X(shortcut_key1, "switch_all_key_1_valid", OKL_CFG_FLAG, 1)                                \
    X(shortcut_key3, "close_out_key_3_valid", OKL_CFG_FLAG, 3)                                 \
    X(shortcut_key4, "store_setup_key_4_valid", OKL_CFG_FLAG, 4)                               \
    X(shortcut_key6, "recall_setup_key_6_valid", OKL_CFG_FLAG, 6)                              \
    X(shortcut_key7, "cppy_edid_key_7_valid", OKL_CFG_FLAG, 7)                                 \
    X(shortcut_key9, "set_delay_key_9_valid", OKL_CFG_FLAG, 9)                                 \
    X(video_head_line1, "switch_video_head_line1", OKL_CFG_HEAD, 0)                            \
    X(video_head_line2, "switch_video_head_line2", OKL_CFG_HEAD, 1)                            \
    X(audio_head_line1, "switch_audio_head_line1", OKL_CFG_HEAD, 2)                            \
    X(audio_head_line2, "switch_audio_head_line2", OKL_CFG_HEAD, 3)                            \
    X(video_io_head_line1, "video_io_head_line1", OKL_CFG_HEAD, 4)                             \
    X(video_io_head_line2, "video_io_head_line2", OKL_CFG_HEAD, 5)                             \
    X(audio_io_head_line1, "audio_io_head_line1", OKL_CFG_HEAD, 6)                             \
    X(audio_io_head_line2, "audio_io_head_line2", OKL_CFG_HEAD, 7)                             \
    X(video_swall_head_line1, "video_swall_head_line1", OKL_CFG_HEAD, 8)                       \
    X(audio_swall_head_line1, "audio_swall_head_line1", OKL_CFG_HEAD, 9)                       \
    X(vendor_name, "vendor_name", OKL_CFG_ROW, 1)                                              \
    X(matrix_name, "matrix_name", OKL_CFG_ROW, 2)                                              \
    X(load_main, "load_main", OKL_CFG_ROW, 3)                                                  \
    X(please_wait, "please_wait", OKL_CFG_ROW, 4)                                              \
    X(version_line1, "Version_display_first_line", OKL_CFG_ROW, 9)                             \
    X(no_inport, "No_InPort_Warning", OKL_CFG_ROW, 10)                                         \
    X(no_outport, "No_OutPort_Warning", OKL_CFG_ROW, 11)                                       \
    X(no_in_out, "No_In_Out_Warning", OKL_CFG_ROW, 12)                                         \
    X(wait_card_init, "Wait_for_card_init", OKL_CFG_ROW, 14)                                   \
    X(update_start_line1, "Device_update_Start_line1", OKL_CFG_ROW, 17)                        \
    X(update_start_line2, "Device_update_Start_line2", OKL_CFG_ROW, 18)                        \
    X(update_complete_line1, "Device_update_complete_line1", OKL_CFG_ROW, 19)                  \
    X(update_complete_line2, "Device_update_complete_line2", OKL_CFG_ROW, 21)                  \
    X(linuxarm_updating, "LinuxArm_updating_line1", OKL_CFG_ROW, 20)                           \
    X(slot_updating, "Card_Slot_x_updating_line1", OKL_CFG_ROW, 23)                            \
    X(monitor_updating, "Matrix_Monitoring_Card_updating_line1", OKL_CFG_ROW, 22)              \
    X(update_percentage, "update_percentage", OKL_CFG_ROW, 24)                                 \
    X(card_pullout, "Card_X_PullOut", OKL_CFG_ROW, 15)                                         \
    X(card_insert, "Card_X_insert", OKL_CFG_ROW, 13)                                           \
    X(update_err_line1, "update_Err_line1", OKL_CFG_ROW, 25)                                   \
    X(update_err_line2, "update_Err_line2", OKL_CFG_ROW, 26)                                   \
    X(no_aud_inport, "No_aud_InPort_Warning", OKL_CFG_ROW, 27)                                 \
    X(no_aud_outport, "No_aud_OutPort_Warning", OKL_CFG_ROW, 28)                               \
    X(edid_line1, "EDID_First_line", OKL_CFG_ROW, 29)                                          \
    X(edid_line2, "EDID_Secend_line", OKL_CFG_ROW, 30)                                         \
    X(edid_output_err_line1, "EDID_Des_output_err_line1", OKL_CFG_ROW, 31)                     \
    X(edid_output_err_line2, "EDID_Des_output_err_line2", OKL_CFG_ROW, 32)                     \
    X(edid_no_con_line1, "EDID_err_no_con_line1", OKL_CFG_ROW, 33)                             \
    X(edid_no_con_line2, "EDID_err_no_con_line2", OKL_CFG_ROW, 34)                             \
    X(edid_same_port_line1, "EDID_err_same_port_line1", OKL_CFG_ROW, 35)                       \
    X(edid_same_port_line2, "EDID_err_same_port_line2", OKL_CFG_ROW, 36)                       \
    X(edid_copy_err_line1, "EDID_err_copy_line1", OKL_CFG_ROW, 37)                             \
    X(edid_copy_err_line2, "EDID_err_copy_line2", OKL_CFG_ROW, 38)                             \
    X(edid_copy_ok_line1, "EDID_success_copy_line1", OKL_CFG_ROW, 39)                          \
    X(edid_copy_ok_line2, "EDID_success_copy_line2", OKL_CFG_ROW, 40)                          \
    X(update_err_linux_arm, "update_Err_Linux_arm_line2", OKL_CFG_ROW, 41)                     \
    X(update_err_monitor, "update_Err_Matrix_Monitor_Card_line2", OKL_CFG_ROW, 42)             \
    X(shortcut_line1, "Shortcut_line1", OKL_CFG_ROW, 43)                                       \
    X(shortcut_line2, "Shortcut_line2", OKL_CFG_ROW, 44)                                       \
    X(select_swall_line1, "select_swall_line1", OKL_CFG_ROW, 45)                               \
    X(select_swall_line2, "select_swall_line2", OKL_CFG_ROW, 46)                               \
    X(swall_vclose, "swall_vclose_line1", OKL_CFG_ROW, 49)                                     \
    X(swall_aclose, "swall_aclose_line1", OKL_CFG_ROW, 50)                                     \
    X(swall_aud_line2, "swall_aud_line2", OKL_CFG_ROW, 48)                                     \
    X(swall_vid_line2, "swall_vid_line2", OKL_CFG_ROW, 47)                                     \
    X(swall_vid_switching_line1, "swall_vid_switching_line1", OKL_CFG_ROW, 51)                 \
    X(swall_vid_switching_line2, "swall_vid_switching_line2", OKL_CFG_ROW, 52)                 \
    X(swall_aud_switching_line1, "swall_aud_switching_line1", OKL_CFG_ROW, 53)                 \
    X(swall_aud_switching_line2, "swall_aud_switching_line2", OKL_CFG_ROW, 54)                 \
    X(swall_vid_closing_line1, "swall_vid_Closing_line1", OKL_CFG_ROW, 55)                     \
    X(swall_vid_closing_line2, "swall_vid_Closing_line2", OKL_CFG_ROW, 56)                     \
    X(swall_aud_closing_line1, "swall_aud_Closing_line1", OKL_CFG_ROW, 57)                     \
    X(swall_aud_closing_line2, "swall_aud_Closing_line2", OKL_CFG_ROW, 58)                     \
    X(restart_line1, "restart_line1", OKL_CFG_ROW, 59)                                         \
    X(restart_line2, "restart_line2", OKL_CFG_ROW, 60)                                         \
    X(factory_line1, "factory_line1", OKL_CFG_ROW, 61)                                         \
    X(factory_line2, "factory_line2", OKL_CFG_ROW, 62)                                         \
    X(restart_update_line1, "restart_update_line1", OKL_CFG_ROW, 63)                           \
    X(restart_update_line2, "restart_update_line2", OKL_CFG_ROW, 64)                           \
    X(reset_interface_line1, "reset_interface_line1", OKL_CFG_ROW, 65)                         \
    X(reset_interface_line2, "reset_interface_line2", OKL_CFG_ROW, 66)                         \
    X(reset_con_line1, "reset_con_line1", OKL_CFG_ROW, 67)                                     \
    X(reset_con_line2, "reset_con_line2", OKL_CFG_ROW, 68)                                     \
    X(factory_con_line1, "factory_con_line1", OKL_CFG_ROW, 69)                                 \
    X(factory_con_line2, "factory_con_line2", OKL_CFG_ROW, 70)                                 \
    X(factory_recon_line1, "factory_recon_line1", OKL_CFG_ROW, 71)                             \
    X(factory_recon_line2, "factory_recon_line2", OKL_CFG_ROW, 72)                             \
    X(netswitch_updating, "Inner_Net_Switcher_updating_line1", OKL_CFG_ROW, 73)

/* One parser per key: 0 when its key is in the line (its target is then set), 1 when not. */
#define OKL_CFG_DECLARE_PARSER(fn, key, kind, target) int okl_menu_cfg_##fn(const char *line);
/* Expands to one prototype per entry; the first becomes int okl_menu_cfg_shortcut_key1(const char
   *line). The key name, kind and target are dropped here, and the helper macro is undefined
   straight after so that another user of the table can define its own. Table order matters when
   one line holds two keys: with matrix_name written before vendor_name on the same line,
   vendor_name still wins because it is tried first, and matrix_name is not set. The "=" in the
   searched text keeps a key from matching a longer name that merely starts with it. */
OKL_PANEL_CFG_KEYS(OKL_CFG_DECLARE_PARSER)
#undef OKL_CFG_DECLARE_PARSER

/* Number of keys. */
int okl_cfg_key_count(void);
/* One line through the parsers in their order; 0 when a key was found, 1 otherwise. */
int okl_cfg_parse_line(const char *line);
/* Reads the file (a device path, mapped under the root); nothing without a path or file. */
void okl_cfg_loadfile(const char *cfg_file_path);

#endif
