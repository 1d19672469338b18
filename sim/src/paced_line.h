// One direction of a serial line: bytes become available one at a time, each after its
// ten bit times at the line's baud rate (or at once when the line is not paced).
#ifndef OKL_SIM_PACED_LINE_H
#define OKL_SIM_PACED_LINE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace oklsim {

class PacedLine {
public:
    struct Byte {
        uint8_t value;
        int tag;  // who sent it (the card-UART side: slot)
        uint64_t due_us;
    };

    // Queues bytes that start on the line no earlier than start_us; byte_us 0 = unpaced.
    void push(const uint8_t *data, size_t len, int tag, uint64_t start_us, uint64_t byte_us);
    // Bytes whose time has come, oldest first (all of them when now_us is UINT64_MAX).
    std::vector<Byte> take_due(uint64_t now_us);
    // Removes the bytes for which drop(byte) is true at once; the line is then busy only
    // with what is left. Returns how many went.
    size_t drop_if(const std::function<bool(const Byte &)> &drop);
    bool empty() const { return q_.empty(); }
    uint64_t next_due() const { return q_.empty() ? UINT64_MAX : q_.front().due_us; }
    void clear() { q_.clear(); }

private:
    std::deque<Byte> q_;
    uint64_t busy_until_us_ = 0;
};

// Ten bit times (start, 8 data, stop) in microseconds at baud; 0 for baud <= 0.
uint64_t byte_time_us(long baud);

}  // namespace oklsim

#endif
