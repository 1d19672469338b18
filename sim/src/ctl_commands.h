// The okl_simctl commands, run by the simulator against its chassis.
#ifndef OKL_SIM_CTL_COMMANDS_H
#define OKL_SIM_CTL_COMMANDS_H

#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

namespace oklsim {

class Chassis;

// Runs one command (args[0] is its name). Returns false with a message when the command
// or its arguments are malformed or the chassis refuses it; nothing is changed then.
bool run_command(Chassis &chassis, const std::vector<std::string> &args, uint64_t now_us, Json::Value &out,
                 std::string &err);

// One line per command: its name and arguments.
std::string command_usage();

}  // namespace oklsim

#endif
