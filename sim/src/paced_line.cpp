/*
 * Gives each queued byte a due time and releases bytes from the front once that time has come, so
 * pushes must keep q_ in time order.
 */
#include "paced_line.h"

#include <algorithm>

namespace oklsim {

uint64_t byte_time_us(long baud)
{
    if (baud <= 0)
        return 0;
    // Adding half the divisor rounds to the nearest microsecond: 9600 baud gives 1042.
    return (10ull * 1000000ull + static_cast<uint64_t>(baud) / 2) / static_cast<uint64_t>(baud);
}

void PacedLine::push(const uint8_t *data, size_t len, int tag, uint64_t start_us, uint64_t byte_us)
{
    // Paced bytes queue behind those still being sent; unpaced ones ignore busy_until_us_ and
    // leave it unchanged.
    uint64_t t = byte_us ? std::max(start_us, busy_until_us_) : start_us;
    for (size_t i = 0; i < len; ++i) {
        t += byte_us;
        q_.push_back({data[i], tag, t});
    }
    if (byte_us)
        busy_until_us_ = t;
}

std::vector<PacedLine::Byte> PacedLine::take_due(uint64_t now_us)
{
    std::vector<Byte> out;
    while (!q_.empty() && q_.front().due_us <= now_us) {
        out.push_back(q_.front());
        q_.pop_front();
    }
    return out;
}

size_t PacedLine::drop_if(const std::function<bool(const Byte &)> &drop)
{
    size_t before = q_.size();
    q_.erase(std::remove_if(q_.begin(), q_.end(), drop), q_.end());
    // The remaining bytes keep their due times, so gaps are not closed up.
    busy_until_us_ = q_.empty() ? 0 : q_.back().due_us;
    return before - q_.size();
}

}  // namespace oklsim
