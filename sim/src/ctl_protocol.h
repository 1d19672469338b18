// The control socket between okl_simctl and okl_sim: a stream socket; the client sends a
// JSON array of the command's words and closes its sending side; the simulator answers
// {"ok": true, "result": ...} or {"ok": false, "error": "..."} and closes.
#ifndef OKL_SIM_CTL_PROTOCOL_H
#define OKL_SIM_CTL_PROTOCOL_H

#include <string>
#include <vector>

#include <json/json.h>

namespace oklsim {

// Device paths of the simulator under the current root.
std::string ctl_socket_path();       // /var/run/okl_sim.ctl
std::string register_socket_path();  // /dev/sppchar.sock

// Sends one command to the simulator of the current root. Returns false with a message
// when it cannot be reached or refuses the command (*refused tells the two apart).
bool ctl_call(const std::vector<std::string> &args, Json::Value &result, std::string &err, bool *refused = nullptr,
              int timeout_ms = 10000);

}  // namespace oklsim

#endif
