// How a card packs a parameter's value into the bytes of a parameter reply and reads
// it from a set request. Values are kept as the wire value (what the set request
// carried), so a get answers exactly what was set.
#ifndef OKL_SIM_PARAM_CODEC_H
#define OKL_SIM_PARAM_CODEC_H

#include <cstdint>

#include "card_model.h"

namespace oklsim {

struct ParamPacking {
    uint8_t bytes = 1;   // value bytes; 0 = a special list form
    uint8_t shift = 0;   // where a reply carries the value
    uint32_t mask = 0x7F;
    bool known = false;  // the id has a packing of its own
};

// Ids 151 and above are two 7-bit bytes; ids below 151 follow the parameter table; ids
// without a row are treated as one 7-bit byte.
ParamPacking param_packing(int id);

// Reply bytes of an ordinary (non-special) parameter value.
Bytes encode_param_value(int id, uint32_t value);
// Value of a set request: the bytes as 7-bit groups, most significant first. False when
// the request carries fewer bytes than the parameter needs.
bool decode_param_value(int id, const uint8_t *data, size_t n, uint32_t &value);

// Largest wire value a parameter can carry (the attribute maximum by default).
uint32_t param_wire_max(int id);

// Parameter ids with a meaning of their own to cards.
enum ParamId : int {
    kParSeamlessEnable = 14,
    kParFanStatus = 35,
    kParPortReset = 36,
    kParOutResolution = 45,
    kParTemperature = 125,
    kParVoltage = 126,
    kParVlan = 170,          // network-switch port VLAN; monitor-card type version
    kParPoe = 171,           // PoE state; monitor 48 V supply
    kParBuzzer = 172,
};

}  // namespace oklsim

#endif
