// okl_dgramd [-p port] [-h] [-v]: the UDP control server.
// Exit status 2 after SIGINT (and for the idle server, port 0 or below, at any handled
// signal), 255 when start-up fails, 0 for -h and -v and when the session reports a
// negative state.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_dgramd.h"
#include "okl_log.h"
#include "okl_srv_prtl.h"
#include "okl_srv_signal.h"
#include "okl_srv_start.h"
#include "okl_xbar_dll.h"

namespace {

OBJ_OKL_XBAR_HANDLE *dllhandle = nullptr;

int okl_dgramd_init_progress(OBJ_OKL_DGRAMD_DEV *dev)
{
    dev->fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (dev->fd < 0) {
        syslog(LOG_DEBUG, "func=[%s]UDP Server Socket init failed!", __func__);
        return -1;
    }
    int one = 1;
    setsockopt(dev->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    dev->svr_addr.sin_family = AF_INET;
    dev->svr_addr.sin_addr.s_addr = htonl(INADDR_ANY);
    dev->svr_addr.sin_port = htons(static_cast<u16>(dev->lst_port));
    if (bind(dev->fd, reinterpret_cast<sockaddr *>(&dev->svr_addr), sizeof(dev->svr_addr)) != 0) {
        syslog(LOG_ERR, "func=[%s]UDP Server Bind failed(%s)", __func__, strerror(errno));
        shutdown(dev->fd, SHUT_RDWR);
        close(dev->fd);
        dev->fd = -1;
        return -1;
    }
    return 0;
}

}  // namespace

void okl_dgramd_end(void *session, int status)
{
    if (session != nullptr)
        g_okl_prtl_obj.destory(session);
    if (dllhandle != nullptr)
        okl_xbar_close(dllhandle);
    std::exit(status);
}

int main(int argc, char *argv[])
{
    if (okl_srv_signal_install() < 0)
        return 255;
    // On the device this server logs without opening the log; opened here with the
    // program's name, its lines reach the log wherever it runs.
    okl_log_open(program_invocation_short_name, LOG_PID | LOG_NDELAY, LOG_USER);
    OBJ_OKL_DGRAMD_DEV *dev = &m_okl_dgramd_dev_info;
    std::memset(dev, 0, sizeof(*dev));
    dev->lst_port = OKL_DGRAMD_DEFAULT_PORT;
    const std::string last = argv[argc - 1];  // before getopt reorders the vector
    const int rc = okl_srv_parse_args(argc, argv, "p:hv", "-p [listen_port]",
                                      [dev](int, const char *arg) { dev->lst_port = std::atoi(arg); });
    if (rc >= 0)
        return rc;
    okl_dgramdechodb_class_init();
    std::snprintf(dev->name, sizeof(dev->name), "%s", last.c_str());
    dev->fd = -1;

    if (dev->lst_port <= 0) {
        okl_srv_signal_wait();
        syslog(LOG_ERR, "func=[%s]pause ,wakeup:%s", __func__, strerror(EINTR));
        return 2;
    }
    if (okl_dgramd_init_progress(dev) != 0) {
        syslog(LOG_ERR, "func=[%s]open okl_dgramd param:%s", __func__, dev->name);
        return 255;
    }
    okl_srv_set_nonblock(0);
    okl_srv_set_nonblock(1);
    dllhandle = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (dllhandle == nullptr) {
        syslog(LOG_ERR, "func=[%s]okl_xbar_open failed: no protocol session without the library", __func__);
        return 255;
    }
    void *session = g_okl_prtl_obj.init(okl_dgramd_write_for_q7, dev);
    if (session == nullptr) {
        syslog(LOG_ERR, "func=[%s]protocol session not created", __func__);
        okl_dgramd_end(nullptr, 255);
    }
    g_okl_prtl_obj.init_dll(session, dllhandle);
    g_okl_prtl_obj.timeout_set(session, OKL_SRV_PRTL_TIMEOUT_MS);
    return okl_dgramd_loop(dev, session);
}
