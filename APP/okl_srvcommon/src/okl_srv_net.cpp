/*
 * Wraps single non-blocking socket calls, repeating them only after EINTR, and folds errno into a
 * few return codes; also gives address text and a millisecond clock.
 */
#include "okl_srv_net.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

int okl_tcp_read(int fd, u8 *buf, size_t len)
{
    for (;;) {
        const ssize_t n = recv(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            return static_cast<int>(n);
        // A zero-length read also yields 0, so only a non-empty buffer can report the end of the
        // stream.
        if (n == 0)
            return len == 0 ? 0 : OKL_TCP_READ_EOF;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno == EPIPE || errno == ECONNRESET)
            return OKL_TCP_BROKEN;
        return -errno;
    }
}

int okl_tcp_write(int fd, const u8 *buf, size_t len)
{
    for (;;) {
        const ssize_t n = send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno == EPIPE || errno == ECONNRESET)
            return OKL_TCP_BROKEN;
        return -errno;
    }
}

void okl_srv_addr_text(const struct sockaddr_in *addr, char *buf, size_t len)
{
    if (buf == nullptr || len == 0)
        return;
    // This stays the result for a null address; inet_ntop also fails when the text and its NUL do
    // not fit.
    buf[0] = '\0';
    if (addr != nullptr && inet_ntop(AF_INET, &addr->sin_addr, buf, static_cast<socklen_t>(len < 20 ? len : 20)) == nullptr)
        buf[0] = '\0';
}

u64 okl_srv_now_ms(void)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are cut to whole milliseconds: 2 s and 345678901 ns give 2345.
    return static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
}
