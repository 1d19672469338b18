// Inner signals of the core: receipt of the applications' events and the fan-out of
// events to the registered processes.
#include <errno.h>
#include <signal.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "okl_dbTable.h"
#include "okl_intra_matrix_dll.h"
#include "okl_xbar_dll_for_core.h"
#include "okl_xbar_isig_text.h"
#include "okl_xbar_util.h"

namespace {
struct Registrant {
    long pid;
    std::string pname;
    u32 mark;
};

// The rows are gathered first: the statement holds the connection while rows are
// delivered, and a row of a process that is gone is deleted after it.
struct FanOut {
    std::vector<Registrant> rows;
};

bool is_number(const char *s)
{
    if (s == nullptr || *s == '\0')
        return false;
    char *end = nullptr;
    std::strtol(s, &end, 10);
    return *end == '\0';
}
}  // namespace

int inner_sig_detect_send(void *sig_info, int field_number, char **field_value, char **field_name)
{
    (void)field_name;
    auto *fan = static_cast<FanOut *>(sig_info);
    if (fan == nullptr)
        return -1;
    if (field_number != 3 || field_value == nullptr || !is_number(field_value[0]) || field_value[1] == nullptr ||
        field_value[2] == nullptr) {
        syslog(LOG_WARNING, "func=[%s]inner_sig db no find", __func__);
        return 0;
    }
    fan->rows.push_back({std::strtol(field_value[0], nullptr, 10), field_value[1],
                         static_cast<u32>(std::strtoul(field_value[2], nullptr, 16))});
    return 0;
}

int okl_xbar_set_inner_signal_toAPP(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_SIGNAL_FLAG *sig_info)
{
    if (handle == nullptr || sig_info == nullptr)
        return -2;
    FanOut fan;
    if (okl_db_signal_get_record_all(inner_sig_detect_send, &fan) != 0)
        return -8;
    for (const Registrant &r : fan.rows) {
        const u32 bits = r.mark & sig_info->sig_bit_map;
        if (bits == 0)
            continue;
        // A pid below 2 would signal a process group or init; a name with '/' would leave
        // /var/run.
        if (r.pid < 2 || r.pname.empty() || r.pname.find('/') != std::string::npos) {
            syslog(LOG_WARNING, "func=[%s]registration of pid %ld refused", __func__, r.pid);
            continue;
        }
        OBJ_OKL_XBAR_MQ_MSG msg;
        const std::string dest = okl_xbar::signal_socket_path(r.pname, r.pid);
        okl_xbar_isig_msg(msg, dest,
                          okl_xbar_isig_format(handle->name, handle->pid, sig_info->thread_id, sig_info->src,
                                               sig_info->src_parameter, bits));
        if (okl_xbar_mq_sendto(m_okl_mq_info_mqdes, &msg) >= 0) {
            // Signal only a receiver that got its datagram.
            kill(static_cast<pid_t>(r.pid), OKL_XBAR_SIG_1);
            continue;
        }
        const int e = errno;
        syslog(LOG_ERR, "func=[%s]mq_sendto %s:%s", __func__, dest.c_str(), strerror(e));
        if (e == ENOENT || e == ECONNREFUSED) {
            // Its socket is gone: the process ended without unregistering, and its pid may
            // belong to another process by now.
            syslog(LOG_WARNING, "func=[%s]%s[%ld] is gone: registration dropped", __func__, r.pname.c_str(), r.pid);
            okl_db_signal_delete_record(static_cast<int>(r.pid));
        }
    }
    return 0;
}

int okl_xbar_get_inner_signal_fromAPP(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_SIGNAL_FLAG *sig_info)
{
    if (handle == nullptr || sig_info == nullptr || handle->mq_handle == nullptr)
        return -2;
    OBJ_OKL_XBAR_MQ_MSG msg;
    std::memset(&msg, 0, sizeof(msg));
    const int r = okl_xbar_mq_recvfrom(handle->mq_handle->mqdes, &msg);
    if (r < 1)
        return 0;
    if (!okl_xbar_isig_parse(msg.date, r, sig_info)) {
        syslog(LOG_ERR, "func=[%s]message format ERROR", __func__);
        return -5;
    }
    return 1;
}
