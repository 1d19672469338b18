/*
 * Builds a two-block EDID for a simulated display, cuts an EDID into link reply frames and puts
 * written blocks together again. The builder fills fixed offsets and computes the checksums last,
 * since they cover every other byte. Reading and writing share the same split, four blocks of 64
 * bytes with each byte sent as nibbles. Reading keeps no state, while EdidWriter holds a buffer
 * and a mask of arrived blocks between calls and releases an EDID only when the set is full.
 */
#include "edid_blocks.h"

#include <algorithm>

#include "link_frame.h"

namespace oklsim {

namespace {

// 18-byte detailed timing descriptor for 1920x1080 at 60 Hz, 148.5 MHz.
constexpr uint8_t kDtd1080p[18] = {0x02, 0x3A, 0x80, 0x18, 0x71, 0x38, 0x2D, 0x40, 0x58,
                                   0x2C, 0x45, 0x00, 0x09, 0x25, 0x21, 0x00, 0x00, 0x1E};
// 1280x720 at 60 Hz, 74.25 MHz.
constexpr uint8_t kDtd720p[18] = {0x01, 0x1D, 0x00, 0x72, 0x51, 0xD0, 0x1E, 0x20, 0x6E,
                                  0x28, 0x55, 0x00, 0x09, 0x25, 0x21, 0x00, 0x00, 0x1E};

}  // namespace

void fix_edid_checksums(Bytes &edid)
{
    // A trailing piece shorter than 128 bytes is left untouched, and nothing past the second block
    // is changed.
    for (size_t block = 0; block + 128 <= edid.size() && block < 256; block += 128) {
        unsigned sum = 0;
        for (size_t i = block; i < block + 127; ++i) {
            sum += edid[i];
        }
        // A sum ending in 0x34 gives 0xCC; one ending in 0x00 gives 0x100, which the cast turns
        // into 0.
        edid[block + 127] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    }
}

Bytes make_default_edid(const std::string &name, uint16_t product)
{
    Bytes e(kEdidSize, 0x00);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, e.begin());
    // Manufacturer "SIM": three 5-bit letters.
    uint16_t mfg = static_cast<uint16_t>(('S' - '@') << 10 | ('I' - '@') << 5 | ('M' - '@'));
    // The letters are 19, 9 and 13, which pack to 0x4D2D. This field goes high byte first, unlike
    // the product code after it.
    e[8] = static_cast<uint8_t>(mfg >> 8);
    e[9] = static_cast<uint8_t>(mfg);
    e[10] = static_cast<uint8_t>(product);
    e[11] = static_cast<uint8_t>(product >> 8);
    e[12] = 0x01;  // serial number
    e[16] = 12;    // week 12 of 2014
    e[17] = 2014 - 1990;
    e[18] = 0x01;  // EDID 1.3
    e[19] = 0x03;
    e[20] = 0x80;  // digital input
    e[21] = 52;    // 52 x 32 cm
    e[22] = 32;
    e[23] = 0x78;  // gamma 2.2
    e[24] = 0x0A;
    const uint8_t chroma[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
    std::copy(chroma, chroma + 10, e.begin() + 25);
    e[35] = 0xFF;  // all established timings
    e[36] = 0xFF;
    e[37] = 0x80;
    const uint8_t std_timings[16] = {0x81, 0x8F, 0x81, 0x99, 0xA9, 0x40, 0x61, 0x59,
                                     0x45, 0x59, 0x31, 0x59, 0x71, 0x4A, 0x81, 0x40};
    std::copy(std_timings, std_timings + 16, e.begin() + 38);
    std::copy(kDtd1080p, kDtd1080p + 18, e.begin() + 54);
    // Serial-number text.
    const uint8_t serial[18] = {0x00, 0x00, 0x00, 0xFF, 0x00, 'S', 'I', 'M', '0', '0', '0', '1',
                                0x0A, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::copy(serial, serial + 18, e.begin() + 72);
    // Monitor name.
    e[90] = e[91] = e[92] = e[94] = 0x00;
    e[93] = 0xFC;
    // Twelve characters at most leave room for the 0x0A terminator in the 13-byte field. "CAM"
    // becomes three letters, 0x0A and nine spaces.
    std::string n = name.substr(0, 12);
    for (size_t i = 0; i < 13; ++i) {
        e[95 + i] = i < n.size() ? static_cast<uint8_t>(n[i]) : (i == n.size() ? 0x0A : 0x20);
    }
    // Range limits 56-76 Hz, 30-83 kHz, 170 MHz.
    const uint8_t range[18] = {0x00, 0x00, 0x00, 0xFD, 0x00, 56, 76, 30, 83, 17,
                               0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    std::copy(range, range + 18, e.begin() + 108);
    e[126] = 1;  // one extension block
    // CEA-861 extension: video, audio, vendor and speaker blocks, then 720p60.
    Bytes cea = {0x02, 0x03, 0x00, 0xC1,
                 0x47, 0x90, 0x05, 0x04, 0x03, 0x02, 0x07, 0x16,  // video codes 16, 5, 4, 3, 2, 7, 22
                 0x23, 0x09, 0x07, 0x07,                          // LPCM 2 ch, 32/44.1/48 kHz
                 0x65, 0x03, 0x0C, 0x00, 0x10, 0x00,              // HDMI vendor block, address 1.0.0.0
                 0x83, 0x01, 0x00, 0x00};                         // speaker allocation FL/FR
    // Replaces the zero placeholder with 26, so the 720p descriptor starts at byte 128 + 26 = 154.
    cea[2] = static_cast<uint8_t>(cea.size());                    // detailed timings follow
    std::copy(cea.begin(), cea.end(), e.begin() + 128);
    std::copy(kDtd720p, kDtd720p + 18, e.begin() + 128 + cea.size());
    fix_edid_checksums(e);
    return e;
}

Bytes edid_read_frames(uint8_t order, uint8_t port, const Bytes &edid)
{
    Bytes full = edid;
    // Pads a short EDID with 0xFF and cuts a long one, so the four block reads below stay inside
    // the buffer.
    full.resize(kEdidSize, 0xFF);
    Bytes out;
    for (uint8_t block = 0; block < 4; ++block) {
        Bytes payload{port, block};
        put_nibbles(payload, full.data() + block * kEdidBlock, kEdidBlock);
        Bytes f = make_frame(order, payload);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

bool EdidWriter::add(const uint8_t *data, size_t n, bool &complete, Bytes &edid)
{
    complete = false;
    // The length is tested first, so data[0] is not read from an empty frame. A refused frame
    // leaves the blocks gathered so far as they were.
    if (n != 1 + 2 * kEdidBlock || data[0] > 3) {
        return false;
    }
    uint8_t block = data[0];
    // Block 0 starts a new write and drops the marks of an unfinished one.
    if (block == 0) {
        got_ = 0;
    }
    Bytes b = take_nibbles(data + 1, 2 * kEdidBlock);
    std::copy(b.begin(), b.end(), buf_.begin() + block * kEdidBlock);
    got_ |= 1u << block;
    // Completion is tested only on block 3. After 0, 1, 3 the mask is 0x0B; a late block 2 fills
    // it to 0x0F, but block 3 must come again to complete the write.
    if (block == 3 && got_ == 0x0F) {
        complete = true;
        edid = buf_;
        got_ = 0;
    }
    return true;
}

}  // namespace oklsim
