// The audio crosspoint of the EPLD: one register per audio port, written as two
// consecutive bytes (connect, disconnect, direction).
#ifndef OKL_SIM_AUDIO_ROUTES_H
#define OKL_SIM_AUDIO_ROUTES_H

#include <array>
#include <cstdint>

#include <json/json.h>

namespace oklsim {

class AudioRoutes {
public:
    static constexpr int kPorts = 34;

    // Port of an audio register, 0 when addr is none.
    static int port_of(uint16_t addr);
    // A write to an audio register (false for other registers). now_us lets a lone
    // first byte expire, so that one stray write does not shift every later pair.
    bool on_write(uint16_t addr, uint8_t value, uint64_t now_us);

    enum class Dir { unknown, in, out };
    Dir direction(int port) const { return ports_[port - 1].dir; }
    int input(int port) const { return ports_[port - 1].input; }
    Json::Value port_json(int port) const;

private:
    struct Port {
        Dir dir = Dir::unknown;
        int input = 0;
        bool pending = false;  // first byte seen, waiting for the second
        uint8_t first = 0;
        uint64_t first_us = 0;
    };
    std::array<Port, kPorts> ports_{};
};

}  // namespace oklsim

#endif
