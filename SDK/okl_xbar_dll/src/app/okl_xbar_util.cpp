// Small helpers of the library's units.
#include "okl_xbar_util.h"

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "okl_intra_matrix_dll.h"
#include "okl_root.h"

namespace okl_xbar {

std::string program_short_name()
{
    const char *n = program_invocation_short_name;
    if (n == nullptr || *n == '\0')
        return "null";
    return n;
}

// Differs from getpid() in every thread but the main one.
u32 thread_id() { return static_cast<u32>(syscall(SYS_gettid)); }

std::string signal_socket_path(const std::string &pname, long pid)
{
    // Program "srv" with pid 42 gives the name "srv_42" under OKL_XBAR_SIG_DIR, before
    // okl_root_path maps it.
    return okl_root_path(std::string(OKL_XBAR_SIG_DIR) + pname + "_" + std::to_string(pid));
}

}  // namespace okl_xbar
