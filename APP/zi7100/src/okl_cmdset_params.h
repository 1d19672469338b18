/* Handlers of the signal-identifier (X-), video-parameter, audio-parameter and EDID
 * commands, and the functions they share. Handlers take the session as the command table
 * hands it over and report every outcome through the reply writers. */
#ifndef OKL_CMDSET_PARAMS_H
#define OKL_CMDSET_PARAMS_H

#include "okl_cmdset.h"
#include "okl_xbar_dll_for_app.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- signal identifiers of the X- commands (DIR.PORT_TYPE.index.SIGNAL.channel) ---- */

typedef enum EM_X_PORT_TYPE {
    em_xcmd_port_type_unknown = -1,
    em_xcmd_port_type_hdmi = 0,
    em_xcmd_port_type_hdbt = 1,
    em_xcmd_port_type_sdi = 2,
    em_xcmd_port_type_analog_audio = 3,
    em_xcmd_port_type_amplified_audio = 4,
    em_xcmd_port_type_mic = 5,
    em_xcmd_port_type_rs232 = 6,
    em_xcmd_port_type_ir = 7,
    em_xcmd_port_type_usb_A = 8,
    em_xcmd_port_type_usb_B = 9
} EM_X_PORT_TYPE;

typedef enum EM_X_SIGNAL_TYPE {
    em_xcmd_signal_type_unknown = -1,
    em_xcmd_signal_type_video = 0,
    em_xcmd_signal_type_audio = 1,
    ex_xcmd_signal_type_rs232 = 2,
    ex_xcmd_signal_type_ir = 3,
    ex_xcmd_signal_type_usb = 4
} EM_X_SIGNAL_TYPE;

typedef struct okl_q7_xcmd_port_id {
    EM_MATRIX_IO_TYPE port_dir;
    EM_X_PORT_TYPE port_type;
    s16 port_index;
} OKL_Q7_XCMD_PORT_ID;

typedef struct okl_q7_xcmd_signal_id {
    OKL_Q7_XCMD_PORT_ID x_port_id;
    EM_X_SIGNAL_TYPE signal_type;
    s16 channel_index;
} OKL_Q7_XCMD_SIGNAL_ID;

/* 0 passes. */
typedef int (*OKL_Q7_XCMD_CHECK)(const OKL_Q7_XCMD_SIGNAL_ID *signal_id);

typedef struct okl_q7_xcmd_lut_element {
    int cmd_id;
    EM_X_PORT_TYPE port_type;
    EM_X_SIGNAL_TYPE signal_type;
    s16 channel_index;
    u8 sfun_id;
    int sfun_min;
    int sfun_max;
    OKL_Q7_XCMD_CHECK fun_check_handle;
} OKL_Q7_XCMD_LUT_ELEMENT;

#define OKL_Q7_XCMD_LUT_ROWS 2

extern const char *const m_xcmd_port_dir_list[4];
extern const char *const m_xcmd_port_type_list[11];
extern const char *const m_xcmd_signal_type_list[6];
extern const OKL_Q7_XCMD_LUT_ELEMENT m_okl_cmdset_xcmd_lut[OKL_Q7_XCMD_LUT_ROWS];

/* Position - 1 of the first entry whose first cmd_str_len characters are the text; -1. */
int okl_cmdset_xcmd_get_list_index(const char *cmd_str, int cmd_str_len, const char *const *list_str_array,
                                   int list_array_size);
/* 0; -1 null argument; -2 syntax; -3 value. *end_point is left after the last digits. */
int okl_cmdset_xcmd_get_port_id(const char *cmd_value_string, const char **end_point, OKL_Q7_XCMD_PORT_ID *port_id);
int okl_cmdset_xcmd_get_signal_id(const char *cmd_value_string, const char **end_point,
                                  OKL_Q7_XCMD_SIGNAL_ID *signal_id);
/* The session's parameters as one identifier (pattern fields -1 / negative: any). 0, or
 * -3 after ERR 003, -1 after ERR 001. */
int okl_cmdset_xcmd_isvalid_signal_id(OBJ_Q7_MSG *session, OKL_Q7_XCMD_SIGNAL_ID *signal_id,
                                      const OKL_Q7_XCMD_SIGNAL_ID *pattern);
/* Row index; -1 no row; -2 the row's check refused. */
int okl_cmdset_xcmd_get_lut_id(int cmd_id, const OKL_Q7_XCMD_SIGNAL_ID *signal_id);
/* Text length; -1 (arguments); the signal form also -2 (empty port text), -3 (over 32). */
int okl_cmdset_xcmd_print_port_id(const OKL_Q7_XCMD_PORT_ID *port_id, char *buffer, int length);
int okl_cmdset_xcmd_print_signal_id(const OKL_Q7_XCMD_SIGNAL_ID *signal_id, char *buffer, int length);
void okl_cmdset_xcmd_reply(OBJ_Q7_MSG *session, const OKL_Q7_XCMD_SIGNAL_ID *signal_id, u8 sfun_id, int value);
void okl_cmdset_get_xcmd_signal_id(OBJ_Q7_MSG *session);
void okl_cmdset_set_xcmd_signal_id(OBJ_Q7_MSG *session);

/* ---- video parameters ------------------------------------------------------------- */

typedef struct okl_struct_vidres_map {
    int q7_id;
    const char *resolusion_name;
    int okla_id;
} OKL_STRUCT_VIDRES_MAP;

#define OKL_Q7_VIDRES_ROWS 38
extern const OKL_STRUCT_VIDRES_MAP m_okl_vidres_map_tag[OKL_Q7_VIDRES_ROWS + 1];

/* The other column of the resolution map; -1 for a negative or unknown argument. */
int okl_cmdset_vparam_get_res_oklaID(int q7_id);
int okl_cmdset_vparam_get_res_q7ID(int okla_id);

void okl_cmdset_get_hdcp_stat(OBJ_Q7_MSG *session);
void okl_cmdset_get_signal(OBJ_Q7_MSG *session);
void okl_cmdset_get_display(OBJ_Q7_MSG *session);
void okl_cmdset_get_extdisplay(OBJ_Q7_MSG *session);
void okl_cmdset_set_hdcp_mode(OBJ_Q7_MSG *session);
void okl_cmdset_get_hdcp_mode(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_hdcp_mode(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_hdcp_mode(OBJ_Q7_MSG *session);
void okl_cmdset_get_portdir(OBJ_Q7_MSG *session);
void okl_cmdset_get_detailtiming(OBJ_Q7_MSG *session);
void okl_cmdset_set_h_phase(OBJ_Q7_MSG *session);
void okl_cmdset_get_h_phase(OBJ_Q7_MSG *session);
void okl_cmdset_set_v_frz(OBJ_Q7_MSG *session);
void okl_cmdset_get_v_frz(OBJ_Q7_MSG *session);
void okl_cmdset_set_v_pattern(OBJ_Q7_MSG *session);
void okl_cmdset_get_v_pattern(OBJ_Q7_MSG *session);
void okl_cmdset_set_vid_res(OBJ_Q7_MSG *session);
void okl_cmdset_get_vid_res(OBJ_Q7_MSG *session);
void okl_cmdset_set_brightness(OBJ_Q7_MSG *session);
void okl_cmdset_get_brightness(OBJ_Q7_MSG *session);
void okl_cmdset_set_contrast(OBJ_Q7_MSG *session);
void okl_cmdset_get_contrast(OBJ_Q7_MSG *session);
/* Without a command word of their own. */
void okl_cmdset_set_portdir(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_portdir(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_portdir(OBJ_Q7_MSG *session);
void okl_cmdset_set_outdelay(OBJ_Q7_MSG *session);
void okl_cmdset_get_outdelay(OBJ_Q7_MSG *session);

/* ---- audio parameters ------------------------------------------------------------- */

void okl_cmdset_aud_get_parame_by_portid(OBJ_Q7_MSG *session, EM_MATRIX_PARA_LIST subparam_id);
/* The port (> 0), or negative after an error reply. ioflag -1: any direction. */
int okl_cmdset_aud_set_parame_by_portid(OBJ_Q7_MSG *session, int ioflag, EM_MATRIX_PARA_LIST subparam_id,
                                        u32 param_value_min, u32 param_value_max, int reback_ioflag);
/* 0; -1 after ERR 003 (stage not 0 or 1); -3 after ERR 034 (direction differs). */
int okl_cmdset_aud_check_inparameter(OBJ_Q7_MSG *session, int ioflag, int port_index);
void okl_cmdset_aud_get_oneparame(OBJ_Q7_MSG *session, int ioflag, EM_MATRIX_PARA_LIST subparam_id);
void okl_cmdset_aud_set_oneparame(OBJ_Q7_MSG *session, int ioflag, EM_MATRIX_PARA_LIST subparam_id,
                                  u32 param_value_min, u32 param_value_max);
/* Unmutes the port when its card reports it muted. */
void okl_cmdset_check_mute(OBJ_OKL_XBAR_HANDLE *handle, int port_id);

void okl_cmdset_get_audlvl(OBJ_Q7_MSG *session);
void okl_cmdset_set_audlvl(OBJ_Q7_MSG *session);
void okl_cmdset_get_mix(OBJ_Q7_MSG *session);
void okl_cmdset_set_mix(OBJ_Q7_MSG *session);
void okl_cmdset_get_mute(OBJ_Q7_MSG *session);
void okl_cmdset_set_mute(OBJ_Q7_MSG *session);
void okl_cmdset_get_balance(OBJ_Q7_MSG *session);
void okl_cmdset_set_balance(OBJ_Q7_MSG *session);
void okl_cmdset_get_bass(OBJ_Q7_MSG *session);
void okl_cmdset_set_bass(OBJ_Q7_MSG *session);
void okl_cmdset_get_treble(OBJ_Q7_MSG *session);
void okl_cmdset_set_treble(OBJ_Q7_MSG *session);
void okl_cmdset_get_eq_lvl(OBJ_Q7_MSG *session);
void okl_cmdset_set_eq_lvl(OBJ_Q7_MSG *session);
/* Without a command word of their own. */
void okl_cmdset_get_ext_emb(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_emb(OBJ_Q7_MSG *session);
void okl_cmdset_get_35dir(OBJ_Q7_MSG *session);
void okl_cmdset_set_35dir(OBJ_Q7_MSG *session);
void okl_cmdset_get_aud_arc(OBJ_Q7_MSG *session);
void okl_cmdset_set_aud_arc(OBJ_Q7_MSG *session);
void okl_cmdset_get_35src(OBJ_Q7_MSG *session);
void okl_cmdset_set_35src(OBJ_Q7_MSG *session);
void okl_cmdset_get_aud_matrixsrc(OBJ_Q7_MSG *session);
void okl_cmdset_set_aud_matrixsrc(OBJ_Q7_MSG *session);

/* ---- EDID ------------------------------------------------------------------------- */

/* The EDID a port shows for edid_type (0 input, 1 output, 2 card default) into 256 bytes;
 * an output without a display gives its card's default. 0 or the library's error. */
int okl_cmdset_get_edid_port(OBJ_OKL_XBAR_HANDLE *handle, int edid_type, int port_id, u8 *edid_buf);
/* 1 the source EDID is there to copy, 0 use each destination's default, negative error. */
int okl_cmdset_edid_check_outsink(OBJ_OKL_XBAR_HANDLE *handle, int edid_type, int port_id);
/* The port's card default as its input EDID: 0 or the library's error. */
int okl_cmdset_set_edid_default(OBJ_OKL_XBAR_HANDLE *handle, int port_id);
/* The safe flag of CPEDID's parameters (cut off them): 0 or 1, -1 none, -3 malformed. */
int okl_cmdset_get_save_mode(char *params);
/* 0 valid; -1 unusable; -2 data-block end; -3 detailed-timing count; -4 block count;
 * -6 checksum (rewritten in place). */
int okl_cmdset_ediddata_is_valid(u8 *edid, int size);
/* Gives a one-block EDID (256-byte buffer) the matrix default's extension block: 0, -1. */
int okl_cmdset_update_ediddata_block2(OBJ_OKL_XBAR_HANDLE *handle, u8 *edid, int len);
/* Repairs of a 256-byte EDID (the block count also of 128 bytes). */
void okl_cmdset_update_ediddata_block2_offset(u8 *edid, int len);
void okl_cmdset_update_ediddata_block2_DIDsnum(u8 *edid, int len);
void okl_cmdset_update_ediddata_blocknum(u8 *edid, int size);
/* Writes the checksum byte of block (0 or 1) of a 256-byte EDID; the checksum. */
int okl_cmdset_CountEDIDCRC(u8 *edid, int block);
/* Device notice scripts, numeric arguments; results ignored. safe < 0: not given. */
void okl_dup_bcast_edid_cpedid(int src_type, int src_port, int dst_port, int safe);
void okl_dup_bcast_edid_ldedid(int size, int dst_port, int safe);

void okl_cmdset_get_gedid(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_gedid(OBJ_Q7_MSG *session);
void okl_cmdset_set_cpedid(OBJ_Q7_MSG *session);
void okl_cmdset_set_ldedid(OBJ_Q7_MSG *session);
void okl_cmdset_set_ldedid_checkformat(OBJ_Q7_MSG *session);
void okl_cmdset_set_ldedid_normal(OBJ_Q7_MSG *session);
void okl_cmdset_set_ldedid_opt(OBJ_Q7_MSG *session);

#ifdef __cplusplus
}
#endif

#endif
