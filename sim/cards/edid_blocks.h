// EDIDs as cards hold them: 256 bytes per port, moved over the card link in four frames
// of 64 nibble-split bytes.
#ifndef OKL_SIM_EDID_BLOCKS_H
#define OKL_SIM_EDID_BLOCKS_H

#include <cstdint>
#include <string>

#include "card_model.h"

namespace oklsim {

constexpr size_t kEdidSize = 256;
constexpr size_t kEdidBlock = 64;     // EDID bytes per frame
constexpr uint8_t kEdidComLen = 0x82; // port/status byte, block byte, 128 nibble bytes

// A plausible two-block HDMI EDID whose monitor name is `name` (at most 12 characters)
// and whose product code is `product`; both block checksums are valid.
Bytes make_default_edid(const std::string &name, uint16_t product);

// Sets byte 127 (block 0) or 255 (block 1) so that the block sums to 0.
void fix_edid_checksums(Bytes &edid);

// The four reply frames of an EDID read: order, port byte, block 0..3, 64 bytes each.
Bytes edid_read_frames(uint8_t order, uint8_t port, const Bytes &edid);

// Assembles the four frames of an EDID write for one port.
class EdidWriter {
public:
    // One write frame's data (after the port byte): block index then 128 nibble bytes.
    // Returns false for a malformed block; `complete` turns true when blocks 0..3 have
    // all arrived, and `edid` then holds the new 256 bytes.
    bool add(const uint8_t *data, size_t n, bool &complete, Bytes &edid);
    void reset() { got_ = 0; }

private:
    Bytes buf_ = Bytes(kEdidSize, 0xFF);
    unsigned got_ = 0;
};

}  // namespace oklsim

#endif
