/* Starting a device script in the background without a shell. */
#ifndef OKL_XBAR_APP_SPAWN_H
#define OKL_XBAR_APP_SPAWN_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace okl_app {

/* Starts the program at device path `path` (mapped under the root) with args, not waited
 * for. An intermediate child that ends at once carries it, so the caller is left with no
 * child to reap whatever its SIGCHLD handling. Returns 0 once the program runs, or -1 when
 * nothing started (its exec failed included). When started is given, it receives the pid of
 * the program's process (also when its exec failed: 0 when there was none). before_exec,
 * when given, runs with that pid before the process execs the program, so that what the
 * program is to find is in place before it runs. */
int start_detached(const char *path, const std::vector<std::string> &args, pid_t *started = nullptr,
                   const std::function<void(pid_t)> &before_exec = {});

}  // namespace okl_app

#endif
