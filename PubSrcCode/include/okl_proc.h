/* What /proc tells of a process: its name, its state and its start time, by which a
 * process is told from a later one given the same pid. */
#ifndef OKL_PROC_H
#define OKL_PROC_H

#include <sys/types.h>

#include <string>

#include "okl_types.h"

struct OKL_PROC_STAT {
    std::string name; /* the command name, 15 characters at most */
    char state = '?'; /* R, S, D, T, Z, X, ... */
    u64 start = 0;    /* clock ticks after boot */
};

/* Reads /proc/<pid>/stat; false when the process is not there (or /proc cannot be read). */
bool okl_proc_stat(pid_t pid, OKL_PROC_STAT *out);
/* A process that has ended but is not reaped yet (a zombie) counts as ended. */
bool okl_proc_running_state(char state);

#endif
