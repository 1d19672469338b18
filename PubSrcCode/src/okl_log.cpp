#include "okl_log.h"

#include <errno.h>
#include <syslog.h>

#include "okl_root.h"

void okl_log_open(const char *ident, int option, int facility)
{
    if (okl_root()[0] != '\0')
        option |= LOG_PERROR;
    openlog(ident, option, facility);
}

namespace {
/* Programs that log without opening the log first still reach the sandbox's log file. */
struct SandboxLogDefault {
    SandboxLogDefault()
    {
        if (okl_root()[0] != '\0')
            openlog(program_invocation_short_name, LOG_PID | LOG_PERROR, LOG_USER);
    }
} m_sandbox_log_default;
} // namespace
