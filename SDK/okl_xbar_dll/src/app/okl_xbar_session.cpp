// Library session: open in the core or the application role, close, version and
// device-type getters.
#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "okl_backtrace.h"
#include "okl_baseuart.h"
#include "okl_basespp.h"
#include "okl_exfunction.h"
#include "okl_inner_prtl_form.h"
#include "okl_intra_matrix_dll.h"
#include "okl_log.h"
#include "okl_root.h"
#include "okl_dbTable.h"
#include "okl_xbar_devstat.h"
#include "okl_xbar_pidfile.h"
#include "okl_xbar_util.h"

u32 m_okl_xbar_error = 0;
int m_okl_mq_info_mqdes = -1;

namespace {

using okl_xbar::Session;

// Releases whatever a session holds; used by close and by an open that failed half way.
// The core also removes the pid file and the device-state object.
void release(OBJ_OKL_XBAR_HANDLE *h, bool core)
{
    if (h->comfd >= 0) {
        okl_inprtl_class_destroy();
        // Closing flushes the port that every process shares: not in the middle of another
        // process's exchange. The lock goes with the descriptor.
        okl_xbar_lock_file(h->comfd, 0);
        okl_buart_close(h->comfd);
    }
    h->comfd = -1;
    okl_dsw_class_destroy();
    for (auto &q : h->sw_queue) {
        okl_xbar_swbuff_free(q);
        q = nullptr;
    }
    okl_xbar_swbuff_free(h->seamless_sw_queue);
    h->seamless_sw_queue = nullptr;
    if (h->mq_handle != nullptr && h->mq_handle->mqdes == m_okl_mq_info_mqdes)
        m_okl_mq_info_mqdes = -1;
    okl_xbar_mq_close(h->mq_handle);
    h->mq_handle = nullptr;
    okl_xbar_devstat_detach(h, core);
    if (h->pidfd >= 0)
        close(h->pidfd);
    h->pidfd = -1;
    if (core)
        okl_xbar_pidfile_remove();
    if (h->sppfd >= 0)
        okl_bspp_close(h->sppfd);
    h->sppfd = -1;
}

// The system log keeps the ident pointer it is given: the text lives for the process.
const char *log_ident(const std::string &name)
{
    static std::string ident;
    ident = name;
    return ident.c_str();
}

// Three switch queues of capacity devtype.
bool create_queues(OBJ_OKL_XBAR_HANDLE *h, const char *msg_v, const char *msg_a)
{
    h->sw_queue[0] = okl_xbar_swbuff_create(h->devtype);
    if (h->sw_queue[0] == nullptr) {
        syslog(LOG_ERR, msg_v, "okl_xbar_open");
        m_okl_xbar_error = 0xFFFFFFFF;
        return false;
    }
    h->sw_queue[1] = okl_xbar_swbuff_create(h->devtype);
    if (h->sw_queue[1] == nullptr) {
        syslog(LOG_ERR, msg_a, "okl_xbar_open");
        if (!h->core_flag)
            m_okl_xbar_error = 0xFFFFFFFF;
        return false;
    }
    h->seamless_sw_queue = okl_xbar_swbuff_create(h->devtype);
    if (h->seamless_sw_queue == nullptr) {
        syslog(LOG_ERR, "func=[%s]sw_queue seamless is NULL", "okl_xbar_open");
        return false;
    }
    return true;
}

bool open_socket(OBJ_OKL_XBAR_HANDLE *h)
{
    const std::string path = okl_xbar::signal_socket_path(h->name, h->pid);
    h->mq_handle = okl_xbar_mq_open(path.c_str());
    if (h->mq_handle == nullptr) {
        syslog(LOG_ERR, "func=[%s]mq_handle is NULL", "okl_xbar_open");
        return false;
    }
    return true;
}

// Device type from the fallback file: its first characters as a decimal number.
int devtype_from_debug_file()
{
    const std::string p = okl_root_path(OKL_XBAR_DEBUG_FILE);
    const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open  lib debug file error %s", "okl_xbar_open_for_debug", strerror(errno));
        return -3;
    }
    char buf[64] = {0};
    const ssize_t n = read(fd, buf, 63);
    close(fd);
    if (n <= 0) {
        syslog(LOG_ERR, "func=[%s]lib debug file null\n", "okl_xbar_open_for_debug");
        return -3;
    }
    const int t = static_cast<int>(std::strtol(buf, nullptr, 10));
    syslog(LOG_NOTICE, "func=[%s]lib debug file:type=%d", "okl_xbar_open_for_debug", t);
    return t;
}

}  // namespace

int okl_xbar_open_for_debug(OBJ_OKL_XBAR_HANDLE *h)
{
    syslog(LOG_NOTICE, "func=[%s]core_flag %d", __func__, h->core_flag);
    // Without the EPLD (or its lock) the reads answer as an absent register does.
    bool locked = okl_xbar_lock(h, 0) == 0;
    int type = okl_exf_device_type(h->sppfd);
    const int back = okl_exf_get_back_hd_ver(h->sppfd);
    if (locked)
        okl_xbar_unlock(h);
    if (type >= 0) {
        syslog(LOG_NOTICE, "func=[%s]Device Type ID = %d", __func__, type);
    } else {
        syslog(LOG_ERR, "func=[%s]MainBoard init Error!", __func__);
        type = devtype_from_debug_file();
        if (type < 0)
            return -3;
    }
    if (type < 2) {
        syslog(LOG_ERR, "func=[%s]device type %d has no switch-chip plug-in: session refused", __func__, type);
        return -3;
    }
    h->devtype = static_cast<u32>(type);
    // An unanswered version read counts as the 12G chips.
    const int chip_class = (back == -1 || (back & 0x80)) ? OKL_XPT_VER_12G : OKL_XPT_VER_6G;
    // The chips are reset by the core only; its init result does not stop the open.
    locked = okl_xbar_lock(h, 0) == 0;
    const int rc = okl_dsw_class_init(h->sppfd, type, chip_class, h->core_flag);
    if (locked)
        okl_xbar_unlock(h);
    return rc == -4 ? -3 : 0;
}

int okl_xbar_open_for_core(OBJ_OKL_XBAR_HANDLE *h)
{
    h->core_flag = 1;
    h->devtype = 0xFF;
    h->pidfd = okl_xbar_pidfile_create_core(h->name, h->pid);
    if (h->pidfd < 0)
        return -1;
    if (okl_xbar_open_for_debug(h) != 0)
        return -3;
    h->slot_number = h->devtype / 2;
    if (okl_xbar_lock(h, 0) == 0) {
        okl_exf_net_power(h->sppfd, 1);
        okl_exf_board_power(h->sppfd, OKL_EXF_SLOT_NETSWITCH, 1);
        okl_xbar_unlock(h);
    }
    okl_dbtable_initial(em_db_init_clear_table, static_cast<int>(h->slot_number));
    if (!create_queues(h, "func=[%s]sw_queue v is NULL", "func=[%s]sw_queue a is NULL"))
        return -1;
    if (!open_socket(h))
        return -1;
    m_okl_mq_info_mqdes = h->mq_handle->mqdes;
    if (okl_xbar_devstat_attach(h, true) != 0)
        return -1;
    // The device lock, taken with the pid file, stays held: the core's start-up takes it
    // (its own lock, so at once) and lets it go when the cards are up. Letting go here would
    // hand it to an application already waiting for it, which would then restore its
    // settings before the cards are initialised.
    return 0;
}

int okl_xbar_open_for_app(OBJ_OKL_XBAR_HANDLE *h)
{
    h->core_flag = 0;
    h->devtype = 0xFF;
    if (okl_xbar_open_for_debug(h) != 0)
        return -3;
    h->slot_number = h->devtype / 2;
    okl_dbtable_initial(em_db_init_not_clear_table, static_cast<int>(h->slot_number));
    if (!create_queues(h, "func=[%s]open em_matrix_port_v file err \n", "func=[%s]open em_matrix_port_a file err \n"))
        return -1;
    h->pidfd = okl_xbar_pidfile_open_app();
    if (h->pidfd < 0)
        return -1;
    if (!open_socket(h))
        return -5;
    if (okl_xbar_devstat_attach(h, false) != 0)
        return -1;
    return 0;
}

int okl_xbar_close_for_core(OBJ_OKL_XBAR_HANDLE *h)
{
    syslog(LOG_INFO, "func=[%s]Core close\n", __func__);
    release(h, true);
    return 0;
}

int okl_xbar_close_for_app(OBJ_OKL_XBAR_HANDLE *h)
{
    syslog(LOG_INFO, "func=[%s]App close\n", __func__);
    release(h, false);
    return 0;
}

OBJ_OKL_XBAR_HANDLE *okl_xbar_open(int dll_version)
{
    (void)dll_version;
    okl_backtrace_init();
    std::unique_ptr<Session> s(new (std::nothrow) Session);
    if (!s) {
        m_okl_xbar_error = 0xFFFFFFFF;
        return nullptr;
    }
    OBJ_OKL_XBAR_HANDLE *h = &s->handle;
    h->priv = s.get();
    h->comfd = h->sppfd = h->pidfd = h->shm_fd = -1;
    s->name = okl_xbar::program_short_name();

    if (okl_buart_open(OKL_XBAR_CARD_UART, &h->comfd) != 0) {
        syslog(LOG_ERR, "func=[%s]open card uart err", __func__);
        h->comfd = -1;
        return nullptr;
    }
    // Setting the port up flushes it (and sets its speed) for every process that has it
    // open: wait until no exchange is running on it.
    OKL_STRUCT_UART_PARAM param{19200, em_uart_param_parity_N, em_uart_param_databits_8, em_uart_param_stopbits_1};
    okl_xbar_lock_file(h->comfd, 0);
    okl_buart_set_param(h->comfd, param);
    okl_buart_set_block(h->comfd, 1);
    okl_xbar_unlock_file(h->comfd);
    h->sppfd = okl_bspp_open();
    okl_exf_class_init();
    okl_log_open(log_ident(s->name), LOG_PID | LOG_NDELAY, LOG_USER);
    h->log_enable = 1;
    h->pid = getpid();
    h->tid = okl_xbar::thread_id();
    okl_inprtl_class_init(h->comfd);
    okl_inner_prtl_gen2_init();
    okl_inner_prtl_incard_init();
    okl_inner_prtl_outcard_init();
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&h->thread_mutex_lock, &attr);
    pthread_mutexattr_destroy(&attr);
    h->inner_sig_disable_map = 0;
    h->name = &s->name[0];

    const bool core = s->name == OKL_XBAR_CORE_NAME;
    const int rc = core ? okl_xbar_open_for_core(h) : okl_xbar_open_for_app(h);
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]%s open dll failed (%d)", __func__, core ? "Core" : "App", rc);
        okl_dbtable_destroy();
        // A core that failed after creating the pid file must not leave it behind.
        release(h, core && h->pidfd >= 0);
        pthread_mutex_destroy(&h->thread_mutex_lock);
        return nullptr;
    }
    syslog(LOG_NOTICE, "func=[%s]%s open dll,pid=%d,tid=%d", __func__, core ? "Core" : "App", h->pid,
           static_cast<int>(h->tid));
    s.release();
    return h;
}

int okl_xbar_close(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr)
        return -2;
    std::unique_ptr<Session> s(okl_xbar::session_of(handle));
    okl_dbtable_destroy();
    if (handle->core_flag)
        okl_xbar_close_for_core(handle);
    else
        okl_xbar_close_for_app(handle);
    pthread_mutex_destroy(&handle->thread_mutex_lock);
    closelog();
    return 0;
}

int okl_xbar_get_version(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_VER_TYPE ver_type)
{
    if (handle == nullptr)
        return -2;
    if (ver_type == em_matrix_ver_lib)
        return OKL_XBAR_DLL_VERSION;
    if (ver_type != em_matrix_ver_back_hd && ver_type != em_matrix_ver_ctrl_hd)
        return -1;
    if (okl_xbar_lock(handle, 0) != 0)
        return -1;
    const int v = ver_type == em_matrix_ver_back_hd ? okl_exf_get_back_hd_ver(handle->sppfd)
                                                    : okl_exf_get_ctrl_hd_ver(handle->sppfd);
    okl_xbar_unlock(handle);
    return v;
}

int okl_xbar_get_device_type(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr)
        return -2;
    return static_cast<int>(handle->devtype);
}

int okl_xbar_set_db_mode(OBJ_OKL_XBAR_HANDLE *handle, int enable_transaction_mode)
{
    (void)enable_transaction_mode;
    return handle == nullptr ? -2 : 0;
}
