// Registration of a process for inner signals: its handler of OKL_XBAR_SIG_1 and its
// tabsignal row.
#include <errno.h>
#include <signal.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "okl_dbTable.h"
#include "okl_intra_matrix_dll.h"

namespace {
// The mark is stored as bare hex because its readers parse it with base 16: 0x1A becomes "1a". A
// u32 needs at most 8 digits and the terminator.
int write_mark(OBJ_OKL_XBAR_HANDLE *h, u32 mark)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%x", mark);
    return okl_db_signal_add_record(h->pid, h->name, text);
}
}  // namespace

int okl_xbar_register_inner_signal(OBJ_OKL_XBAR_HANDLE *handle, u32 mask, void (*func)(int))
{
    if (handle == nullptr || mask == 0 || func == nullptr)
        return -2;
    // The handler goes in before the row is written: the core signals the processes it finds in
    // the table, so a row written first could bring a signal with no handler to take it.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = func;
    sigemptyset(&sa.sa_mask);
    // These four signals are held back while the handler runs, so their handlers cannot interrupt
    // it.
    sigaddset(&sa.sa_mask, SIGCHLD);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGPIPE);
    sigaddset(&sa.sa_mask, SIGINT);
    // Without SA_RESTART a blocking call cut short by this signal can fail with EINTR, and callers
    // must be ready for that.
    sa.sa_flags = 0;
    if (sigaction(OKL_XBAR_SIG_1, &sa, nullptr) != 0) {
        syslog(LOG_ERR, "func=[%s]sigaction OKL_XBAR_SIG_1:%s", __func__, strerror(errno));
        return -1;
    }
    const int rc = write_mark(handle, mask);
    if (rc == -2)
        return -2;
    return rc == 0 ? 0 : -8;
}

int okl_xbar_unregister_inner_signal(OBJ_OKL_XBAR_HANDLE *handle, u32 maskbit)
{
    if (handle == nullptr)
        return -2;
    char text[40] = {0};
    u32 mark = 0;
    if (okl_db_signal_get_record_object(handle->pid, text) == 0)
        mark = static_cast<u32>(std::strtoul(text, nullptr, 16));
    // A mark of 7 with maskbit 2 leaves 5, which is written back; maskbit 7 leaves 0 and removes
    // the row. A row that can't be read counts as mark 0 and takes the removal path too.
    const u32 remaining = mark & ~maskbit;
    int rc;
    if (remaining == 0) {
        syslog(LOG_DEBUG, "func=[%s]unregister all", __func__);
        // Ignoring the signal before the row goes means that one sent in between is dropped.
        signal(OKL_XBAR_SIG_1, SIG_IGN);
        rc = okl_db_signal_delete_record(handle->pid);
    } else {
        syslog(LOG_DEBUG, "func=[%s]unregister some", __func__);
        rc = write_mark(handle, remaining);
    }
    if (rc != 0)
        return -8;
    syslog(LOG_DEBUG, "func=[%s]unregister ok", __func__);
    return 0;
}
