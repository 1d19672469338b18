/* okl_labelweb: the CGI program behind the port-name web page. It keeps portName.json in
 * the web root: GET makes sure the file exists, POST changes one port's name in place. */
#ifndef OKL_LABELWEB_H
#define OKL_LABELWEB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes of the texts taken from a request (terminator not counted). */
#define OKL_CGI_CMD_LEN 32
#define OKL_CGI_DIR_LEN 12
#define OKL_CGI_NAME_LEN 32
/* Entries of each array of portName.json, whatever the chassis size. */
#define OKL_CGI_PORT_COUNT 34
/* Largest request body taken in. */
#define OKL_CGI_BODY_MAX 4096

#define OKL_CGI_PORTNAME_JSON "/nandflash/webserver/thttpd/www/portName.json"
#define OKL_CGI_OEM_DB "/nandflash/database/matrix_oem_info.db"

typedef enum EM_MATRIX_OEM {
    OEM_NELVOR = 0,
    OEM_OKLEN = 1
} EM_MATRIX_OEM;

typedef enum OKL_ENUM_PORT_DIR {
    enum_outpot = 0, /* the "out" array */
    enum_inpot = 1   /* the "in" array */
} OKL_ENUM_PORT_DIR;

/* One parsed request. cgi_name holds the name's bytes (JSON escapes of the body decoded,
 * whole UTF-8 characters only). */
typedef struct obj_cgi_cmd_infor {
    char cgi_cmd[OKL_CGI_CMD_LEN + 1];
    char cgi_dir[OKL_CGI_DIR_LEN + 1];
    uint32_t cgi_index;
    char cgi_name[OKL_CGI_NAME_LEN + 1];
    uint32_t cgi_colon_num;
} OBJ_CGI_CMD_INFOR;

/* Request handling; each writes exactly one reply. */
int okl_cgi_mode_get(void);
int okl_cgi_mode_post(void);

/* The reply: header lines and empty line, then the status body. */
void okl_cgi_web_response_http_header(void);
void okl_cgi_web_response_status(int success, const char *extra);

/* The terminated request body into *infor (cleared first). */
void okl_cgi_webtocgi_cmd_parse(const char *body, OBJ_CGI_CMD_INFOR *infor);
/* 0, or -1 (no record) .. -6 (bad name); each failure logged. */
int okl_cgi_webtocgi_cmd_valid(const OBJ_CGI_CMD_INFOR *infor);

/* Writes the record's name into its entry of portName.json; 0 or -1. */
int okl_cgi_portName_json_update(const OBJ_CGI_CMD_INFOR *infor);
int okl_cgi_portName_json_update_name(OKL_ENUM_PORT_DIR dir, const OBJ_CGI_CMD_INFOR *infor);
/* Creates portName.json with the default names when it does not exist; 0 or -1. */
int okl_cgi_recover_default_portname_jsonfile(void);

/* OEM id of the current OEM record; 0 with the id stored, -1 (id left as it was). */
int okl_cgi_matrix_get_oem_id(int *oem_id);

/* Runs a fixed command line through the shell; its status. */
int okl_cgi_btool_system(const char *cmdline);

#ifdef __cplusplus
}
#endif

#endif
