/* The control servers' signal handling: one handler for SIGHUP, SIGINT, SIGTERM and SIGPIPE
 * that only records the signal in a self-pipe. What a signal means (SIGINT ends the server,
 * the others are ignored) is acted on by a thread that waits on the pipe, never inside
 * the handler: ending frees what other threads use. */
#ifndef OKL_SRV_SIGNAL_H
#define OKL_SRV_SIGNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Installs the handler; returns the pipe's read end (non-blocking, close-on-exec) or -1. */
int okl_srv_signal_install(void);
/* The read end of the pipe, -1 before installation. */
int okl_srv_signal_fd(void);
/* The oldest recorded signal number, 0 when none is waiting. */
int okl_srv_signal_take(void);
/* Blocks until a signal is recorded and returns its number (an idle server's wait). */
int okl_srv_signal_wait(void);

#ifdef __cplusplus
}
#endif

#endif
