// The control servers' readers of outside bytes: the notification-line reader of the
// network servers' standard input, the bare-line queue of the serial server's standard
// input and the TCP clients' broadcast pipes, and a client slot's byte queue filled the way
// the TCP server fills it (never more than it takes).
// Input: one byte of chunk-size seed, then the bytes, cut into reads of 1..64 bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "okl_basefifo.h"
#include "okl_srv_echo_msg.h"
#include "okl_srv_lines.h"

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

std::vector<std::vector<uint8_t>> chunks(const std::vector<uint8_t> &bytes, uint8_t seed)
{
    std::vector<std::vector<uint8_t>> out;
    size_t off = 0;
    unsigned s = seed | 1u;
    while (off < bytes.size()) {
        s = s * 1103515245u + 12345u;
        const size_t n = std::min(bytes.size() - off, static_cast<size_t>(1 + (s >> 16) % 64));
        out.emplace_back(bytes.begin() + static_cast<long>(off), bytes.begin() + static_cast<long>(off + n));
        off += n;
    }
    return out;
}

void fuzz_echo_msg(const std::vector<std::vector<uint8_t>> &reads)
{
    OKL_STREAMD_MSG rec;
    okl_ansys_echo_msg_reset(&rec);
    for (const auto &r : reads) {
        uint32_t off = 0;
        while (off < r.size()) {
            const EM_ECHO_MSG st = okl_ansys_echo_msg(&rec, r.data() + off, static_cast<uint32_t>(r.size()) - off);
            check(rec.used > 0 && off + rec.used <= r.size());
            off += rec.used;
            if (st != em_echo_msg_ok) {
                check(off == r.size());
                break;
            }
            // A dispatched line: "#" ... CR of at most 256 bytes behind a well-formed head.
            check(rec.msg_cnt >= 2 && rec.msg_cnt <= OKL_STREAMD_MSG_MAX);
            check(rec.msg[0] == '#' && rec.msg[rec.msg_cnt - 1] == '\r');
            check(std::memchr(rec.msg, '\r', rec.msg_cnt) == rec.msg + rec.msg_cnt - 1);
            check(std::strlen(rec.head) < OKL_STREAMD_HEAD_MAX);
            char again[OKL_STREAMD_HEAD_MAX + 8];
            std::snprintf(again, sizeof(again), "$P%uT%u#", rec.msgpid, rec.msgtid);
            // Leading zeros are the only way the head may differ from its numbers' text.
            if (std::strcmp(again, rec.head) != 0)
                check(std::strstr(rec.head, "P0") != nullptr || std::strstr(rec.head, "T0") != nullptr);
            okl_ansys_echo_msg_reset(&rec);
        }
    }
}

void fuzz_lines(const std::vector<std::vector<uint8_t>> &reads)
{
    okl_srv::LineQueue q;
    size_t pushed = 0, dropped = 0, popped = 0;
    std::string line;
    for (size_t i = 0; i < reads.size(); ++i) {
        dropped += q.push(reads[i].data(), reads[i].size());
        pushed += reads[i].size();
        // Lines are taken out now and then, as a session's hold allows.
        while ((i % 3) != 1 && q.pop(line)) {
            check(!line.empty() && line.back() == '\r' && line.find('\r') == line.size() - 1);
            check(line.size() <= okl_srv::LineQueue::kMaxLine + 1);
            popped += line.size();
        }
    }
    check(pushed == popped + dropped + q.size());
}

// A slot's queue as the epoll thread fills it (at most the room left) and the client thread
// drains it: every byte comes out once, in order.
void fuzz_queue(const std::vector<std::vector<uint8_t>> &reads)
{
    __fifo f{};
    check(fifo_init(&f, nullptr, 1024, 1) == 0);
    std::vector<uint8_t> sent, got;
    std::vector<uint8_t> out(1024);
    for (size_t i = 0; i < reads.size(); ++i) {
        size_t off = 0;
        while (off < reads[i].size()) {
            const uint32_t room = fifo_unused(&f);
            if (room == 0) {  // the socket waits until the client thread drained the queue
                const uint32_t n = fifo_out(&f, out.data(), static_cast<uint32_t>(out.size()));
                got.insert(got.end(), out.begin(), out.begin() + n);
                continue;
            }
            const uint32_t want = std::min<uint32_t>(room, static_cast<uint32_t>(reads[i].size() - off));
            check(fifo_in(&f, reads[i].data() + off, want) == want);
            sent.insert(sent.end(), reads[i].begin() + static_cast<long>(off), reads[i].begin() + static_cast<long>(off + want));
            off += want;
        }
        if (i % 2 == 0) {
            const uint32_t n = fifo_out(&f, out.data(), static_cast<uint32_t>(1 + i % out.size()));
            got.insert(got.end(), out.begin(), out.begin() + n);
        }
    }
    for (uint32_t n; (n = fifo_out(&f, out.data(), static_cast<uint32_t>(out.size()))) > 0;)
        got.insert(got.end(), out.begin(), out.begin() + n);
    check(sent == got);
    fifo_free(&f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oklfuzz::Input in(data, size);
    const uint8_t seed = in.u8();
    const auto reads = chunks(in.rest(), seed);
    fuzz_echo_msg(reads);
    fuzz_lines(reads);
    fuzz_queue(reads);
    return 0;
}
