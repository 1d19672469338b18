/* Single-instance pid files (/var/run/<program>.pid with a whole-file write lock) and the
 * start-up barrier between two programs. */
#ifndef OKL_PID_FILE_H
#define OKL_PID_FILE_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

int okl_pidf_open(const char *dependproc);
int okl_pidf_close(int fd);
int okl_pidf_lock(int fd, int nbflag);
int okl_pidf_unlock(int fd, int nbflag);
int okl_pidf_get_lock(int fd, pid_t *pid);
int okl_pidf_wait_depend(const char *dependproc);

#ifdef __cplusplus
}
#endif

#endif
