/* okl_seriald: the serial control server. One serial port, one protocol session of a
 * protocol library loaded by path (-m), and the supervisor's bare lines from standard
 * input fed to the same session. */
#ifndef OKL_SERIALD_H
#define OKL_SERIALD_H

#include "okl_prtl_frame_define.h"
#include "okl_types.h"
#include "okl_xbar_dll.h"

#define OKL_SERIALD_READ 512
#define OKL_SERIALD_POLL_MS 1000
#define OKL_SERIALD_HUP_PAUSE_MS 1000 /* a hung-up port is polled again after this pause */

/* The port object of the session (clinfo first). */
typedef struct obj_okl_seriald_dev {
    char clinfo[OKL_PRTL_CLINFO_LEN];
    char name[128];
    int speed;
    int databit;
    int stopbit;
    int check;
    int fd;
} OBJ_OKL_SERIALD_DEV;

extern OBJ_OKL_SERIALD_DEV m_okl_seriald_dev_info;
extern void *prtllib;
extern const OBJ_OKL_PTRL_FRAME *prtlobj;
extern void *prtlhandle;
extern OBJ_OKL_XBAR_HANDLE *dllhandle;

int okl_seriald_write(const u8 *buff, int buf_len, void *cldev_info);

/* Loads the protocol library (dlopen, immediate binding) and finds its object; false with
 * the loader's error logged. */
bool okl_seriald_load_prtl(const char *path);

/* Main loop; returns when the session reports a negative state. */
void okl_seriald_loop(OBJ_OKL_SERIALD_DEV *dev);

/* Frees the session, closes the port and the library, ends with status. */
[[noreturn]] void okl_seriald_end(int status);

#endif
