/* Opening the system log. On the device this is openlog(); under a root prefix (the
 * simulated chassis) LOG_PERROR is added so that each line also reaches the program's
 * standard error, which the sandbox collects in <root>/var/log/messages. */
#ifndef OKL_LOG_H
#define OKL_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

void okl_log_open(const char *ident, int option, int facility);

#ifdef __cplusplus
}
#endif

#endif
