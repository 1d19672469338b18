// okl_seriald [-s baud] [-m library] [-h] [-v] device: the serial control server.
// Exit status 2 after SIGINT, 255 when start-up fails (arguments, serial port, protocol
// library, library session), 0 for -h and -v and when the session reports a negative state.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_baseuart.h"
#include "okl_log.h"
#include "okl_root.h"
#include "okl_seriald.h"
#include "okl_srv_prtl.h"
#include "okl_srv_signal.h"
#include "okl_srv_start.h"

OBJ_OKL_SERIALD_DEV m_okl_seriald_dev_info;
void *prtlhandle = nullptr;
OBJ_OKL_XBAR_HANDLE *dllhandle = nullptr;

namespace {

// Opens and sets up the port, leaving the descriptor in dev->fd. On a failed set-up it stays open
// there, and the caller's okl_seriald_end() closes it. The log shows the name as given, without
// the root path.
int okl_seriald_open_port(OBJ_OKL_SERIALD_DEV *dev)
{
    const std::string path = okl_root_path(dev->name);
    // O_NOCTTY keeps the port from becoming the controlling terminal, whose hang-up would signal
    // the server. O_NONBLOCK keeps open() from waiting for a carrier and reads from stalling the
    // loop.
    dev->fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (dev->fd < 0) {
        syslog(LOG_ERR, "func=[%s]open com param:%s", __func__, dev->name);
        return -1;
    }
    // The parity value is check + 1, so the default check of -1 becomes 0.
    OKL_STRUCT_UART_PARAM param{dev->speed, static_cast<OKL_ENUM_UART_PARAM_PARITY>(dev->check + 1),
                                static_cast<OKL_ENUM_UART_PARAM_DATABITS>(dev->databit),
                                static_cast<OKL_ENUM_UART_PARAM_STOPBITS>(dev->stopbit)};
    if (okl_buart_set_param(dev->fd, param) != 0) {
        syslog(LOG_ERR, "func=[%s]set com param:%s", __func__, dev->name);
        return -1;
    }
    okl_buart_empty_wr(dev->fd);
    return 0;
}

}  // namespace

// Usable at each stage of start-up: whatever is not yet open is still null or -1 and is skipped.
// The session goes first, while the port and the library handle it was given are still open.
void okl_seriald_end(int status)
{
    if (prtlhandle != nullptr && prtlobj != nullptr)
        prtlobj->destory(prtlhandle);
    prtlhandle = nullptr;
    if (m_okl_seriald_dev_info.fd >= 0)
        okl_buart_close(m_okl_seriald_dev_info.fd);
    m_okl_seriald_dev_info.fd = -1;
    if (dllhandle != nullptr)
        okl_xbar_close(dllhandle);
    dllhandle = nullptr;
    std::exit(status);
}

int main(int argc, char *argv[])
{
    if (okl_srv_signal_install() < 0)
        return 255;
    okl_log_open(program_invocation_short_name, LOG_PID | LOG_NDELAY, LOG_USER);
    OBJ_OKL_SERIALD_DEV *dev = &m_okl_seriald_dev_info;
    std::memset(dev, 0, sizeof(*dev));
    std::snprintf(dev->name, sizeof(dev->name), "%s", "/dev/ttyPSC2");
    dev->speed = 115200;
    dev->databit = 8;
    dev->stopbit = 1;
    dev->check = -1;
    // The memset left 0 here, which is standard input; okl_seriald_end() would close it as the
    // port.
    dev->fd = -1;
    const char *lib = nullptr;
    // The device is the last argument as given: taken before getopt reorders the vector.
    const std::string last = argv[argc - 1];
    const auto option = [dev, &lib](int opt, const char *arg) {
        if (opt == 's')
            dev->speed = std::atoi(arg);
        else
            lib = arg;
    };
    // A result of 0 or more is an exit status. Nothing has been opened by then, so a plain return
    // is enough.
    const int rc = okl_srv_parse_args(argc, argv, "s:m:hv", "-p [port] [devfile]", option);
    if (rc >= 0)
        return rc;
    // Options must come before the device: with "/dev/ttyPSC2 -s 9600" the name becomes "9600" and
    // opening it fails.
    std::snprintf(dev->name, sizeof(dev->name), "%s", last.c_str());

    if (okl_seriald_open_port(dev) != 0)
        okl_seriald_end(255);
    okl_srv_set_nonblock(0);
    okl_srv_set_nonblock(1);
    dllhandle = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (dllhandle == nullptr) {
        syslog(LOG_ERR, "func=[%s]okl_xbar_open failed: no protocol session without the library", __func__);
        okl_seriald_end(255);
    }
    // Gives, for example, "okl_seriald 1234 0 /dev/ttyPSC2 115200". It is filled in before init,
    // which receives dev.
    const std::string clinfo = std::string(program_invocation_short_name) + " " + std::to_string(getpid()) + " 0 " +
                               dev->name + " " + std::to_string(dev->speed);
    std::snprintf(dev->clinfo, sizeof(dev->clinfo), "%s", clinfo.c_str());
    // Without -m, lib is null. dlopen(null) yields the program itself, so the failure shows at the
    // symbol lookup and not at the load.
    if (!okl_seriald_load_prtl(lib))
        okl_seriald_end(255);
    prtlhandle = prtlobj->init(okl_seriald_write, dev);
    if (prtlhandle == nullptr) {
        syslog(LOG_ERR, "func=[%s]protocol session not created", __func__);
        okl_seriald_end(255);
    }
    // The session must exist first, and both calls come before the loop feeds it any bytes.
    prtlobj->init_dll(prtlhandle, dllhandle);
    prtlobj->timeout_set(prtlhandle, OKL_SRV_PRTL_TIMEOUT_MS);
    okl_seriald_loop(dev);
    return 0;
}
