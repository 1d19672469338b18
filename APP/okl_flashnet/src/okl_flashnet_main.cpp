/* okl_flashnet (no arguments): started in the background after MODULE-ISP with the six
 * values. Runs until SIGINT (status 1) or the device restarts; start failures exit 255. */
#include <signal.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "okl_flashnet.h"
#include "okl_log.h"

namespace {

// Runs the ISP service from start checks to an endless receive loop. The port and start file are
// checked first, then the matrix programs are stopped, the socket is bound and the bridge is
// replaced. Each datagram is then upper-cased, matched, acted on and answered, in that order.
void signal_handle(int sig)
{
    if (sig == SIGINT)
        _exit(1);
    // The other handled signals only pause the process for up to half a second; the service
    // carries on.
    struct timespec ts = {0, 500 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

void install_signal_handle()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = signal_handle;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
        sigaction(sig, &sa, nullptr);
}

// Slot 0 stands for every slot in the power call. A refused request carries no action and falls to
// the default.
void act(const OKL_STRUCT_ISP_REQUEST &req)
{
    switch (req.action) {
    case em_isp_act_power_all:
        okl_flashnet_power(req.power_on, 0);
        break;
    case em_isp_act_power_slot:
        okl_flashnet_power(req.power_on, req.param.slot);
        break;
    case em_isp_act_bridge:
        okl_flashnet_kill_bridges();
        okl_flashnet_start_bridge(&req.param);
        break;
    default:
        break;
    }
}

}  // namespace

int main(void)
{
    install_signal_handle();
    okl_log_open("okl_flashnet", LOG_PID | LOG_NDELAY, LOG_USER);

    /* Nothing is stopped before the port and the start file are known to be usable. */
    const int port = get_udp_port();
    if (port < 1 || port > 65535) {
        syslog(LOG_ERR, "func=[%s]ERROR GET UDP port failed!", __func__);
        return 255;
    }
    OKL_STRUCT_ISP_PARAM start;
    set_zero(&start);
    if (read_isp_start_file(&start) != 0) {
        syslog(LOG_ERR, "func=[%s]ERROR Read isp start file failed!", __func__);
        return 255;
    }
    // The stop comes before the bind, because a program still holding the port could make the bind
    // fail.
    okl_flashnet_stop_system();
    const int fd = udp_init(port);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]ERROR UDP init failed!", __func__);
        return 255;
    }
    okl_flashnet_kill_bridges();
    okl_flashnet_start_bridge(&start);

    // udp_read keeps one byte for the terminator, so the extra byte lets a full 2048-byte datagram
    // fit.
    char buf[OKL_FLASHNET_DGRAM_MAX + 1];
    for (;;) {
        const int n = udp_read(fd, buf, sizeof buf);
        if (n < 0)
            continue;
        okl_flashnet_upper(buf, static_cast<size_t>(n));
        OKL_STRUCT_ISP_REQUEST req;
        okl_flashnet_match(buf, &req);
        // Power runs are waited for, so their reply leaves only after the run has ended.
        act(req);
        char reply[OKL_FLASHNET_REPLY_LEN];
        const int len = okl_flashnet_reply(buf, req.error, reply, sizeof reply);
        udp_reply(fd, reply, static_cast<size_t>(len));
    }
}
