/* okl_ferry: installs an uploaded firmware package. An image package (.xpka) names its
 * target, card types and version in its file name and is sent to the qualifying cards or
 * boards through the library's firmware update; a system package (.xpkb) is a zip whose
 * update script is run after its files' checksums matched. */
#ifndef OKL_FERRY_H
#define OKL_FERRY_H

#include <stddef.h>

#include "okl_types.h"
#include "okl_xbar_dll.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_FERRY_TEXT_LEN 128
#define OKL_FERRY_TYPE_MAX 10
#define OKL_FERRY_BOARD_MAX 64
/* Name parts and their buffers (text widths 7, 31, 15, 15). */
#define OKL_FERRY_IO_LEN 8
#define OKL_FERRY_TYPES_LEN 32
#define OKL_FERRY_VERSION_LEN 16
#define OKL_FERRY_SLOT_LEN 16

#define OKL_FERRY_PROC_FILE "/tmp/okl_ferry.proc.infor"
#define OKL_FERRY_BOOT_HOOK "/nandflash/run.d/A00precdel.sh"
#define OKL_FERRY_BOOT_HOOK_LINE "rm -rf /tmp/db/matrix_server.db \n"
/* The tool's own folder for a system package's files. */
#define OKL_FERRY_XPKB_DIR "/tmp/okl_ferry_xpkb"
#define OKL_FERRY_XPKB_LIST "info.xml"
#define OKL_FERRY_XPKB_SCRIPT "updatecfg"

/* Slot ids beyond the card slots. */
#define OKL_FERRY_SLOT_ALL 255
#define OKL_FERRY_TARGET_CTRL 203   /* controller board */
#define OKL_FERRY_TARGET_NET 204    /* network-switch board, sent through the controller */
#define OKL_FERRY_TARGET_MON 205    /* fan and monitor board */
#define OKL_FERRY_TARGET_BACK 206   /* back board, sent through the controller */

/* Run results (the last announcement; 3 also makes the exit status 2). */
#define OKL_FERRY_RESULT_DONE 0
#define OKL_FERRY_RESULT_FAIL 3
#define OKL_FERRY_RESULT_BACKBOARD 4
#define OKL_FERRY_RESULT_SYSTEM 5
/* Board phase result of a successful back-board update. */
#define OKL_FERRY_BACKBOARD_DONE 100

/* Announcements (code 25 of the system-parameter signal). */
#define OKL_FERRY_ANNOUNCE_START 1
#define OKL_FERRY_ANNOUNCE_PROGRESS 2

typedef enum EM_FERRY_FILE_TYPE {
    em_ferry_file_unknown = 0,
    em_ferry_file_xpka = 1,
    em_ferry_file_xpkb = 2
} EM_FERRY_FILE_TYPE;

typedef struct iap_cmd_info {
    s32 app_flag;    /* 0 input cards, 1 output cards, 2 an internal board */
    s32 port_number; /* number after IN / OUT; -1 none */
    s32 slot_id;     /* 1..17, 255 every card slot, 203..206 a board; -1 unparsed */
    s32 type_number;
    s32 type_value[OKL_FERRY_TYPE_MAX];
    s32 ver_major;
    s32 ver_minor;
    s32 ver_build;
    char filepath[OKL_FERRY_TEXT_LEN]; /* folder of the package */
    char name[OKL_FERRY_TEXT_LEN];     /* base name as given */
    s32 filesize;
    s32 subfile_number;
    s32 update_board_number;
    s32 update_board_list[OKL_FERRY_BOARD_MAX];      /* card slot or target number */
    s32 update_board_type_list[OKL_FERRY_BOARD_MAX]; /* 0 forced, 255 internal target */
    s32 upover_board_number;
} IAP_CMD_INFO, OKL_STRUCT_IAP_CMD_INFO;

/* ---- image packages ---------------------------------------------------------------- */

EM_FERRY_FILE_TYPE system_check_file_type(const char *path);
/* Run result 0, 3 or 4. */
int system_upload_xpka_file(OBJ_OKL_XBAR_HANDLE *handle, const char *path);

/* Name parsing: 0; -1 structure (a missing "[", "_", "]", an empty part, a part over its
 * width, a name over 127 characters); -2 IO or type list; -3 version; -4 slot. */
int okl_analyse_iapcmd_load(const char *fname, IAP_CMD_INFO *info);
/* Card type list "12&13": 0; -1 empty; -2 malformed. At most ten ids are kept. */
int okl_analyse_iapcmd_type(const char *types, IAP_CMD_INFO *info);
/* Target rules: 0; -4 slot; -5 port count. */
int okl_analyse_iapcmd_valid(const IAP_CMD_INFO *info);
/* Path, name, rules and the plan of boards: 0 or the first failure. */
int okl_iap_xpka_cmdinfo_is_valid(OBJ_OKL_XBAR_HANDLE *handle, const char *path, IAP_CMD_INFO *info);
int okl_analyse_iapcmd_boardnumber(OBJ_OKL_XBAR_HANDLE *handle, IAP_CMD_INFO *info);
/* The card type id to announce for the slot or target (0 forced, 255 internal), or a
 * negative value when it does not qualify. */
int okl_check_single_board_is_waiting_update(OBJ_OKL_XBAR_HANDLE *handle, int slot, const IAP_CMD_INFO *info);

/* 0, 100 (back board updated) or negative. */
int okl_iap_xpka_process(OBJ_OKL_XBAR_HANDLE *handle, IAP_CMD_INFO *info);
int okl_iap_subboard_process(OBJ_OKL_XBAR_HANDLE *handle, IAP_CMD_INFO *info);
/* One board: the library's result (0 success, -26 no sub-chip update needed). */
int okl_iap_signal_board_process(OBJ_OKL_XBAR_HANDLE *handle, int io_dir, int board, int type_id, const char *path);
int ext_okl_xbar_iap_card_SubChip(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, const char *filepath, s16 card_type_id,
                                  EM_MATRIX_IO_TYPE card_vid_io_dir);

/* Container test: 1 a container (the L + 4 bytes from offset 8 are in out_path, path and
 * "-1"); 0 a plain image; -1 a container that ends before its L + 4 bytes (nothing kept). */
int okl_analize_updatefile(const char *path, char *out_path, size_t out_len);

/* Progress file: created when missing; one line written over the whole file. */
void okl_iap_progress_create(void);
void okl_iap_progress_write(const char *line);

/* Announcement on the inner-signal bus: bit 0x2000, code 25, value in bits 31..24. */
void okl_iapsys_send_sys_irq(OBJ_OKL_XBAR_HANDLE *handle, int value);

/* ---- system packages ------------------------------------------------------------------ */

typedef enum EM_CHECK_TYPE {
    em_check_default = 0,
    em_check_adds = 0,
    em_check_crc16 = 1,
    em_check_crc32 = 2,
    em_check_md5 = 3
} EM_CHECK_TYPE;

typedef enum EM_ZPACK_SFILE_TYPE {
    em_zpack_sfile_other = 0,
    em_zpack_sfile_xpka = 1,
    em_zpack_sfile_script = 2,
    em_zpack_sfile_xml = 3
} EM_ZPACK_SFILE_TYPE;

#define OKL_FERRY_SUBFILE_NAME_LEN 64
#define OKL_FERRY_SUBFILE_MAX 64

typedef struct zpacket_sfile_obj {
    char name[OKL_FERRY_SUBFILE_NAME_LEN];
    u32 size;
    EM_CHECK_TYPE check_type;
    u32 check_value;
    EM_ZPACK_SFILE_TYPE type;
} OBJ_ZPACK_SUB_FILE;

extern OBJ_ZPACK_SUB_FILE m_okl_iap_xpkb_subf_buff[OKL_FERRY_SUBFILE_MAX];
extern u8 m_okl_iap_xpkb_subf_flag[OKL_FERRY_SUBFILE_MAX];

/* Run result 5 (installed) or 3. */
int system_upload_xpkb_file(const char *path);
/* 0 installed; -1 not unpacked, refused or a checksum differs; -2 no info.xml; 1 no
 * update script listed. */
int okl_iap_xpkb_process(const char *path);
/* One line of info.xml: 1 a kept entry (in *entry), 0 a line to ignore, -1 a broken kept
 * line (no name, size or crc, a value without its closing apostrophe or not a number, a
 * name over 63 characters or holding "/" or ".."). */
int okl_iap_xpkb_parse_info_line(const char *line, OBJ_ZPACK_SUB_FILE *entry);
/* Fills the table from the list: 0; -1 a broken line or more than 64 entries; -2 the
 * file cannot be opened. */
int okl_iap_xpkb_read_info_xml(const char *xml_path);
/* Checks every entry in the folder: 0 all match and "updatecfg" is listed; 1 all match,
 * no script; -1 a file missing or its CRC16 differs. Clears the table. */
int okl_iap_xpkb_update_info_xml(const char *folder);
void okl_iap_xpkb_init_subf_buff(void);
OBJ_ZPACK_SUB_FILE *okl_iap_xpkb_new_subf_node(void);

#ifdef __cplusplus
}
#endif

#endif
