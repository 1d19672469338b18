/* okl_renew: installs a system update archive (a tar holding the script update.config and
 * one .tar.bz2 with the update's contents) by unpacking both into a work directory and
 * running the script there. */
#ifndef OKL_RENEW_H
#define OKL_RENEW_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_RENEW_NAME_LEN 64
#define OKL_RENEW_CHECK_LEN 128
#define OKL_RENEW_DEFAULT_DIR "/tmp/"
#define OKL_RENEW_CONFIG_NAME "update.config"
#define OKL_RENEW_UPDATE_SUFFIX ".tar.bz2"
#define OKL_RENEW_TRACE_FILE "/tmp/log"
#define OKL_RENEW_LOG_TAG "okl_renew"

typedef enum OKL_ENUM_RENEW_RETURN {
    RETURN_SUCCESS = 0,
    RETURN_ERR_FILEFORMAT = 2,
    RETURN_ERR_CHECK = 3,
    RETURN_ERR_UNKNOW_ARGS = 4,
    RETURN_ERR_NO_ARGS = 5,
    RETURN_ERR_UNPACK = 6,
    RETURN_ERR_CONFIG = 7,
    RETURN_ERR_LIST = 255
} OKL_ENUM_RENEW_RETURN;

typedef struct update_file_info {
    char name[OKL_RENEW_NAME_LEN];
    char check_value[OKL_RENEW_CHECK_LEN];
    s32 check_value_len;
} OBJ_UPDATE_FILE;

typedef struct update_packet_info {
    const char *objdir;
    OBJ_UPDATE_FILE update_file;
    OBJ_UPDATE_FILE config_file;
} OBJ_OKL_RENEW_PACKET;

extern OBJ_OKL_RENEW_PACKET m_okl_renew_packet_info;

/* Judges an archive listing: names is tar's name listing (one member a line), types the
 * first character of each line of its verbose listing, in the same order. Keeps
 * update.config (top level) and one name ending in .tar.bz2 into pkt when pkt is not
 * null. RETURN_SUCCESS, or RETURN_ERR_FILEFORMAT for a listing that is not exactly one of
 * each, a kept name over 63 characters, an absolute member, a member holding "..", or a
 * member that is neither a regular file nor a folder (links, devices, FIFOs). With
 * need_pair 0 only the members are judged (the inner archive). */
int okl_renew_check_listing(const char *names, const char *types, int need_pair, OBJ_OKL_RENEW_PACKET *pkt);

/* Lists the archive with tar and judges it: RETURN_SUCCESS, RETURN_ERR_FILEFORMAT, or
 * RETURN_ERR_LIST when tar cannot be started. */
int okl_renew_check_file(const char *archive);
/* tar -x of the archive into the work directory: RETURN_SUCCESS or RETURN_ERR_UNPACK. */
int okl_renew_untar(const char *archive);
/* Judges and unpacks the inner archive in the work directory: RETURN_SUCCESS,
 * RETURN_ERR_FILEFORMAT (hostile members) or RETURN_ERR_UNPACK (any output of tar). */
int okl_renew_untarbz2(void);
/* Makes update.config executable, runs it traced into /tmp/log, copies the trace to the
 * log: RETURN_SUCCESS or RETURN_ERR_CONFIG. */
int okl_renew_run_config(void);

void print_err(int code);
/* md5sum of the file: the 32 hex characters into buf (at least 33 bytes); their count,
 * or -1. */
int okl_md5_get_by_file(const char *file, char *buf, int buflen);

#ifdef __cplusplus
}
#endif

#endif
