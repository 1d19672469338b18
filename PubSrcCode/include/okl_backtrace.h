/* SIGSEGV handler that writes the call stack to the system log and ends the process. */
#ifndef OKL_BACKTRACE_H
#define OKL_BACKTRACE_H

#ifdef __cplusplus
extern "C" {
#endif

void okl_backtrace_init(void);
void DebugBacktrace(int s);
int okl_backtrace_get_time(char *buff, int bufflen);

#ifdef __cplusplus
}
#endif

#endif
