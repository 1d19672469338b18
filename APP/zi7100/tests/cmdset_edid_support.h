// EDIDs for the EDID command tests: blocks built with a seed, checksums, hex texts, and
// the notice scripts' lines in the stand-in log.
#ifndef CMDSET_EDID_SUPPORT_H
#define CMDSET_EDID_SUPPORT_H

#include <string>
#include <vector>

#include "okl_test_support.h"
#include "okl_types.h"

namespace cmdsettest {

using Edid = std::vector<u8>;

inline void fix_checksum(Edid &e, int block)
{
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += e[static_cast<size_t>(block * 128 + i)];
    e[static_cast<size_t>(block * 128 + 127)] = static_cast<u8>((0x100 - (sum & 0xFF)) & 0xFF);
}

// A one-block EDID with a preferred timing, bytes 8..125 from the seed.
inline Edid edid_block0(u8 seed)
{
    Edid e(128, 0);
    const u8 head[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i)
        e[static_cast<size_t>(i)] = head[i];
    for (int i = 8; i < 126; ++i)
        e[static_cast<size_t>(i)] = static_cast<u8>(seed + i * 3);
    e[54] = 0x02;
    e[55] = 0x3A;
    e[126] = 0;
    fix_checksum(e, 0);
    return e;
}

// Two blocks: the seed's block 0 with one extension, a CEA-861 block with its data blocks.
inline Edid edid_two_blocks(u8 seed)
{
    Edid e = edid_block0(seed);
    e[126] = 1;
    fix_checksum(e, 0);
    e.resize(256, 0);
    e[128] = 0x02;
    e[129] = 0x03;
    e[130] = 12;  // two data blocks of 4 bytes from 132
    e[131] = 0x71;
    e[132] = 0x43;
    e[133] = 0x10;
    e[134] = 0x04;
    e[135] = 0x03;
    e[136] = 0x23;
    e[137] = 0x09;
    e[138] = 0x07;
    e[139] = 0x07;
    for (int i = 140; i < 254; ++i)
        e[static_cast<size_t>(i)] = static_cast<u8>(seed ^ i);
    e[140] = 0;  // the data blocks end here
    e[254] = 0;
    fix_checksum(e, 1);
    return e;
}

inline Edid padded(Edid e)
{
    e.resize(256, 0xFF);
    return e;
}

inline std::string as_text(const Edid &e) { return std::string(e.begin(), e.end()); }

// Lines of the stand-in log that one script wrote.
inline std::vector<std::string> standin_lines(const std::string &script)
{
    std::vector<std::string> out;
    const std::string log = okltest::read_file(okltest::path("/tmp/standin.log"));
    size_t start = 0;
    while (start < log.size()) {
        size_t e = log.find('\n', start);
        if (e == std::string::npos)
            e = log.size();
        const std::string line = log.substr(start, e - start);
        if (line.rfind(script + " ", 0) == 0 || line == script)
            out.push_back(line);
        start = e + 1;
    }
    return out;
}

}  // namespace cmdsettest

#endif
