// A device document of configuration.json's layout for the tests and the fuzz harness:
// odd slots input cards, even slots output cards (type 54 / 55).
#ifndef CFGTOOL_DOC_SAMPLE_H
#define CFGTOOL_DOC_SAMPLE_H

#include <string>

#include <json/json.h>

namespace cfgtest {

// Builds a device configuration as a Json::Value in memory, from the file header down to one entry
// for each port. document() fills the routing, card and port lists with loops over the port count,
// and calls param() for sid/value pairs and edid_text() for the EDID of input ports. A port's
// direction follows from its slot, two ports to a slot, and the same rule picks the ports that get
// routing rows. The result is returned by value, so a caller can alter its document without
// touching another one.
inline std::string edid_text(int seed)
{
    std::string s;
    static const char hex[] = "0123456789ABCDEF";
    // 256 bytes become 512 upper-case hex digits. The seed shifts each byte, so ports 1 to 34 get
    // different texts: seed 1 starts with bytes 01, 08, 0F.
    for (int i = 0; i < 256; ++i) {
        const int b = (i * 7 + seed) & 0xFF;
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

inline Json::Value param(int sid, int value)
{
    Json::Value p;
    p["sid"] = sid;
    p["value"] = value;
    return p;
}

// A device document: odd slots input cards, even slots output cards (type 54 / 55).
inline Json::Value document(int ports = 34)
{
    Json::Value d;
    d["filename"] = "matrix configuration";
    d["fileversion"] = "1.0.1";
    d["manufacturer"] = "NELVOR";
    d["force-setting"] = 0;
    Json::Value &m = d["data"]["matrix"];
    m["type"] = ports;
    m["model"] = ports == 34 ? "QJ-34QZ" : "QJ-16QZ";
    m["name"] = "NELVOR_0000";
    m["sn"] = "00000000000000";
    m["version"] = "01.00.0001";
    Json::Value eth0, eth1, ser;
    eth0["ifname"] = "eth0";
    eth0["mac"] = "00-1A-2B-3C-4D-5E";
    eth0["ip"] = "192.168.1.39";
    eth0["mask"] = "255.255.255.0";
    eth0["gate"] = "192.168.1.1";
    eth0["tcp"] = 5000;
    eth0["udp"] = 50000;
    eth0["dhcp"] = 0;
    eth1["ifname"] = "eth1";
    eth1["mac"] = "00-1A-2B-3C-4D-60";
    eth1["ip"] = "192.168.2.39";
    eth1["mask"] = "255.255.255.0";
    eth1["gate"] = "192.168.2.1";
    d["data"]["communication"]["Ethernet"].append(eth0);
    d["data"]["communication"]["Ethernet"].append(eth1);
    ser["ifname"] = "serial0";
    ser["type"] = "RS232";
    ser["speed"] = 115200;
    ser["databits"] = 8;
    ser["stopbits"] = 1;
    ser["parity"] = 0;
    d["data"]["communication"]["serial"].append(ser);
    Json::Value &sw = d["data"]["switch"];
    sw["routing"] = Json::Value(Json::arrayValue);
    // (out + 1) / 2 is the slot, and even slots get rows: port 3 is in slot 2 and gets one, port 5
    // in slot 3 does not. With 34 ports that makes 16 rows.
    for (int out = 1; out <= ports; ++out)
        if (((out + 1) / 2) % 2 == 0) {
            Json::Value r;
            r["type"] = "v";
            r["out"] = out;
            r["in"] = 0;
            sw["routing"].append(r);
        }
    sw["presets"] = Json::Value(Json::arrayValue);
    for (int id = 1; id <= 60; ++id) {
        Json::Value p;
        p["id"] = id;
        // An explicit array is needed because a default Json::Value is null and would be written
        // as null, not [].
        p["value"] = Json::Value(Json::arrayValue);
        sw["presets"].append(p);
    }
    d["data"]["card"] = Json::Value(Json::arrayValue);
    for (int s = 1; s <= ports / 2; ++s) {
        Json::Value c;
        c["slot"] = s;
        c["type"] = s % 2 ? 54 : 55;
        c["name"] = s % 2 ? "HDMI-IN" : "HDMI-OUT";
        Json::Value fw;
        fw["type"] = "cpu";
        fw["version"] = "2.1.3";
        c["fw_info"].append(fw);
        c["portnumber"] = 2;
        c["dlink"] = 0;
        c["Ethernet"] = Json::Value(Json::arrayValue);
        d["data"]["card"].append(c);
    }
    d["data"]["port"]["in"] = Json::Value(Json::arrayValue);
    d["data"]["port"]["out"] = Json::Value(Json::arrayValue);
    for (int p = 1; p <= ports; ++p) {
        // Must stay the opposite of the routing test above, or a routed output would be listed as
        // an input.
        const bool in = ((p + 1) / 2) % 2 == 1;
        Json::Value o;
        o["index"] = p;
        o["dir"] = in ? "in" : "out";
        o["type"] = "av";
        o["typeid"] = p;
        if (in) {
            o["EDID"]["sid"] = 300;
            o["EDID"]["value"] = edid_text(p);
        }
        o["Volume"] = param(20, 10);
        o["AudioMute"] = param(12, 0);
        o["HDCP"] = param(3, 1);
        d["data"]["port"][in ? "in" : "out"].append(o);
    }
    return d;
}

}  // namespace cfgtest

#endif
