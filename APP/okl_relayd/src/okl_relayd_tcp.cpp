// The TCP side: the listening socket (one client at a time) and the relay of one client.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "okl_relayd.h"
#include "okl_srv_net.h"
#include "okl_srv_signal.h"

int okl_tcp_listen(OBJ_OKL_RELAYD_DEV *dev)
{
    dev->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (dev->fd < 0)
        return -1;
    int one = 1;
    setsockopt(dev->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    dev->sv_addr = sockaddr_in{};
    dev->sv_addr.sin_family = AF_INET;
    dev->sv_addr.sin_addr.s_addr = htonl(INADDR_ANY);
    dev->sv_addr.sin_port = htons(static_cast<u16>(dev->scport));
    if (bind(dev->fd, reinterpret_cast<sockaddr *>(&dev->sv_addr), sizeof(dev->sv_addr)) != 0 ||
        listen(dev->fd, 1) != 0) {
        const int e = errno;
        close(dev->fd);
        dev->fd = -1;
        errno = e;
        return -1;
    }
    return 0;
}

namespace {

/* Datagrams count only from the UDP server itself: 127.0.0.1 and its port. */
bool from_server(const OKL_DGRAMDC_OBJ &c, const sockaddr_in &from)
{
    return from.sin_family == AF_INET && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
           from.sin_port == c.server_addr.sin_port;
}

/* Client bytes, at most 128 a datagram; false when the client has ended. */
bool relay_up(OBJ_OKL_RELAYD_DEV *dev, OBJ_OKL_RELAYD_CLIENT *cl)
{
    u8 buf[OKL_RELAYD_TCP_CHUNK];
    const int n = okl_tcp_read(cl->fd, buf, sizeof(buf));
    if (n == 0)
        return true;
    if (n < 0)
        return false;
    okl_dgramdc_writebytes(&dev->cmdsrv, buf, n);
    return true;
}

/* The server's datagrams, each whole, to the client; false when the client has ended. */
bool relay_down(OBJ_OKL_RELAYD_DEV *dev, OBJ_OKL_RELAYD_CLIENT *cl, std::vector<u8> &buf)
{
    for (;;) {
        sockaddr_in from{};
        const int n = okl_dgramdc_readbytes(&dev->cmdsrv, buf.data(), static_cast<int>(buf.size()), &from);
        if (n < 0)
            return true;  // nothing more waiting
        if (!from_server(dev->cmdsrv, from)) {
            char addr[20];
            okl_srv_addr_text(&from, addr, sizeof(addr));
            syslog(LOG_WARNING, "func=[%s]datagram from %s:%d is not the UDP server's: dropped", __func__, addr,
                   static_cast<int>(ntohs(from.sin_port)));
            continue;
        }
        if (n == 0)
            continue;
        const int w = okl_tcp_write(cl->fd, buf.data(), static_cast<size_t>(n));
        if (w < 0)
            return false;
    }
}

}  // namespace

void okl_tcp_process(OBJ_OKL_RELAYD_DEV *dev)
{
    OBJ_OKL_RELAYD_CLIENT *cl = &dev->cl_info[0];
    std::vector<u8> buf(OKL_RELAYD_DGRAM_MAX);
    bool alive = true;
    while (alive) {
        pollfd p[3] = {{cl->fd, POLLIN, 0}, {dev->cmdsrv.udp_client_fid, POLLIN, 0}, {okl_srv_signal_fd(), POLLIN, 0}};
        const int r = poll(p, 3, -1);
        if (r < 0 && errno != EINTR)
            break;
        okl_relayd_signals();
        if (r <= 0)
            continue;
        if (p[0].revents != 0)
            alive = relay_up(dev, cl);
        if (alive && p[1].revents != 0)
            alive = relay_down(dev, cl, buf);
    }
    close(cl->fd);
    cl->fd = -1;
}
