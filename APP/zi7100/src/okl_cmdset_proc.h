// Outside processes of the service commands (inside the library).
#ifndef OKL_CMDSET_PROC_H
#define OKL_CMDSET_PROC_H

#include <string>

namespace oklq7 {

// SIGKILL to every process whose command name is exactly name; never pid 1 or this
// process. The number of processes signalled.
int kill_by_name(const std::string &name);

}  // namespace oklq7

#endif
