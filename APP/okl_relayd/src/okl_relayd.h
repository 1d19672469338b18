/* okl_relayd: one TCP client at a time relayed as datagrams to the UDP control server on
 * the loopback address, and that server's datagrams back to the client. */
#ifndef OKL_RELAYD_H
#define OKL_RELAYD_H

#include <netinet/in.h>

#include "okl_types.h"

#define OKL_RELAYD_TCP_CHUNK 128        /* TCP bytes per datagram */
#define OKL_RELAYD_DGRAM_MAX (64 * 1024) /* a datagram is relayed whole */
#define OKL_RELAYD_DEFAULT_TCP 1000
#define OKL_RELAYD_DEFAULT_UDP 50000

/* The datagram client aimed at the UDP server. */
typedef struct okl_dgramdc_obj {
    struct sockaddr_in server_addr;
    int udp_client_fid;
} OKL_DGRAMDC_OBJ;

typedef struct obj_okl_relayd_client {
    int id;
    int fd;
    struct sockaddr_in addr;
} OBJ_OKL_RELAYD_CLIENT;

/* The relay's own layout of the server record. */
typedef struct obj_okl_relayd_dev {
    char name[128];
    u32 scport;
    struct sockaddr_in sv_addr;
    OBJ_OKL_RELAYD_CLIENT cl_info[1];
    int fd;
    u32 cmdport;
    OKL_DGRAMDC_OBJ cmdsrv;
} OBJ_OKL_RELAYD_DEV;

int okl_dgramdc_create(OKL_DGRAMDC_OBJ *client, const char *addr, int port);
int okl_dgramdc_writebytes(OKL_DGRAMDC_OBJ *client, const u8 *bytes, int length);
/* One datagram without waiting; its sender in *from (when not null). */
int okl_dgramdc_readbytes(OKL_DGRAMDC_OBJ *client, u8 *buf, int size, struct sockaddr_in *from);

int okl_tcp_listen(OBJ_OKL_RELAYD_DEV *dev);

/* Relays one client until it ends; returns when it has (its socket is then closed). */
void okl_tcp_process(OBJ_OKL_RELAYD_DEV *dev);

/* Acts on recorded signals: SIGINT ends the relay with status 1. */
void okl_relayd_signals(void);

#endif
