/* okl_streamd: the TCP control server. One listening port, up to 32 client slots, each with
 * its own thread and protocol session, and the supervisor's notification lines from
 * standard input handed to every client but the one whose command caused them. */
#ifndef OKL_STREAMD_H
#define OKL_STREAMD_H

#include <netinet/in.h>
#include <pthread.h>
#include <sys/epoll.h>

#include <atomic>

#include "okl_basefifo.h"
#include "okl_prtl_frame_define.h"
#include "okl_types.h"
#include "okl_xbar_dll.h"

#define OKL_STREAMD_CLIENTS 32
#define OKL_STREAMD_QUEUE 1024      /* bytes a client slot queues */
#define OKL_STREAMD_SOCK_READ 64    /* bytes of one socket read */
#define OKL_STREAMD_STDIN_READ 64   /* bytes of one standard-input read */
#define OKL_STREAMD_DRAIN 1024      /* bytes a client thread takes per turn */
#define OKL_STREAMD_WAIT_S 3        /* a client thread's longest wait */
#define OKL_STREAMD_IDLE_MS 1000    /* epoll wait; every session's time-out check at least this often */
#define OKL_STREAMD_DEFAULT_PORT 5000
#define OKL_STREAMD_TURN_WIDTH 4u    /* commands of different clients that run at once */
#define OKL_STREAMD_TURN_SLICE_MS 20 /* a command keeps its place this long at most before the next goes alongside */
#define OKL_STREAMD_LEAVE_WAIT_MS 2000 /* a newcomer's longest wait for a leaving client's slot (its thread only ends, but a busy machine may take a while to run it) */

typedef enum EM_POINT_STAT {
    em_point_unused = 0,
    em_point_run = 1,
    em_point_stop = 2, /* never set */
    em_point_error = 3
} EM_POINT_STAT;

/* One client slot; the port object of its protocol session (clinfo first). The slot mutex
 * guards everything below it, and every call into the session. */
typedef struct obj_okl_tcpcl_dev {
    char clinfo[OKL_PRTL_CLINFO_LEN];
    int id;
    pthread_t th_id;
    u32 tid;
    int fd;
    EM_POINT_STAT state;
    void *prtl;
    struct sockaddr_in addr;
    int pip_read;
    int pip_write;
    struct __fifo fifo;
    pthread_cond_t cond;
    pthread_mutex_t mtx;
    int msg_flag;
    int pollfd;
    struct epoll_event event;
    /* The socket is in the epoll set (reporting once per arming). It leaves it while the
     * queue is full (the sender is then held by TCP flow control) and for good at the
     * peer's end of stream. */
    int armed;
    /* Bumped at every allocation: an event queued for the slot's previous client is
     * recognised and ignored. */
    u32 generation;
    /* Hand-over of a socket that became readable while the client thread held the slot
     * (atomics, read without the slot mutex): in_command is 1 while the thread runs its
     * session; want_read is set by the epoll thread when it found the slot held, and taken
     * by whichever thread reads the socket next and arms it again. */
    int in_command;
    int want_read;
    /* The peer is gone for good: its connection was reset or a reply to it failed. Nothing
     * more of it runs; what it queued and left unread is dropped with the slot. */
    int gone;
} OBJ_OKL_TCPCL_DEV;

typedef struct obj_okl_streamd_dev {
    char name[128];
    u32 scport;
    struct sockaddr_in sv_addr;
    OBJ_OKL_TCPCL_DEV cl_info[OKL_STREAMD_CLIENTS];
    int fd;
    int pollfd;
} OBJ_OKL_STREAMD_DEV;

extern OBJ_OKL_STREAMD_DEV *mp_okl_streamd_dev_info;
extern pthread_mutex_t m_okl_streamd_mtx;
extern size_t m_okl_streamd_cnnt_cnt;
extern OBJ_OKL_XBAR_HANDLE *dllhandle;
/* Set when the server ends: no new protocol session is created. */
extern std::atomic<bool> m_okl_streamd_stopping;

/* A slot's state, read without its mutex by the accept loop (which must never wait for a
 * client busy with a command) and by the epoll thread's first look. */
static inline EM_POINT_STAT okl_streamd_cl_state(const OBJ_OKL_TCPCL_DEV *cl)
{
    return static_cast<EM_POINT_STAT>(__atomic_load_n(&cl->state, __ATOMIC_ACQUIRE));
}
static inline void okl_streamd_cl_set_state(OBJ_OKL_TCPCL_DEV *cl, EM_POINT_STAT st)
{
    __atomic_store_n(&cl->state, st, __ATOMIC_RELEASE);
}

/* Slots (okl_streamd_slots.cpp) */
void okl_streamd_slots_init(OBJ_OKL_STREAMD_DEV *dev);
OBJ_OKL_TCPCL_DEV *okl_streamd_get_free_cl(OBJ_OKL_STREAMD_DEV *dev);
void okl_streamd_cl_point_destory(OBJ_OKL_TCPCL_DEV *cl);
/* epoll registration of a slot's socket; called with the slot mutex held. */
void okl_streamd_cl_arm(OBJ_OKL_TCPCL_DEV *cl);
void okl_streamd_cl_disarm(OBJ_OKL_TCPCL_DEV *cl);
/* Lets the socket report again (it reports once per arming). */
void okl_streamd_cl_rearm(OBJ_OKL_TCPCL_DEV *cl);
/* Socket bytes into the queue, with the slot mutex held (both threads); true when the
 * client thread has something new to see (bytes, or the end of the connection). */
bool okl_streamd_cl_fill(OBJ_OKL_TCPCL_DEV *cl);
/* Takes a pending hand-over: refills the queue from the socket and re-arms it. With the
 * slot mutex held; true when there was one. */
bool okl_streamd_cl_take_handover(OBJ_OKL_TCPCL_DEV *cl);
/* epoll data of a slot: its index and generation. */
u64 okl_streamd_cl_key(const OBJ_OKL_TCPCL_DEV *cl);

/* Client threads (okl_streamd_client.cpp) */
int okl_tcp_write_for_q7(const u8 *buff, int buf_len, void *cldev_info);
void *okl_streamd_thread_process(void *arg);

/* The command turn (okl_streamd_turn.cpp): waits until the slot's client may run its
 * complete command; the term to give back when the command is done. */
u64 okl_streamd_turn_take(int id);
void okl_streamd_turn_give(u64 term);

/* The epoll thread (okl_streamd_epoll.cpp) */
void *okl_streamd_thread_bcast_process(void *arg);

#endif
