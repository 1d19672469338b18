/* The ISP service socket on the configured UDP control port. The reply goes to the last
 * datagram's sender. */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include "okl_flashnet.h"

namespace {

// Binds the service socket, waits for datagrams and answers them. The sender's address is kept
// here between udp_read and udp_reply, so each reply must be sent before the next read replaces
// it. A length of 0 means there is nobody to answer.
struct sockaddr_in m_peer;
socklen_t m_peer_len = 0;

}  // namespace

int udp_init(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        syslog(LOG_DEBUG, "func=[%s]ERROR opening socket", __func__);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0) {
        syslog(LOG_ERR, "func=[%s]ERROR on binding", __func__);
        close(fd);
        return -1;
    }
    return fd;
}

int udp_read(int fd, char *buf, size_t buflen)
{
    if (fd < 0 || !buf || buflen < 2)
        return -1;
    // At most buflen - 1 bytes are received, so this fill also terminates the text.
    memset(buf, 0, buflen);
    struct pollfd p = {fd, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, -1);
        if (r > 0)
            break;
        // A handled signal interrupts poll with EINTR; the wait then simply starts again.
        if (r < 0 && errno != EINTR)
            return -1;
    }
    // recvfrom overwrites the length with the real address size, so it is set to the full size
    // before each call.
    m_peer_len = sizeof m_peer;
    const ssize_t n =
        recvfrom(fd, buf, buflen - 1, 0, reinterpret_cast<struct sockaddr *>(&m_peer), &m_peer_len);
    if (n < 0) {
        m_peer_len = 0;
        return -1;
    }
    // An empty datagram returns 0, which is not a failure: the caller matches it and answers with
    // error 1.
    return static_cast<int>(n);
}

void udp_reply(int fd, const char *text, size_t len)
{
    if (m_peer_len == 0)
        return;
    if (sendto(fd, text, len, 0, reinterpret_cast<struct sockaddr *>(&m_peer), m_peer_len) < 0)
        syslog(LOG_DEBUG, "func=[%s]ISP-UDP response error: %s", __func__, strerror(errno));
}
