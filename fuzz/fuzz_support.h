// Helpers of the fuzz harnesses: taking typed values off the input, and a stand-in for the
// card UART that plays bytes as a card's answer.
#ifndef OKL_FUZZ_SUPPORT_H
#define OKL_FUZZ_SUPPORT_H

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "okl_inner_prtl.h"

namespace oklfuzz {

// The input, taken from the front; past its end every value is 0.
class Input {
public:
    Input(const uint8_t *data, size_t size) : p_(data), left_(size) {}
    uint8_t u8()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *p_++;
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() << 8 | u8()); }
    // Everything not taken yet.
    std::vector<uint8_t> rest()
    {
        std::vector<uint8_t> r(p_, p_ + left_);
        p_ += left_;
        left_ = 0;
        return r;
    }

private:
    const uint8_t *p_;
    size_t left_;
};

// The card UART of the card-link transport, replaced by a local socket whose other end
// has already sent `line` and then stopped: reads get the line's bytes, then end of file
// (so a receive's idle wait passes at once), and what the controller writes is taken in
// and ignored. Each send of the transport first drains stale input, which takes up to two
// bytes of the line; a line for an order carries two filler bytes before each reply.
class CardLine {
public:
    static constexpr size_t kMaxLine = 64 * 1024;

    explicit CardLine(const std::vector<uint8_t> &line)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
            fds_[0] = fds_[1] = -1;
            return;
        }
        int size = 4 * static_cast<int>(kMaxLine);
        setsockopt(fds_[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        setsockopt(fds_[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        size_t n = line.size() < kMaxLine ? line.size() : kMaxLine;
        size_t off = 0;
        while (off < n) {
            ssize_t w = send(fds_[1], line.data() + off, n - off, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w <= 0)
                break;
            off += static_cast<size_t>(w);
        }
        shutdown(fds_[1], SHUT_WR);
        // Non-blocking, as the serial unit would set it for each read: at the end of the
        // line every empty poll of the receiver is then three calls, not five.
        fcntl(fds_[0], F_SETFL, fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
        okl_inprtl_class_init(fds_[0]);
    }
    ~CardLine()
    {
        okl_inprtl_class_destroy();
        for (int fd : fds_)
            if (fd >= 0)
                close(fd);
    }
    CardLine(const CardLine &) = delete;
    CardLine &operator=(const CardLine &) = delete;

private:
    int fds_[2];
};

}  // namespace oklfuzz

#endif
