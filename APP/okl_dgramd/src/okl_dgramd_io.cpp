// The datagram side of the session: the reply writer, the capture writer for notification
// lines, reading one datagram, and the connection text.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "okl_dgramd.h"
#include "okl_srv_net.h"

OBJ_OKL_DGRAMD_DEV m_okl_dgramd_dev_info;

namespace {
bool m_okl_dgramd_echo_active = false;
bool m_okl_dgramd_echo_has_excluded = false;
sockaddr_in m_okl_dgramd_echo_excluded{};
}  // namespace

int okl_dgramd_write_for_q7(const u8 *buff, int buf_len, void *cldev_info)
{
    auto *dev = static_cast<OBJ_OKL_DGRAMD_DEV *>(cldev_info);
    if (dev == nullptr || buff == nullptr || buf_len < 0 || dev->fd < 0)
        return -2;
    // MSG_DONTWAIT keeps a full send buffer from stalling the main loop; the call then gives -1
    // and the datagram is not kept for another try.
    const ssize_t n = sendto(dev->fd, buff, static_cast<size_t>(buf_len), MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr *>(&dev->clt_addr), sizeof(dev->clt_addr));
    return static_cast<int>(n);
}

int okl_dgramd_write_for_q7_echo(const u8 *buff, int buf_len, void *cldev_info)
{
    if (!m_okl_dgramd_echo_active)
        return okl_dgramd_write_for_q7(buff, buf_len, cldev_info);
    auto *dev = static_cast<OBJ_OKL_DGRAMD_DEV *>(cldev_info);
    if (dev != nullptr && buff != nullptr && buf_len > 0)
        upd_echo_multiple_client(dev->fd, buff, buf_len,
                                 m_okl_dgramd_echo_has_excluded ? &m_okl_dgramd_echo_excluded : nullptr);
    // Reports the full length because upd_echo_multiple_client returns nothing, so the session
    // does not learn how single peers fared.
    return buf_len;
}

void okl_dgramd_echo_begin(const struct sockaddr_in *excluded)
{
    m_okl_dgramd_echo_active = true;
    // Set anew for each line, so an address left from an earlier line is not used when excluded is
    // null. The address itself is copied, so the caller's need not outlive this call.
    m_okl_dgramd_echo_has_excluded = excluded != nullptr;
    if (excluded != nullptr)
        m_okl_dgramd_echo_excluded = *excluded;
}

void okl_dgramd_echo_end(void) { m_okl_dgramd_echo_active = false; }

int okl_dgramd_read(int fd, u8 *buf, size_t len, struct sockaddr_in *from)
{
    if (fd < 0)
        return -2;
    for (;;) {
        // Reset on every try because recvfrom overwrites it. A datagram longer than len is cut to
        // len and the rest is lost.
        socklen_t alen = sizeof(*from);
        const ssize_t n = recvfrom(fd, buf, len, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(from), &alen);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        return -errno;
    }
}

void okl_dgramd_set_clinfo(OBJ_OKL_DGRAMD_DEV *dev)
{
    // Dotted IPv4 text takes at most 15 characters and the terminator, so 20 bytes are enough.
    char addr[20];
    okl_srv_addr_text(&dev->clt_addr, addr, sizeof(addr));
    std::snprintf(dev->clinfo, sizeof(dev->clinfo), "%s %d 0 %s %d", program_invocation_short_name,
                  static_cast<int>(getpid()), addr, static_cast<int>(ntohs(dev->clt_addr.sin_port)));
}
