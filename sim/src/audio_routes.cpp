/*
 * Turns writes to the audio registers into a direction and an input per port. on_write finds the
 * port through port_of, keeps the first byte in that port's own entry and acts on the second, so
 * pairs for different ports may interleave. port_json reports the decoded state.
 */
#include "audio_routes.h"

#include "sim_log.h"

namespace oklsim {

namespace {
// The two bytes of one operation come back to back; a first byte older than this is stale.
constexpr uint64_t kPairWindowUs = 500000;
}  // namespace

// The first 32 ports lie 0x10 apart: 0x600 is port 1, and 0x7F0 gives 0x1F0 / 0x10 + 1 = 32. The
// last two have addresses outside that run.
int AudioRoutes::port_of(uint16_t addr)
{
    if (addr >= 0x600 && addr <= 0x7F0 && (addr & 0x0F) == 0)
        return (addr - 0x600) / 0x10 + 1;
    if (addr == 0x810)
        return 33;
    if (addr == 0x820)
        return 34;
    return 0;
}

bool AudioRoutes::on_write(uint16_t addr, uint8_t value, uint64_t now_us)
{
    int port = port_of(addr);
    if (!port)
        return false;
    Port &p = ports_[port - 1];
    if (p.pending && now_us - p.first_us > kPairWindowUs) {
        logf("audio port %d: lone first byte 0x%02X dropped", port, p.first);
        p.pending = false;
    }
    if (!p.pending) {
        p.pending = true;
        p.first = value;
        p.first_us = now_us;
        return true;
    }
    p.pending = false;
    uint8_t first = p.first;
    if (first == 0x7F && value == 0xFF) {
        p.dir = Dir::in;
        p.input = 0;
    } else if (first & 0x80) {
        // Fifteen bits hold a zero-based input: bytes 0x80 0x04 give 4, stored as input 5. Bytes
        // 0xFF 0xFF give 0x7FFF, which leaves an output without an input.
        unsigned v = (static_cast<unsigned>(first & 0x7F) << 8) | value;
        if (v == 0x7FFF) {
            p.dir = Dir::out;
            p.input = 0;
        } else if (v + 1 <= static_cast<unsigned>(kPorts)) {
            p.dir = Dir::out;
            p.input = static_cast<int>(v + 1);
        } else {
            logf("audio port %d: bytes 0x%02X 0x%02X name no input; ignored", port, first, value);
        }
    } else {
        logf("audio port %d: bytes 0x%02X 0x%02X are no audio operation; ignored", port, first, value);
    }
    return true;
}

Json::Value AudioRoutes::port_json(int port) const
{
    Json::Value v(Json::objectValue);
    v["port"] = port;
    const Port &p = ports_[port - 1];
    switch (p.dir) {
    case Dir::in:
        v["direction"] = "in";
        break;
    case Dir::out:
        v["direction"] = "out";
        break;
    default:
        v["direction"] = Json::Value(Json::nullValue);
        break;
    }
    v["input"] = p.input;
    return v;
}

}  // namespace oklsim
