/*
 * Converts parameter values between the stored wire form, 7 bits a byte, and the bytes of requests
 * and replies. param_packing supplies the width, shift and mask of an id, and the other functions
 * derive their results from it, so a change to a table row alters the encoding, the decoded length
 * and the maximum together.
 */
#include "param_codec.h"

namespace oklsim {

namespace {

// One packing for the ids first..last, both included. mask applies to the value before shift moves
// it.
struct Row {
    int first;
    int last;
    uint8_t bytes;
    uint8_t shift;
    uint32_t mask;
};

// Packing of ids below 151, by ranges of ids that share it.
constexpr Row kRows[] = {
    {1, 5, 1, 4, 0x3},      {6, 6, 1, 4, 0x1},      {7, 7, 1, 4, 0x3},      {8, 8, 1, 0, 0xF},
    {9, 9, 1, 4, 0x3},      {10, 10, 2, 0, 0x3},    {11, 11, 2, 0, 0x7},    {12, 12, 1, 0, 0x7F},
    {13, 13, 2, 0, 0x3},    {14, 14, 1, 0, 0x3},    {15, 15, 2, 0, 0x3},    {20, 27, 1, 0, 0x7F},
    {28, 29, 1, 0, 0xF},    {30, 30, 1, 0, 0x7F},   {31, 31, 1, 0, 0xFF},   {32, 34, 1, 0, 0x7F},
    {35, 36, 0, 0, 0},      {38, 38, 3, 0, 0x7F},   {39, 39, 0, 0, 0},      {40, 40, 1, 4, 0x1},
    {41, 41, 1, 4, 0x3},    {42, 42, 2, 0, 0x78},   {43, 44, 2, 0, 0x7},    {45, 45, 0, 0, 0},
    {46, 61, 2, 0, 0x7F7F}, {62, 62, 0, 0, 0},      {63, 63, 2, 0, 0x7},    {64, 70, 2, 0, 0x7F7F},
    {71, 71, 2, 0, 0x7},    {72, 74, 1, 0, 0x7F},   {75, 75, 2, 0, 0x3},    {81, 88, 1, 0, 0x7F},
    {89, 89, 2, 0, 0x7},    {90, 90, 1, 0, 0x3},    {91, 96, 1, 0, 0x1},    {97, 97, 1, 0, 0xF},
    {98, 98, 1, 0, 0x3},    {99, 99, 0, 0, 0},      {100, 100, 1, 0, 0x1},  {101, 101, 1, 0, 0x3},
    {102, 102, 1, 0, 0x1},  {103, 103, 1, 0, 0x3},  {104, 104, 1, 0, 0x1},  {105, 106, 1, 0, 0x3},
    {110, 110, 1, 0, 0xF},  {121, 128, 0, 0, 0},
};

}  // namespace

// An id in a gap of the table, such as 16, keeps the struct's defaults: one byte, mask 0x7F, known
// false.
ParamPacking param_packing(int id)
{
    ParamPacking p;
    if (id >= 151) {
        p.bytes = 2;
        p.mask = 0x7F7F;
        p.known = true;
        return p;
    }
    for (const Row &r : kRows) {
        if (id >= r.first && id <= r.last) {
            p.bytes = r.bytes;
            p.shift = r.shift;
            p.mask = r.mask;
            p.known = true;
            return p;
        }
    }
    return p;
}

uint32_t param_wire_max(int id)
{
    ParamPacking p = param_packing(id);
    if (p.mask == 0x7F7F) {
        return 0x3FFF;
    }
    if (p.bytes == 0) {
        return 0x7F;
    }
    // Set requests carry 7 bits a byte, so a 1-byte 0xFF mask still tops out at 0x7F.
    uint32_t m = p.mask;
    // Squeezes the 8-bit spacing of the mask to 7-bit groups: id 42 with mask 0x78 gives 0x78, and
    // id 31 with mask 0xFF gives 0x7F.
    uint32_t wire = 0;
    for (int k = 0; k < p.bytes; ++k) {
        wire |= (((m >> (8 * k)) & 0x7F)) << (7 * k);
    }
    return wire;
}

// For a 0x7F7F id the high group goes first: 300 = 2*128 + 44 becomes 02 2C.
Bytes encode_param_value(int id, uint32_t value)
{
    ParamPacking p = param_packing(id);
    if (p.mask == 0x7F7F) {
        return Bytes{static_cast<uint8_t>((value >> 7) & 0x7F), static_cast<uint8_t>(value & 0x7F)};
    }
    size_t n = p.bytes == 0 ? 1 : p.bytes;
    // The wire value holds 7 bits a byte; the reply holds 8, shifted into place. Every
    // byte stays below 0x80, so a reply never carries a start byte.
    uint32_t plain = 0;
    for (size_t k = 0; k < n; ++k) {
        plain |= ((value >> (7 * k)) & 0x7F) << (8 * k);
    }
    // Bits outside the mask are dropped here. Id 1 with value 2 becomes 0x20, since its row shifts
    // by 4.
    plain = (plain & p.mask) << p.shift;
    Bytes out(n);
    for (size_t k = 0; k < n; ++k) {
        out[n - 1 - k] = static_cast<uint8_t>((plain >> (8 * k)) & 0x7F);
    }
    return out;
}

// Reverses the grouping: 02 2C gives 300. Bytes beyond the needed count are ignored, and value is
// untouched on failure.
bool decode_param_value(int id, const uint8_t *data, size_t n, uint32_t &value)
{
    ParamPacking p = param_packing(id);
    size_t need = p.bytes == 0 ? 1 : p.bytes;
    if (n < need) {
        return false;
    }
    uint32_t v = 0;
    for (size_t i = 0; i < need; ++i) {
        v = v << 7 | (data[i] & 0x7F);
    }
    value = v;
    return true;
}

}  // namespace oklsim
