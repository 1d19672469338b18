// okl_relayd [-T tcp-port] [-U udp-port] [-p pid-file] [-h] [-v]: the TCP-to-UDP relay.
// Exit status 1 after SIGINT, 255 for a bad command line, a pid file that cannot be
// written or sockets that cannot be set up, 0 for -h and -v.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_log.h"
#include "okl_relayd.h"
#include "okl_root.h"
#include "okl_srv_signal.h"

namespace {

OBJ_OKL_RELAYD_DEV m_okl_relayd_dev;

void print_version(const char *prog) { std::printf("%s  v%s (%s)\n", prog, "1.0.0", __DATE__ " " __TIME__); }

/* The pid in decimal, no newline, whatever the file held before. */
bool write_pid_file(const char *file)
{
    const std::string path = okl_root_path(file);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    fchmod(fd, 0644);
    const std::string pid = std::to_string(getpid());
    const bool ok = write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    close(fd);
    return ok;
}

/* Options in the order given (-p takes effect at once); -1 to go on, else the exit status. */
int parse_args(int argc, char *argv[], OBJ_OKL_RELAYD_DEV *dev, int &udp_port)
{
    static const option longopts[] = {{"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'v'},
                                      {nullptr, 0, nullptr, 0}};
    if (argc < 2)
        return 255;
    int c;
    while ((c = getopt_long(argc, argv, "T:U:p:hv", longopts, nullptr)) != -1) {
        switch (c) {
        case 'T':
            dev->scport = static_cast<u32>(std::atoi(optarg));
            break;
        case 'U':
            udp_port = std::atoi(optarg);
            break;
        case 'p':
            if (!write_pid_file(optarg)) {
                std::printf("pid file [%s] open error\n", optarg);
                return 255;
            }
            break;
        case 'h':
            print_version(argv[0]);
            std::printf("Usage: %s [OPTION] -T [TCP] -U [UDP] -p [pidfile]\n", argv[0]);
            return 0;
        case 'v':
            print_version(argv[0]);
            return 0;
        default:
            return 255;
        }
    }
    return -1;
}

}  // namespace

void okl_relayd_signals(void)
{
    for (int s = okl_srv_signal_take(); s != 0; s = okl_srv_signal_take()) {
        if (s == SIGINT) {
            syslog(LOG_NOTICE, "func=[%s]get SIGINT, relay ends", __func__);
            std::exit(1);
        }
    }
}

int main(int argc, char *argv[])
{
    // On the device the relay logs without opening the log; opened here with the
    // program's name, its lines reach the log wherever it runs.
    okl_log_open(program_invocation_short_name, LOG_PID | LOG_NDELAY, LOG_USER);
    OBJ_OKL_RELAYD_DEV *dev = &m_okl_relayd_dev;
    std::memset(dev, 0, sizeof(*dev));
    dev->fd = -1;
    dev->cl_info[0].fd = -1;
    dev->cmdsrv.udp_client_fid = -1;
    if (okl_srv_signal_install() < 0)
        return 255;
    dev->scport = OKL_RELAYD_DEFAULT_TCP;
    int udp_port = OKL_RELAYD_DEFAULT_UDP;
    const int rc = parse_args(argc, argv, dev, udp_port);
    if (rc >= 0)
        return rc;
    if (okl_tcp_listen(dev) != 0) {
        syslog(LOG_ERR, "func=[%s]TCP port %u cannot be listened on: %s", __func__, dev->scport, strerror(errno));
        return 255;
    }
    if (okl_dgramdc_create(&dev->cmdsrv, "127.0.0.1", udp_port) != 0) {
        syslog(LOG_ERR, "func=[%s]datagram client to 127.0.0.1:%d cannot be set up", __func__, udp_port);
        return 255;
    }
    for (;;) {
        pollfd p[2] = {{dev->fd, POLLIN, 0}, {okl_srv_signal_fd(), POLLIN, 0}};
        const int r = poll(p, 2, -1);
        okl_relayd_signals();
        if (r <= 0 || !(p[0].revents & POLLIN))
            continue;
        OBJ_OKL_RELAYD_CLIENT *cl = &dev->cl_info[0];
        socklen_t len = sizeof(cl->addr);
        cl->fd = accept4(dev->fd, reinterpret_cast<sockaddr *>(&cl->addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (cl->fd < 0)
            continue;
        okl_tcp_process(dev);
    }
}
