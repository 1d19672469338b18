/* Inside the matrix control library: the role opens and closes of the session, the
 * switch queues, the inner-signal sockets and the names of the shared objects. Exported
 * for the library's own units and its tests. */
#ifndef OKL_INTRA_MATRIX_DLL_H
#define OKL_INTRA_MATRIX_DLL_H

#include "okl_xbar_dll.h"
#include "okl_devswitch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Device paths and names (mapped under the root where they are used). */
#define OKL_XBAR_PID_FILE "/var/run/okl_xbar_dll.pid"
#define OKL_XBAR_SHM_NAME "/.okl_xbar_shm.mm"
#define OKL_XBAR_DEBUG_FILE "/nandflash/lib/.libokl_xbar.debug"
#define OKL_XBAR_SIG_DIR "/var/run/"
/* The short program name that opens in the core role. */
#define OKL_XBAR_CORE_NAME "okl_hwsrv"
/* Card UART: base UART number 5, /dev/ttyPSC4. */
#define OKL_XBAR_CARD_UART 5

/* The core's socket descriptor, used by the fan-out. */
extern int m_okl_mq_info_mqdes;

int okl_xbar_open_for_core(OBJ_OKL_XBAR_HANDLE *handle);
int okl_xbar_open_for_app(OBJ_OKL_XBAR_HANDLE *handle);
int okl_xbar_open_for_debug(OBJ_OKL_XBAR_HANDLE *handle);
int okl_xbar_close_for_core(OBJ_OKL_XBAR_HANDLE *handle);
int okl_xbar_close_for_app(OBJ_OKL_XBAR_HANDLE *handle);

/* ---- switch queue: a fixed-capacity stack of route pairs, no lock of its own ---- */
#define OKL_XBAR_SWBUFF_ERR 0xFF
OBJ_OKL_XBAR_SW_BUFF *okl_xbar_swbuff_create(u32 capacity);
void okl_xbar_swbuff_clean(OBJ_OKL_XBAR_SW_BUFF *buff);
void okl_xbar_swbuff_free(OBJ_OKL_XBAR_SW_BUFF *buff);
int okl_xbar_swbuff_push(OBJ_OKL_XBAR_SW_BUFF *buff, const OBJ_OKL_XBAR_SW_PORT *in, const OBJ_OKL_XBAR_SW_PORT *out);
int okl_xbar_swbuff_pop(OBJ_OKL_XBAR_SW_BUFF *buff, OBJ_OKL_XBAR_SW_PORT *in, OBJ_OKL_XBAR_SW_PORT *out);

/* ---- inner-signal sockets: AF_UNIX datagrams, never blocking ---- */
OBJ_OKL_XBAR_MQ_HANDLE *okl_xbar_mq_open(const char *name);
int okl_xbar_mq_close(OBJ_OKL_XBAR_MQ_HANDLE *handle);
int okl_xbar_mq_sendto(int mqdes, OBJ_OKL_XBAR_MQ_MSG *msg);
int okl_xbar_mq_recvfrom(int mqdes, OBJ_OKL_XBAR_MQ_MSG *msg);

/* Row callback of the core's fan-out (one tabsignal row). */
int inner_sig_detect_send(void *sig_info, int field_number, char **field_value, char **field_name);

#ifdef __cplusplus
}
#endif

#endif
