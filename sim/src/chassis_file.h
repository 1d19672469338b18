// The chassis file: the top level that the simulator core reads. Card objects are kept
// as they are and handed to the card factory.
#ifndef OKL_SIM_CHASSIS_FILE_H
#define OKL_SIM_CHASSIS_FILE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

namespace oklsim {

struct KeyboardConfig {
    uint8_t main_ver = 1;
    uint8_t minor_ver = 0;
    uint8_t build_ver = 0;
    bool silent = false;
};

struct ChassisConfig {
    int ports = 34;
    uint8_t device_type_code = 1;
    uint8_t backboard_version = 0;
    uint8_t controller_version = 1;
    std::map<uint16_t, uint8_t> epld;   // extra initial register values
    KeyboardConfig keyboard;
    uint8_t chassis_temperature[2] = {0, 0};  // switch-chip page 0x21, registers 1 and 2
    std::map<int, Json::Value> slots;   // slot -> card object
    std::vector<std::string> warnings;  // tolerated oddities, logged at start
};

// Slots a chassis of this size has: card slots 1..ports/2 and the fixed boards 18-20.
bool chassis_has_slot(int ports, int slot);

bool parse_chassis(const std::string &text, ChassisConfig &cfg, std::string &err);
bool load_chassis_file(const std::string &path, ChassisConfig &cfg, std::string &err);

}  // namespace oklsim

#endif
