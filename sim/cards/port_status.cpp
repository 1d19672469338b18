/*
 * Keeps the signal and display state of card ports in step with JSON, and encodes the state of two
 * ports as status bytes. The apply functions change a copy and assign it back only when every
 * field is valid, so a bad request changes nothing. The encoders offer an old layout of one byte
 * per port and a tagged layout of items, selected by tlv.
 */
#include "port_status.h"

#include "json_fields.h"
#include "link_frame.h"

namespace oklsim {

namespace {

uint8_t hdcp_code(int hdcp)
{
    return hdcp == 1 ? 0x14 : hdcp == 2 ? 0x22 : 0x00;
}

// Colour space in the old layout's two-bit coding (1 and 2 are swapped against the
// library's numbering).
uint8_t old_colour_space(int cs)
{
    // Values other than 0..2, including the -1 of an unset colour space, become 3.
    switch (cs) {
    case 0:
        return 0;
    case 2:
        return 1;
    case 1:
        return 2;
    default:
        return 3;
    }
}

bool read_hdcp(const Json::Value &f, int &hdcp, std::string &err)
{
    // json_to_int refuses booleans, so they are handled first: true means level 1, and level 2 has
    // to be given as a number.
    if (f.isMember("hdcp") && f["hdcp"].isBool()) {
        hdcp = f["hdcp"].asBool() ? 1 : 0;
        return true;
    }
    return read_num(f, "hdcp", 0, 2, hdcp, err);
}

}  // namespace

// Null fields mean no change. "on" passes the name check but is not applied here, so s.on keeps
// its value.
bool apply_signal_fields(InputSignal &s, const Json::Value &fields, std::string &err)
{
    if (fields.isNull()) {
        return true;
    }
    if (!check_members(fields, {"on", "hdmi", "hdcp", "tmds", "cs", "cd", "scdc", "width", "height"}, "signal",
                       err)) {
        return false;
    }
    InputSignal n = s;
    // -1 marks tmds, cs or cd as unknown. Width and height stop at 0x3FFF because they are sent as
    // two 7-bit groups.
    if (!read_bool(fields, "hdmi", n.hdmi, err) || !read_hdcp(fields, n.hdcp, err) ||
        !read_num(fields, "tmds", -1, 7, n.tmds, err) || !read_num(fields, "cs", -1, 7, n.cs, err) ||
        !read_num(fields, "cd", -1, 7, n.cd, err) || !read_num(fields, "scdc", 0, 0xFFFF, n.scdc, err) ||
        !read_num(fields, "width", 0, 0x3FFF, n.width, err) || !read_num(fields, "height", 0, 0x3FFF, n.height, err)) {
        err = "signal: " + err;
        return false;
    }
    s = n;
    return true;
}

bool apply_display_fields(OutputDisplay &d, const Json::Value &fields, std::string &err)
{
    if (fields.isNull()) {
        return true;
    }
    if (!check_members(fields, {"on", "hdmi", "hdcp", "sink", "cs", "cd", "edid"}, "display", err)) {
        return false;
    }
    OutputDisplay n = d;
    std::string edid_hex;
    if (!read_bool(fields, "hdmi", n.hdmi, err) || !read_hdcp(fields, n.hdcp, err) ||
        !read_num(fields, "sink", 0, 7, n.sink, err) || !read_num(fields, "cs", 0, 7, n.cs, err) ||
        !read_num(fields, "cd", 0, 7, n.cd, err) || !read_string(fields, "edid", edid_hex, err)) {
        err = "display: " + err;
        return false;
    }
    // Tested by presence and not by content, so an empty string is an error while an absent member
    // keeps the current EDID.
    if (fields.isMember("edid")) {
        Bytes e;
        if (!from_hex(edid_hex, e) || (e.size() != 128 && e.size() != 256)) {
            err = "display: \"edid\" must be 128 or 256 bytes of hex";
            return false;
        }
        // A 128-byte EDID is padded with 0xFF, so the stored block has 256 bytes in either case.
        e.resize(256, 0xFF);
        n.edid = e;
    }
    d = n;
    return true;
}

// Uses the member names that apply_signal_fields accepts.
Json::Value signal_json(const InputSignal &s)
{
    Json::Value j;
    j["on"] = s.on;
    j["hdmi"] = s.hdmi;
    j["hdcp"] = s.hdcp;
    j["tmds"] = s.tmds;
    j["cs"] = s.cs;
    j["cd"] = s.cd;
    j["scdc"] = s.scdc;
    j["width"] = s.width;
    j["height"] = s.height;
    return j;
}

// The EDID is written as spaced hex, a form from_hex reads back.
Json::Value display_json(const OutputDisplay &d)
{
    Json::Value j;
    j["on"] = d.on;
    j["hdmi"] = d.hdmi;
    j["hdcp"] = d.hdcp;
    j["sink"] = d.sink;
    j["cs"] = d.cs;
    j["cd"] = d.cd;
    j["edid"] = to_hex(d.edid);
    return j;
}

Bytes encode_signals(const std::array<InputSignal, 2> &ports, bool tlv)
{
    Bytes p;
    if (!tlv) {
        for (const InputSignal &s : ports) {
            uint8_t b = 0;
            if (s.on) {
                // An HDMI signal with HDCP and colour space 1 gives 0x80 | 0x20 | 0x10 | 2 = 0xB2.
                // A port that is off stays 0.
                b = 0x80 | (s.hdmi ? 0x20 : 0) | (s.hdcp > 0 ? 0x10 : 0) | old_colour_space(s.cs);
            }
            p.push_back(b);
        }
        return p;
    }
    p.push_back(0x04);
    for (uint8_t port = 0; port < 2; ++port) {
        const InputSignal &s = ports[port];
        uint8_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
        if (s.on) {
            // Bit 0x08 tells a known tmds of 0 from an unknown one, as 0x80 does for cs and cd
            // below.
            d0 = 0x80 | (s.hdmi ? 0x40 : 0) | (s.hdcp > 0 ? 0x20 : 0) |
                 (s.tmds >= 0 ? 0x08 | (s.tmds & 0x07) : 0);
            d1 = s.cs >= 0 ? 0x80 | (s.cs & 0x07) : 0;
            d2 = s.cd >= 0 ? 0x80 | (s.cd & 0x07) : 0;
            d3 = hdcp_code(s.hdcp);
        }
        // The second byte of an item counts what follows it: port plus four data bytes makes 5.
        // The item is sent with zero data for a port that is off.
        p.insert(p.end(), {0x01, 0x05, port, d0, d1, d2, d3});
        if (s.on) {
            // SCDC after the signal item: the controller takes it only for a port that
            // already has a signal.
            p.insert(p.end(), {0x02, 0x03, port, static_cast<uint8_t>(s.scdc >> 8), static_cast<uint8_t>(s.scdc)});
            // 1920 x 1080 travels as 0F 00 08 38, since 1920 = 15*128 and 1080 = 8*128 + 56.
            p.insert(p.end(), {0x04, 0x05, port, static_cast<uint8_t>((s.width >> 7) & 0x7F),
                               static_cast<uint8_t>(s.width & 0x7F), static_cast<uint8_t>((s.height >> 7) & 0x7F),
                               static_cast<uint8_t>(s.height & 0x7F)});
        }
    }
    return p;
}

Bytes encode_displays(const std::array<OutputDisplay, 2> &ports, bool tlv)
{
    Bytes p;
    if (!tlv) {
        for (const OutputDisplay &d : ports) {
            uint8_t b = 0;
            if (d.on) {
                // Differs from the input byte: HDMI and HDCP sit one bit higher, and the colour
                // space goes out unswapped as its low two bits.
                b = 0x80 | (d.hdmi ? 0x40 : 0) | (d.hdcp > 0 ? 0x20 : 0) | (d.cs & 0x03);
            }
            p.push_back(b);
        }
        return p;
    }
    p.push_back(0x04);
    for (uint8_t port = 0; port < 2; ++port) {
        const OutputDisplay &d = ports[port];
        uint8_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
        if (d.on) {
            d0 = 0x80 | (d.hdmi ? 0x40 : 0) | (d.hdcp > 0 ? 0x20 : 0) | (d.sink & 0x07);
            // cs and cd carry no 0x80 marker here, as apply_display_fields admits no -1 for them.
            d1 = d.cs & 0x07;
            d2 = d.cd & 0x07;
            d3 = hdcp_code(d.hdcp);
        }
        p.insert(p.end(), {0x01, 0x05, port, d0, d1, d2, d3});
    }
    return p;
}

}  // namespace oklsim
