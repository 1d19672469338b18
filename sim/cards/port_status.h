// What a card sees on its ports: the signal at each input, the display at each output,
// and how the card reports them (old one-byte-per-port layout or tag-length-value).
#ifndef OKL_SIM_PORT_STATUS_H
#define OKL_SIM_PORT_STATUS_H

#include <array>
#include <cstdint>
#include <string>

#include <json/json.h>

#include "card_model.h"

namespace oklsim {

struct InputSignal {
    bool on = false;
    bool hdmi = true;
    int hdcp = 0;        // 0 none, 1 HDCP 1.4, 2 HDCP 2.x
    // The three codes below travel as 3 bits; -1 leaves them out. Codes above 3 mean
    // nothing to the controller but can be sent.
    int tmds = 0;        // 0 2K, 1 4K30, 2 4K60, 3 8K
    int cs = 0;          // 0 RGB444, 1 YUV444, 2 YUV422, 3 YUV420
    int cd = 0;          // 0 24, 1 30, 2 36, 3 48 bit
    int scdc = 0;        // SCDC value, two bytes
    int width = 1920;
    int height = 1080;
};

struct OutputDisplay {
    bool on = false;
    bool hdmi = true;
    int hdcp = 1;        // 0 none, 1 HDCP 1.4, 2 HDCP 2.x
    int sink = 2;        // ability bits: 1 4K30, 2 4K60, 4 8K
    int cs = 3;          // ability bits: 1 YUV422, 2 YUV444, 4 YUV420
    int cd = 1;          // ability bits: 1 30, 2 36, 4 48 bit
    Bytes edid;          // the display's EDID (256 bytes)
};

// Merge the members of `fields` into the record; false with a message for an unknown
// member or a value out of range. `on` is taken from the caller.
bool apply_signal_fields(InputSignal &s, const Json::Value &fields, std::string &err);
bool apply_display_fields(OutputDisplay &d, const Json::Value &fields, std::string &err);

Json::Value signal_json(const InputSignal &s);
Json::Value display_json(const OutputDisplay &d);

// Payload (status position onward) of the signal and display replies.
Bytes encode_signals(const std::array<InputSignal, 2> &ports, bool tlv);
Bytes encode_displays(const std::array<OutputDisplay, 2> &ports, bool tlv);

}  // namespace oklsim

#endif
