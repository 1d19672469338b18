// The card object of a chassis file, checked and completed with the defaults of its
// kind. The schema is described in README.md.
#ifndef OKL_SIM_CARD_CONFIG_H
#define OKL_SIM_CARD_CONFIG_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "card_model.h"
#include "port_status.h"

namespace oklsim {

enum class CardKind { Input, Output, NetSwitch, Controller, Monitor };

const char *kind_name(CardKind k);

struct ParamDef {
    int id = 0;
    std::array<uint32_t, 2> value{0, 0};  // per card port (the wire value)
    uint8_t ability = 4;                  // 1 none, 2 query only, 3 set only, 4 query and set
    uint8_t ftype = 1;                    // 1 numeric, 2 bit option, 3 text
    uint8_t relevance = 0;
    uint32_t min = 0;
    uint32_t max = 0;
    uint32_t step = 1;
    uint32_t start = 0;
    uint32_t dflt = 0;                    // factory default, both ports
    std::string name;                     // ids 151 and above: the name the card reports
    Bytes raw;                            // fixed reply bytes in place of the encoded value
    bool listed = true;                   // in the parameter list and the attributes
};

struct TemperatureDef {
    int limit = 80;
    double value = 40.5;
    int flags = 0;  // bit 0 sensor error, bit 1 over temperature
};

struct VoltageDef {
    double nominal = 5.0;
    double value = 5.0;
    int state = 1;  // bit 7 unknown, bit 1 alarm, bit 0 check against the window
};

struct NetDef {
    std::array<uint8_t, 6> mac{};
    std::array<uint8_t, 4> ip{}, mask{}, gateway{};
    uint8_t ip_type = 4;
    uint16_t tcp = 5000;
    uint16_t udp = 50000;
};

struct FanDef {
    int level = 3;
    bool fault = false;
};

struct UpdateDef {
    bool supported = false;            // main-CPU update through the boot loader
    bool subchip = false;              // the card can program its sub-chip
    std::vector<uint8_t> speeds{2, 6}; // UART speed ids the card accepts
    std::vector<uint8_t> sizes{0, 2};  // packet-size ids the card accepts
    uint32_t restart_ms = 200;         // last packet -> restart report
    uint32_t complete_ms = 1000;       // sub-chip reset -> completion report
    uint32_t reboot_ms = 500;          // silence after a main-CPU restart
    int busy_fileinfo = 0;             // answer the first N file informations "busy"
    std::map<uint32_t, int> reject;    // packet id -> how many times to refuse it
};

struct CardConfig {
    CardKind kind = CardKind::Input;
    int slot = 0;
    int type = 3;
    int ver_major = 1;
    int ver_minor = 0;
    int build = 1;
    bool tlv = false;
    int generation = 0;     // 0 first generation, 1 second, 2 third
    bool dual_link = false;
    int chip = 4;           // main processor, 0..6
    bool audio_matrix = false;
    int network = 0;        // capability bits: 1 network, 2 command control, 4 network switch
    bool irq = false;
    bool sync = false;
    bool uart_setting = false;
    bool param_list = false; // answers the parameter-list request
    uint32_t boot_ms = 0;   // silence after power-on
    UpdateDef update;
    bool seamless = false;
    int seamless_port = 0;
    std::vector<ParamDef> params;
    std::array<InputSignal, 2> signals;
    std::array<OutputDisplay, 2> displays;
    std::array<Bytes, 2> edid;      // input: the EDID each input presents by default
    bool has_temperature = true;
    TemperatureDef temperature;
    std::vector<VoltageDef> voltages;
    NetDef net;
    std::vector<FanDef> fans;
    int type_version = 1;
    bool power_48v = true;
    bool buzzer = false;
    std::map<int, int> vlan;        // network-switch port -> VLAN value
};

bool parse_card_config(int slot, const Json::Value &obj, CardConfig &cfg, std::string &err);

// Members of `okl_simctl card SLOT FIELDS-JSON`: what changes on a running card. Each
// flag says whether the member was given.
struct CardChange {
    bool temperature = false;
    bool has_temperature = true;
    TemperatureDef temp;
    bool voltages = false;
    std::vector<VoltageDef> volts;
    std::map<int, std::array<uint32_t, 2>> params;  // id -> wire value per port
    bool fans = false;
    std::vector<FanDef> fan_list;  // the fans after the change
    bool type_version = false;
    int type_version_value = 1;
    bool power_48v = false;
    bool power_48v_value = true;
    bool buzzer = false;
    bool buzzer_value = false;
};

// Checks FIELDS-JSON against the card's kind, parameters and fans; nothing is changed.
bool parse_card_change(const CardConfig &cfg, const std::vector<ParamDef> &params, const std::vector<FanDef> &fans,
                       const Json::Value &fields, CardChange &out, std::string &err);

}  // namespace oklsim

#endif
