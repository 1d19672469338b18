/* Enumerations of the matrix control library. Their values are stored in the state
 * database, travel inside inner signals and reach clients: every value is fixed.
 * -1 means unknown throughout. */
#ifndef OKL_XBAR_ENUMS_H
#define OKL_XBAR_ENUMS_H

/* Gives names to the numeric codes for cards, ports, signals, EDIDs and card parameters. Most are
   plain codes in which one value holds at a time; the ability enums for sink signal, colour space
   and colour depth are combined bit by bit instead. Negative values are true as conditions and 0
   is often a real state, so compare with an enumerator rather than testing for non-zero. New
   values belong at unused numbers, since renumbering would change the meaning of what is already
   stored. */
typedef enum EM_MATRIX_CARD_STATE {
    em_matrix_card_dllbusy = -2,
    em_matrix_card_unknown = -1,
    em_matrix_card_offline = 0,
    em_matrix_card_online = 1,
    /* The same number as online, so the two cannot be told apart and a switch can have a case for
       only one of them. */
    em_matrix_card_init = 1,
    em_matrix_card_normal = 2,
    em_matrix_card_power_down = 3,
    em_matrix_card_uart_error = 4,
    em_matrix_card_iap = 5
} EM_MATRIX_CARD_STATE;

/* The EDID services compare the stored direction with in and out exactly. A port stored as mix,
   undefined or unknown therefore matches neither, and its input and load requests are refused with
   -2. */
typedef enum EM_MATRIX_IO_TYPE {
    em_matrix_unknown = -1,
    em_matrix_in = 0,
    em_matrix_out = 1,
    em_matrix_mix = 2,
    em_matrix_ioundefine = 3
} EM_MATRIX_IO_TYPE;

typedef enum EM_MATRIX_POWER_STATE {
    em_matrix_powerunknow = -1,
    em_matrix_poweroff = 0,
    em_matrix_poweron = 1,
    /* Sits beside off and on as a third value, so code that treats everything but 0 as power on
       would take it for on. */
    em_matrix_powernochange = 2
} EM_MATRIX_POWER_STATE;

/* Here -1 is the unlinked state and 0 is already a link mode, so a plain truth test gets both
   wrong. */
typedef enum EM_MATRIX_CARD_LINKMODE {
    em_matrix_card_unlink = -1,
    em_matrix_card_slink = 0,
    em_matrix_card_dlink = 1
} EM_MATRIX_CARD_LINKMODE;

/* Each value is one less than the generation in its name: generation 3 is stored as 2. Compare
   with the enumerators, not with the generation number. */
typedef enum EM_MATRIX_CARD_GEN {
    em_matrix_card_gen_unknown = -1,
    em_matrix_card_gen_1 = 0,
    em_matrix_card_gen_2 = 1,
    em_matrix_card_gen_3 = 2
} EM_MATRIX_CARD_GEN;

/* A switch with three states: -1 is non-zero, so only a comparison with enable tells enabled from
   unknown. The audio matrix, IRQ, UART setting and sync enums below have the same shape. */
typedef enum EM_MATRIX_CARD_IAP {
    em_matrix_card_iap_unknown = -1,
    em_matrix_card_iap_disable = 0,
    em_matrix_card_iap_enable = 1
} EM_MATRIX_CARD_IAP;

typedef enum EM_MATRIX_CARD_AUDIOMATRIX {
    em_matrix_card_audiomatrix_unknown = -1,
    em_matrix_card_audiomatrix_disable = 0,
    em_matrix_card_audiomatrix_enable = 1
} EM_MATRIX_CARD_AUDIOMATRIX;

typedef enum EM_MATRIX_CARD_NETWORK {
    em_matrix_card_network_unknown = -1,
    em_matrix_card_network_disable = 0,
    em_matrix_card_network_enable = 1,
    em_matrix_card_network_cmdctrl = 2,
    /* The sum of enable (1) and cmdctrl (2), so a comparison with enable alone misses it. */
    em_matrix_card_network_enable_and_cmdctrl = 3,
    em_matrix_card_network_havenetsw = 4,
    em_matrix_card_network_enable_and_havenetsw = 5,
    em_matrix_card_network_enable_and_cmdctrl_and_havenetsw = 5
} EM_MATRIX_CARD_NETWORK;

typedef enum EM_MATRIX_CARD_IRQ {
    em_matrix_card_irq_unknown = -1,
    em_matrix_card_irq_disable = 0,
    em_matrix_card_irq_enable = 1
} EM_MATRIX_CARD_IRQ;

typedef enum EM_MATRIX_CARD_UARTSETTING {
    em_matrix_card_uartset_unknown = -1,
    em_matrix_card_uartset_disable = 0,
    em_matrix_card_uartset_enable = 1
} EM_MATRIX_CARD_UARTSETTING;

typedef enum EM_MATRIX_CARD_SYNC {
    em_matrix_card_sync_unknown = -1,
    em_matrix_card_sync_disable = 0,
    em_matrix_card_sync_enable = 1
} EM_MATRIX_CARD_SYNC;

typedef enum EM_MATRIX_CARD_CHIP_TYPE {
    em_matrix_card_chip_unknown = -1,
    em_matrix_card_chip_P89V51RD2BN = 0,
    em_matrix_card_chip_STC11F60XE = 1,
    em_matrix_card_chip_STC89LE516RD_PLUS = 2,
    em_matrix_card_chip_STC90C516RD_PLUS = 3,
    em_matrix_card_chip_LPC1768 = 4,
    em_matrix_card_chip_LPC1778 = 5,
    em_matrix_card_chip_BROADCOM = 6
} EM_MATRIX_CARD_CHIP_TYPE;

/* Has no unknown value, and -1 lies outside the range a C++ enum of 0 to 2 can hold. A converter
   such as enum_or has to fall back on one of the real values here. */
typedef enum EM_MATRIX_SIGNAL_SRC {
    em_matrix_sig_src_subboard = 0,
    em_matrix_sig_src_core = 1,
    em_matrix_sig_app = 2
} EM_MATRIX_SIGNAL_SRC;

/* HDMI and DVI have values of their own next to active, so a comparison with active alone misses 2
   and 3. */
typedef enum EM_MATRIX_INPUT_SIGNAL_STATUS {
    em_matrix_input_signal_unknown = -1,
    em_matrix_input_signal_none = 0,
    em_matrix_input_signal_active = 1,
    em_matrix_input_signal_hdmi = 2,
    em_matrix_input_signal_dvi = 3
} EM_MATRIX_INPUT_SIGNAL_STATUS;

/* Same layout as the input signal status, but a separate type: value 1 is plugin here and active
   there. */
typedef enum EM_MATRIX_OUTPUT_DISPLAY_STATUS {
    em_matrix_output_display_unknown = -1,
    em_matrix_output_display_none = 0,
    em_matrix_output_display_plugin = 1,
    em_matrix_output_display_hdmi = 2,
    em_matrix_output_display_dvi = 3
} EM_MATRIX_OUTPUT_DISPLAY_STATUS;

/* The numbers are codes in rising version order, not version digits: 1.4 is stored as 1 and 2.0 as
   2. */
typedef enum EM_MATRIX_HDCP_VERSION {
    em_matrix_HDCP_version_unknown = -1,
    em_matrix_HDCP_version_none = 0,
    em_matrix_HDCP_version_1_4 = 1,
    em_matrix_HDCP_version_2_0 = 2
} EM_MATRIX_HDCP_VERSION;

/* A code for one rate, not a bit set. A rate n from 1 up corresponds to the ability bit 1 << (n -
   1): 8K is 3 here and 4 in EM_MATRIX_SINK_SIGNAL_ABILITY. 2K is 0 and has no bit. */
typedef enum EM_MATRIX_TMDS_RATES {
    em_matrix_signal_TMDS_rates_unknown = -1,
    em_matrix_signal_TMDS_rates_2K = 0,
    em_matrix_signal_TMDS_rates_4K30 = 1,
    em_matrix_signal_TMDS_rates_4K60 = 2,
    em_matrix_signal_TMDS_rates_8K = 3
} EM_MATRIX_TMDS_RATES;

/* Needs a table to reach the ability bits, not a shift: YUV444 is 1 here and bit 2 there, YUV422
   is 2 here and bit 1 there, and YUV420 is 3 here and bit 4 there. */
typedef enum EM_MATRIX_COLORSPACE_STATUS {
    em_matrix_signal_cs_unknown = -1,
    em_matrix_signal_cs_RGB444 = 0,
    em_matrix_signal_cs_YUV444 = 1,
    em_matrix_signal_cs_YUV422 = 2,
    em_matrix_signal_cs_YUV420 = 3
} EM_MATRIX_COLORSPACE_STATUS;

/* Steps by one per depth, while the ability enum doubles: 48 bit is 3 here and bit 4 there. */
typedef enum EM_MATRIX_COLORDEPTH_STATUS {
    em_matrix_signal_cd_unknown = -1,
    em_matrix_signal_cd_24bit = 0,
    em_matrix_signal_cd_30bit = 1,
    em_matrix_signal_cd_36bit = 2,
    em_matrix_signal_cd_48bit = 3
} EM_MATRIX_COLORDEPTH_STATUS;

/* The three ability sets are bit sets of the values 1, 2 and 4; 0 is the base ability. */
typedef enum EM_MATRIX_SINK_SIGNAL_ABILITY {
    /* In two's complement -1 has all bits set, so a mask test on an unknown ability finds every
       bit. Rule out -1 before testing bits. */
    em_matrix_ssignal_support_unknown = -1,
    em_matrix_ssignal_support_2K = 0,
    em_matrix_ssignal_support_4K30 = 1,
    em_matrix_ssignal_support_4K60 = 2,
    /* The highest single bit, not the highest set: 1, 2 and 4 together give 7. A range check that
       ends at this enumerator would turn 5, 6 and 7 into unknown. */
    em_matrix_ssignal_support_8K = 4
} EM_MATRIX_SINK_SIGNAL_ABILITY;

/* YUV422 and YUV444 are in the other order than in EM_MATRIX_COLORSPACE_STATUS. */
typedef enum EM_MATRIX_COLORSPACE_ABILITY {
    em_matrix_cs_support_unknown = -1,
    em_matrix_cs_support_RGB444 = 0,
    em_matrix_cs_support_YUV422 = 1,
    em_matrix_cs_support_YUV444 = 2,
    em_matrix_cs_support_YUV420 = 4
} EM_MATRIX_COLORSPACE_ABILITY;

typedef enum EM_MATRIX_COLORDEPTH_ABILITY {
    em_matrix_cd_support_unknown = -1,
    em_matrix_cd_support_24bit = 0,
    em_matrix_cd_support_30bit = 1,
    em_matrix_cd_support_36bit = 2,
    em_matrix_cd_support_48bit = 4
} EM_MATRIX_COLORDEPTH_ABILITY;

/* Selects the source in the port EDID services. Reading accepts in, load and default; writing
   accepts in on an input port and load on an output port, and refuses default with -2. */
typedef enum EM_MATRIX_EDID_TYPE {
    em_matrix_edid_unknow = -1,
    em_matrix_edid_in = 0,
    em_matrix_edid_load = 1,
    em_matrix_edid_default = 2
} EM_MATRIX_EDID_TYPE;

/* Not a bit set: v is 0, so v | a gives 1, which is a, not av. A test for video has to accept 0
   and 2, a test for audio 1 and 2. */
typedef enum EM_MATRIX_PORT_TYPE {
    em_matrix_port_v = 0,
    em_matrix_port_a = 1,
    em_matrix_port_av = 2
} EM_MATRIX_PORT_TYPE;

typedef enum EM_MATRIX_NET_PORT_TYPE {
    em_matrix_net_tcp = 0,
    em_matrix_net_udp = 1
} EM_MATRIX_NET_PORT_TYPE;

/* Zero is an operation, so a request that was merely cleared to zero asks for a close. */
typedef enum EM_MATRIX_NET_PORT_OPERATION {
    em_matrix_net_port_close = 0,
    em_matrix_net_port_open = 1,
    em_matrix_net_port_reset = 2
} EM_MATRIX_NET_PORT_OPERATION;

/* The values are the IP version numbers themselves. Zero names neither, and a range check from 4
   to 6 would let 5 through. */
typedef enum EM_MATRIX_IP_TYPE {
    em_matrix_ip_v4 = 4,
    em_matrix_ip_v6 = 6
} EM_MATRIX_IP_TYPE;

/* Reset is 0, so a zeroed variable reads as reset; start from unknown where nothing has been
   received yet. */
typedef enum EM_MATRIX_CARD_PARAM_IRQ_TYPE {
    em_matrix_card_param_irq_unknown = -1,
    em_matrix_card_param_irq_reset = 0,
    em_matrix_card_param_irq_mac = 1,
    em_matrix_card_param_irq_ip = 2,
    em_matrix_card_param_irq_mask = 3,
    em_matrix_card_param_irq_gate = 4,
    em_matrix_card_param_irq_tcp = 5,
    em_matrix_card_param_irq_udp = 6,
    em_matrix_card_param_irq_eth = 7
} EM_MATRIX_CARD_PARAM_IRQ_TYPE;

typedef enum EM_MATRIX_FACTORY_MODE {
    em_matrix_oklen_mode = 0,
    em_matrix_nelvor_mode = 1
} EM_MATRIX_FACTORY_MODE;

/* Zero means no reboot, so unlike the parameter IRQ types above a cleared variable asks for
   nothing. */
typedef enum EM_MATRIX_IRQ_REBOOT_OPT {
    em_irq_reboot_none = 0,
    em_irq_reboot_reset = 1,
    em_irq_reboot_factory = 2,
    em_irq_reboot_update = 3
} EM_MATRIX_IRQ_REBOOT_OPT;

typedef enum EM_MATRIX_DEVSTAT {
    em_matrix_dev_init = 0,
    em_matrix_dev_normal = 1,
    em_matrix_dev_busy = 2,
    em_matrix_dev_error = 3
} EM_MATRIX_DEVSTAT;

/* Normal is 0 and unknown is -1, so an alarm test should look for values above 0; testing for
   non-zero would report unknown as an alarm. */
typedef enum EM_MATRIX_EMNT_ALARM_TYPE {
    em_card_alarm_unknow = -1,
    em_card_alarm_normal = 0,
    em_card_alarm_warn = 1,
    em_card_alarm_iic = 2
} EM_MATRIX_EMNT_ALARM_TYPE;

typedef enum EM_MATRIX_REGISTER_TYPE {
    em_reg_type_unknown = -1,
    em_reg_type_fpga = 0,
    em_reg_type_swchip = 1
} EM_MATRIX_REGISTER_TYPE;

/* Selects which version is meant and has no unknown value; 0 already selects the library. */
typedef enum EM_MATRIX_VER_TYPE {
    em_matrix_ver_lib = 0,
    em_matrix_ver_back_hd = 1,
    em_matrix_ver_ctrl_hd = 2
} EM_MATRIX_VER_TYPE;

typedef enum EM_MATRIX_OEM_INFO {
    em_oem_id = 0,
    em_oem_name = 1,
    em_oem_devname = 2,
    em_oem_hostname = 3
} EM_MATRIX_OEM_INFO;

typedef enum EM_MATRIX_PARA_RELEVANCE {
    em_relevance_unknown = -1,
    em_no_relevance = 0,
    em_relevance = 1,
    em_port_relevance = 2,
    em_param_port_relevance = 3
} EM_MATRIX_PARA_RELEVANCE;

/* Unknown is 0 here and in EM_MATRIX_PARA_ABILITY, not -1, so a zeroed record reads as unknown. */
typedef enum EM_MATRIX_PARA_FUC_TYPE {
    em_para_func_unknown = 0,
    em_para_func_numeric = 1,
    em_para_func_bit_option = 2,
    em_para_func_str = 3
} EM_MATRIX_PARA_FUC_TYPE;

/* Codes, not bits: query is possible for 2 and 4, set for 3 and 4. A mask test fails, as 3 shares
   a bit with 2 although it does not allow a query. */
typedef enum EM_MATRIX_PARA_ABILITY {
    em_para_ability_unknow = 0,
    em_para_ability_sup_none = 1,
    em_para_ability_sup_query_only = 2,
    em_para_ability_sup_set_only = 3,
    em_para_ability_sup_query_and_set = 4
} EM_MATRIX_PARA_ABILITY;

/* Card type ids. Three enumerators carry the prefix em_matrix_btyte_. */
typedef enum EM_MATRIX_BOARD_TYPE {
    /* The lookup of a slot's card type may give a negative result, and the EDID code then neither
       uses nor deletes the port's file. */
    em_matrix_btype_NULL = -1,
    /* Together with the three VGA types (16 to 18) and SDI types 32 and 33, this type gets the DVI
       default and one-block input EDIDs. */
    em_matrix_btype_DVI_NoHDCP = 0,
    em_matrix_btype_DVI_HDCP = 1,
    em_matrix_btype_HDMI_NoHDCP = 2,
    em_matrix_btype_HDMI_HDCP = 3,
    em_matrix_btype_DUAL_DVI_NoHDCP = 4,
    em_matrix_btype_DUAL_DVI_HDCP = 5,
    em_matrix_btype_SACLAR = 6,
    /* The only type given the DP default; the DP types with audio, 28 and 29, fall through to the
       HDMI one. */
    em_matrix_btype_DP = 7,
    em_matrix_btype_SDI = 8,
    em_matrix_btype_FIBER_NoHDCP = 9,
    em_matrix_btype_FIBER_HDCP = 10,
    em_matrix_btype_CAT5E_NoHDCP = 11,
    em_matrix_btype_CAT5E_HDCP = 12,
    em_matrix_btype_ONLY_CVBS = 13,
    em_matrix_btype_ONLY_YC = 14,
    em_matrix_btype_ONLY_YUV = 15,
    em_matrix_btype_VGA = 16,
    em_matrix_btype_VGA_SAUDIO = 17,
    em_matrix_btype_VGA_DAUDIO = 18,
    em_matrix_btype_ONLY_VIDEO = 19,
    em_matrix_btype_VIDEO_SAUDIO = 20,
    em_matrix_btype_VIDEO_DAUDIO = 21,
    /* Its input EDIDs live in files like those of types 32 and 33, but it gets the HDMI default
       and is not limited to one block. */
    em_matrix_btype_AUDIO_ANALOG = 22,
    em_matrix_btype_ONLY_DAUDIO = 23,
    em_matrix_btype_HDMI_HDCP_AngAUDIO = 24,
    em_matrix_btype_HDMI_HDCP_DigAUDIO = 25,
    em_matrix_btype_DUAL_FIBER_NoHDCP = 26,
    em_matrix_btype_DUAL_FIBER_HDCP = 27,
    em_matrix_btype_DP_AngAUDIO = 28,
    em_matrix_btype_DP_DigAUDIO = 29,
    em_matrix_btype_HDBASET_HDCP = 30,
    em_matrix_btype_FIBER_OD = 31,
    /* This number is the first byte of each input EDID file written for such a card. If it
       changed, existing files would no longer match and would be replaced by the card default. */
    em_matrix_btype_SDI_AngAUDIO = 32,
    em_matrix_btype_SDI_DigAUDIO = 33,
    em_matrix_btype_HDBT_LITE = 34,
    em_matrix_btype_VEXAT_AngAUDIO = 35,
    em_matrix_btype_VEXAT_DigAUDIO = 36,
    em_matrix_btyte_RESERVE_37 = 37,
    em_matrix_btype_RESERVE_38 = 38,
    em_matrix_btype_RESERVE_39 = 39,
    em_matrix_btype_RESERVE_40 = 40,
    em_matrix_btype_KWQX = 41,
    em_matrix_btype_KWQX_Ang = 42,
    em_matrix_btype_VEXAT = 43,
    em_matrix_btype_VEXATA = 44,
    em_matrix_btype_HDBT = 45,
    em_matrix_btype_HDBT_Ang = 46,
    em_matrix_btyte_TEST = 47,
    em_matrix_btype_LARM = 48,
    em_matrix_btype_ZentaQX = 49,
    em_matrix_btype_ZentaQXA = 50,
    em_matrix_btyte_R274_QUARN = 51,
    em_matrix_btype_R274A_QUARN = 52,
    em_matrix_btype_EMonitor = 53,
    em_matrix_btype_WQX2 = 54,
    em_matrix_btype_WQXA2 = 55,
    em_matrix_btype_HDBT_CSC = 56,
    em_matrix_btype_HDBTA_CSC = 57,
    em_matrix_btype_Y9S = 58,
    em_matrix_btype_HDBT_DSC = 59,
    em_matrix_btype_HDBTA_DSC = 60,
    em_matrix_btype_WQS = 61,
    em_matrix_btype_RESERVE_62 = 62,
    em_matrix_btype_R279 = 63,
    /* The EDID file code removes a stale file only for types from 0 to 64, so 65, the unknown
       type, leaves the file in place. */
    em_matrix_btype_ETHSWITCH = 64,
    em_matrix_btype_UNKNOW = 65
} EM_MATRIX_BOARD_TYPE;

/* Card parameter ids. 170 and 171 carry two names each; which one is meant follows from
 * the card the parameter is sent to. */
typedef enum EM_MATRIX_PARA_LIST {
    /* Ids start at 1, so 0 names no parameter. The numbering has gaps, for instance 15 to 19, 37
       and 63, and a check against the first and last id alone would accept those numbers. */
    em_resolution_detect_adjustment = 1,
    em_phase_mode = 2,
    em_gain = 3,
    em_equalization = 4,
    em_emphasis = 5,
    em_pc_dvd = 6,
    em_video_compensation = 7,
    em_hdcp_out_set = 8,
    em_hdmi_out_set = 9,
    em_colorspace_out_set = 10,
    em_deepcolor_out_set = 11,
    em_pattern_select = 12,
    em_out_mode = 13,
    em_seamless_enable = 14,
    em_brightness = 20,
    em_contrast = 21,
    em_hue = 22,
    em_color_saturation = 23,
    em_sharpness = 24,
    em_color_temperature = 25,
    em_motion_contrast = 26,
    em_gamma = 27,
    em_video_filter_type_set = 28,
    em_y_delay = 29,
    em_phase_adjustment = 30,
    em_gain_adjustment = 31,
    em_equalization_adjustment = 32,
    em_emphasis_adjustment = 33,
    em_compensation_adjustment = 34,
    em_fan_status = 35,
    em_card_port_reset = 36,
    em_scale_cut_mode = 38,
    em_out_windows_adjust = 39,
    em_video_freeze = 40,
    em_tv_format = 41,
    em_video_format = 42,
    em_picture_aspect_ratio_mode = 43,
    em_pbp_adjustment = 44,
    em_out_resolution = 45,
    em_input_hor_position_adjustment = 46,
    em_input_ver_position = 47,
    em_input_hor_size_adjustment = 48,
    em_input_ver_size_adjustment = 49,
    em_output_hor_position_adjustment = 50,
    em_output_ver_position_adjustment = 51,
    em_output_hor_size_adjustment = 52,
    em_output_ver_size_adjustment = 53,
    em_zoom_b_hor_position_adjustment = 54,
    em_zoom_b_ver_position_adjustment = 55,
    em_zoom_b_hor_size_adjustment = 56,
    em_zoom_b_ver_size_adjustment = 57,
    em_zoom_w_hor_position = 58,
    em_zoom_w_ver_position = 59,
    em_zoom_w_hor_size_adjustment = 60,
    em_zoom_w_ver_size_adjustment = 61,
    em_resolution = 62,
    em_hor_total_pixels_set = 64,
    em_ver_total_pixels_set = 65,
    em_get_max_input_pixel_clock = 66,
    em_horizontal_start = 67,
    em_horizontal_active = 68,
    em_vertical_start = 69,
    em_vertical_active = 70,
    em_dp_channels = 71,
    em_dpcp = 72,
    em_restore_setup = 73,
    em_recall_setup = 74,
    em_switch_speed = 75,
    em_volume = 81,
    em_background_volume = 82,
    em_mic_volume = 83,
    em_audio_balance = 84,
    em_background_balance = 85,
    em_mic_balance = 86,
    em_audio_bass = 87,
    em_audio_treble = 88,
    em_audio_sample_frequency = 89,
    em_audio_sample_size = 90,
    em_audio_mute = 91,
    em_audio_midrange = 92,
    em_audio_loudness = 93,
    em_audio_mix_mode = 94,
    em_audio_stereo_mode = 95,
    em_audio_talk_over = 96,
    em_audio_aux_delay = 97,
    em_audio_select = 98,
    em_audio_channel = 99,
    em_matrix_audio_direction = 100,
    em_matrix_audio_source = 101,
    em_arc_enable = 102,
    em_arc_audio_source = 103,
    em_ext_audio_out_direction = 104,
    em_ext_audio_out_source = 105,
    em_hdmi_audio_out_source = 106,
    em_hdcp_in_version = 110,
    em_signal_information = 121,
    em_inport_information = 122,
    em_monitor_information = 123,
    em_outport_information = 124,
    em_temperature = 125,
    em_voltage = 126,
    em_edid_status = 127,
    em_bus_status = 128,
    em_aud_act_speed = 151,
    em_hdcp_in_enable = 155,
    em_hdbt_long_mode = 156,
    em_analog_audio_setting = 158,
    em_gen2_arc_enable_disable = 159,
    em_gen2_ana_3_5_dir = 160,
    em_gen2_input_card_analog_out_src = 161,
    em_gen2_output_card_analog_out_src = 162,
    em_gen2_input_card_audio_matrix_in_src = 163,
    em_gen2_output_card_audio_matrix_in_src = 164,
    em_gen2_input_port_hdcp_ver_max_support = 165,
    em_gen2_output_signal_hdcp_encrypt_ver = 166,
    em_gen1_nomal_hdcp_set = 167,
    em_gen1_hdbt_in_set_cable_long_short_line_mode = 168,
    em_gen1_hdbt_out_set_cable_long_short_line_mode = 169,
    /* Shares 170 with the next enumerator, so one switch cannot have a case for both; pick the
       card kind first. The same holds for 171. */
    em_gen1_no_arc_set_ana_port_dir = 170,
    em_netswitch_port_vlan = 170,
    em_gen2_sup_arc_set_ana_port_dir = 171,
    em_poe_status = 171
} EM_MATRIX_PARA_LIST;

#endif
