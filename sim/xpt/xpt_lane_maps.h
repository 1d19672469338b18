// Register layout of the crosspoint switch chips: where each port lane lives on which
// chip, which pages hold routes and lane power, and what a chip reset programs.
#ifndef OKL_SIM_XPT_LANE_MAPS_H
#define OKL_SIM_XPT_LANE_MAPS_H

#include <array>
#include <cstdint>
#include <vector>

namespace oklsim {
namespace xpt {

constexpr int kMaxPorts = 34;
constexpr int kLanes = 4;
constexpr uint8_t kPageSelect = 0xFF;  // chip register that selects the page

// One row per port (0 is the parking pseudo-port): bytes 0-3 are the codes of the
// port's input lanes (also the registers of their input-side power), bytes 4-7 the
// registers of its output lanes (also the registers of their output-side power).
using LaneRow = std::array<uint8_t, 8>;

struct LaneMap {
    uint8_t switch_page;
    uint8_t inset_page;
    uint8_t close_in;
    uint8_t open_in;
    uint8_t outset_page;
    uint8_t close_out;
    uint8_t open_out;
    std::array<LaneRow, kMaxPorts + 1> rows;
};

struct ChipWrite {
    uint8_t page;
    uint8_t addr;
    uint8_t value;
    bool operator==(const ChipWrite &o) const {
        return page == o.page && addr == o.addr && value == o.value;
    }
};

// ports is 16 or 34 (anything else is laid out as 34); board_class 12 or 6 (anything
// but 12 counts as 6, as the chips of the 6 class are the fallback).
const LaneMap &lane_map(int ports, int board_class);
int chip_count(int ports);
// The chip that carries a lane: one chip carries all four lanes on the large chassis,
// two chips share them (lanes 0-1, lanes 2-3) on the small one.
int chip_of_lane(int ports, int lane);
// Chip register writes a proper reset makes, in order, after the reset pulse.
std::vector<ChipWrite> reset_writes(int ports, int board_class);

}  // namespace xpt
}  // namespace oklsim

#endif
