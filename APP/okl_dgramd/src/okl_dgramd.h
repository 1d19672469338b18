/* okl_dgramd: the UDP control server. One port, ONE protocol session for all peers, replies
 * to the sender of the datagram that completed a command, and the supervisor's
 * notification lines sent to the peers of a registry of ten. */
#ifndef OKL_DGRAMD_H
#define OKL_DGRAMD_H

#include <netinet/in.h>

#include "okl_prtl_frame_define.h"
#include "okl_types.h"

#define OKL_DGRAMD_DEFAULT_PORT 50000
#define OKL_DGRAMD_READ 2048   /* bytes of one datagram or standard-input read */
#define OKL_DGRAMD_POLL_MS 500
#define OKL_DGRAMD_CHECK_MS 1000 /* the session's time-out check at least this often */
#define OKL_DGRAMD_PEERS 10
#define OKL_DGRAMD_DRAIN 1024 /* datagrams read from the socket per pass at most */
#define OKL_DGRAMD_PEER_BUDGET 212992 /* bytes a peer may have waiting when SO_RCVBUF is unknown */

/* The port object of the session (clinfo first). */
typedef struct obj_okl_dgramd_dev {
    char clinfo[OKL_PRTL_CLINFO_LEN];
    char name[128];
    int lst_port;
    struct sockaddr_in svr_addr;
    struct sockaddr_in clt_addr;
    int fd;
} OBJ_OKL_DGRAMD_DEV;

extern OBJ_OKL_DGRAMD_DEV m_okl_dgramd_dev_info;

/* Writers (okl_dgramd_io.cpp). While a notification line is executed, the echo writer
 * sends each piece the session writes at once, one datagram each, to the registered peers
 * but the excluded one (so pieces keep the order and pacing a direct asker gets). Outside
 * a notification line (a time-out answer of the session, whose stored writer is the last
 * one handed to it) it answers the latest sender like the reply writer. */
int okl_dgramd_write_for_q7(const u8 *buff, int buf_len, void *cldev_info);
int okl_dgramd_write_for_q7_echo(const u8 *buff, int buf_len, void *cldev_info);
/* Starts (active) or ends the fan-out of a notification line; excluded may be null. */
void okl_dgramd_echo_begin(const struct sockaddr_in *excluded);
void okl_dgramd_echo_end(void);
/* One datagram without waiting: its length (0 for an empty one), -1 when none is waiting,
 * -2 without a socket, another negative value for a failure; the sender in *from. */
int okl_dgramd_read(int fd, u8 *buf, size_t len, struct sockaddr_in *from);
/* Rewrites clinfo with the latest sender. */
void okl_dgramd_set_clinfo(OBJ_OKL_DGRAMD_DEV *dev);

/* Peer registry (okl_dgramd_registry.cpp). */
void okl_dgramdechodb_class_init(void);
int okl_dgramdechodb_query_record(const struct sockaddr_in *addr);
int okl_dgramdechodb_add_client(const struct sockaddr_in *addr);
int okl_dgramdechodb_get_client_record_number(void);
int okl_dgramdechodb_get_client(int index, struct sockaddr_in *out);
/* Sends bytes as one datagram to every registered peer but excluded (when not null). */
void upd_echo_multiple_client(int fd, const u8 *bytes, int length, const struct sockaddr_in *excluded);

/* Main loop (okl_dgramd_loop.cpp); returns the exit status. */
int okl_dgramd_loop(OBJ_OKL_DGRAMD_DEV *dev, void *session);

/* Frees the session, closes the library and ends with status (SIGINT: 2). */
[[noreturn]] void okl_dgramd_end(void *session, int status);

#endif
