/* Uploaded files and their installers: the kinds a LOAD may carry (firmware image
 * packages, system packages, configuration documents), their name checks, the starters
 * that hand a received file to its installer, and the in-process package installer. */
#ifndef OKL_CMDSET_IAP_H
#define OKL_CMDSET_IAP_H

#include <stdio.h>

#include "okl_xbar_dll_for_app.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum EM_UPFILE_TYPE {
    em_upfile_unknown = 0,
    em_upfile_xpka = 1,
    em_upfile_xpkb = 2,
    em_upfile_json = 3
} EM_UPFILE_TYPE;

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

#define OKL_IAP_FNAME_MAX 63   /* characters of an upload's file name */
#define OKL_IAP_PARAM_MAX 127  /* characters of a LOAD parameter text, its blank included */
#define OKL_IAP_TYPES_MAX 10
#define OKL_IAP_SUBF_MAX 64

/* A configuration document. */
typedef struct obj_iap_json {
    const char *from_path;
    const char *obj_dir;
    const char *filename;
    int dev_port;
    int size;
} OBJ_IAP_JSON;

/* A firmware image package, by its name. */
typedef struct okl_struct_iap_cmd_info {
    int app_flag;     /* 0 input card, 1 output card, 2 board image */
    int port_number;
    int slot_id;      /* 1..17, 203..206, 255 every slot */
    int type_number;
    int type_value[OKL_IAP_TYPES_MAX];
    int ver_major;
    int ver_minor;
    int ver_build;
    char name[128];
    unsigned long filesize;
    int subfile_number;
} IAP_CMD_INFO, OKL_STRUCT_IAP_CMD_INFO;

typedef struct zpacket_sfile_obj {
    char name[64];
    u32 size;
    EM_CHECK_TYPE check_type;
    u32 check_value;
    EM_ZPACK_SFILE_TYPE type;
} OBJ_ZPACK_SUB_FILE;

/* A system package. */
typedef struct zpacket_obj {
    char path[256];
    int homeindex;
    u32 size;
    OBJ_ZPACK_SUB_FILE *subfile;
    void *dllhandle;
} OBJ_ZPACK_FILE;

struct iap_obj;
typedef int (*FUNC_IAP_METHOD)(OBJ_OKL_XBAR_HANDLE *handle, struct iap_obj *info);

/* One upload. The kind's own record lives inside it (kind), so that two sessions that
 * classify at once never share one; type_obj points into kind. */
typedef struct iap_obj {
    char fpath[128];
    char fname[64];
    int fid;
    u32 size;
    EM_UPFILE_TYPE file_type;
    EM_CHECK_TYPE check_type;
    u32 check_value;
    void *type_obj;
    FUNC_IAP_METHOD *iap_method;
    union {
        OBJ_IAP_JSON json;
        IAP_CMD_INFO xpka;
        OBJ_ZPACK_FILE xpkb;
    } kind;
} OBJ_OKL_IAP;

/* The last classified upload of each kind (process-wide). Read them through
 * okl_iap_last_records, which copies them under the lock that guards their updates. */
extern OBJ_IAP_JSON m_okl_iap_json_info;
extern IAP_CMD_INFO m_iap_xpka_info;
extern OBJ_ZPACK_FILE m_okl_iap_xpkb_info;
void okl_iap_last_records(OBJ_IAP_JSON *json, IAP_CMD_INFO *xpka, OBJ_ZPACK_FILE *xpkb);

/* 0 when the upload may proceed, negative otherwise. info may be NULL. */
int okl_iap_cmdinfo_is_valid(const char *text, OBJ_OKL_IAP *info);
/* 100 answer later, 0 or above done, negative failed (-1 unknown kind). */
int okl_iap_process(OBJ_OKL_XBAR_HANDLE *handle, OBJ_OKL_IAP *info);

int okl_iap_json_cmdinfo_is_valid(const char *text, OBJ_OKL_IAP *info);
int okl_iap_json_process(OBJ_OKL_XBAR_HANDLE *handle, OBJ_IAP_JSON *json);
int okl_iap_xpka_cmdinfo_is_valid(const char *text, OBJ_OKL_IAP *info);
int okl_analyse_iapcmd_load(const char *text, IAP_CMD_INFO *cmd);
int okl_analyse_iapcmd_type(const char *types, IAP_CMD_INFO *cmd);
int okl_iap_xpka_process(OBJ_OKL_XBAR_HANDLE *handle, IAP_CMD_INFO *cmd);
int okl_iap_xpkb_cmdinfo_is_valid(const char *text, OBJ_OKL_IAP *info);
int okl_iap_xpkb_process(OBJ_OKL_XBAR_HANDLE *handle, OBJ_ZPACK_FILE *pack);

/* The in-process package installer (exported; the firmware upload tool has its own). */
extern OBJ_ZPACK_SUB_FILE m_okl_iap_xpkb_subf_buff[OKL_IAP_SUBF_MAX];
extern u8 m_okl_iap_xpkb_subf_flag[OKL_IAP_SUBF_MAX];
/* Takes the image and script entries of a package's info.xml into the table; *updatecfg
 * (when given) gets the script entry. 0, or -1 when the file cannot be opened or the table
 * is full. */
int okl_iap_xpkb_read_info_xml(const char *path, OBJ_ZPACK_SUB_FILE **updatecfg);
int okl_iap_xpkb_update_info_xml(OBJ_OKL_XBAR_HANDLE *handle);
void okl_iap_xpkb_init_subf_buff(void);
void okl_iap_xpkb_init_subf_node(OBJ_ZPACK_SUB_FILE *node);
/* 0 with *node set, -1 when every entry is in use. */
int okl_iap_xpkb_new_subf_node(OBJ_ZPACK_SUB_FILE **node);
void okl_iap_xpkb_destory_subf_node(void);
/* Copies info->size bytes of source into /tmp/<fname>: 0; -1 no source or it ended first
 * (the copy is removed); -2 the copy cannot be created or written. */
int okl_iap_update_file(OBJ_OKL_IAP *info, FILE *source);
int okl_iap_subboard_process(OBJ_OKL_XBAR_HANDLE *handle, IAP_CMD_INFO *cmd);
int okl_iap_signal_board_process(OBJ_OKL_XBAR_HANDLE *handle, int io_flag, int board, int type, u32 version,
                                 const char *path);
/* 1 when path is a container (its image written to out_path), 0 a plain image, -1 a
 * container whose length runs past the file or that cannot be extracted. */
int okl_analize_updatefile(const char *path, char *out_path, int out_len);

#ifdef __cplusplus
}
#endif

#endif
