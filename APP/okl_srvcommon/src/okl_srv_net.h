/* Socket helpers of the control servers. Every descriptor they make is close-on-exec:
 * programs that protocol commands start must not inherit client or listening sockets. */
#ifndef OKL_SRV_NET_H
#define OKL_SRV_NET_H

#include <netinet/in.h>
#include <stddef.h>

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* okl_tcp_read: the peer's end of stream. */
#define OKL_TCP_READ_EOF (-1)
/* A broken connection (EPIPE, ECONNRESET). */
#define OKL_TCP_BROKEN (-32)

/* One recv without waiting: the byte count; 0 when nothing is waiting; OKL_TCP_READ_EOF
 * at the end of the peer's stream; OKL_TCP_BROKEN for a broken connection; -errno for
 * other failures. */
int okl_tcp_read(int fd, u8 *buf, size_t len);
/* One send without waiting and without SIGPIPE: the count sent; 0 when the socket would
 * block; OKL_TCP_BROKEN for a broken connection; -errno for other failures. */
int okl_tcp_write(int fd, const u8 *buf, size_t len);

/* Dotted IPv4 text of an address (at most 20 characters with its NUL). */
void okl_srv_addr_text(const struct sockaddr_in *addr, char *buf, size_t len);

/* Milliseconds of a monotonic clock. */
u64 okl_srv_now_ms(void);

#ifdef __cplusplus
}
#endif

#endif
