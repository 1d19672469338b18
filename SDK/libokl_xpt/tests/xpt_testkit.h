// Loading a plug-in by file and reading the EPLD traces it leaves as chip-level steps.
#ifndef XPT_TESTKIT_H
#define XPT_TESTKIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "okl_xpt.h"
#include "xpt_fake_epld.h"

namespace xpttest {

// dlopen of the build's libokl_xpt_<ports>qz.so and its g_okl_xpt_api; a fresh load per
// object, so the plug-in's selected map starts empty.
class Plugin {
public:
    explicit Plugin(int ports);
    ~Plugin();
    Plugin(const Plugin &) = delete;
    Plugin &operator=(const Plugin &) = delete;

    const okl_xpt_api_t *api() const { return api_; }
    const okl_xpt_api_t *operator->() const { return api_; }
    // dlerror() text when the load failed.
    const std::string &error() const { return error_; }

private:
    void *handle_ = nullptr;
    const okl_xpt_api_t *api_ = nullptr;
    std::string error_;
};

std::string plugin_file(int ports);

// Bus lines of each chip as wired on the main board.
struct BusRegs {
    uint16_t clock, cs, wr, adb_w, adb_r;
};
extern const BusRegs kBus[2];

// The EPLD accesses of one bus write or read cycle.
std::vector<Access> bus_write(int chip, uint8_t addr, uint8_t data);
std::vector<Access> bus_read(int chip, uint8_t addr, uint8_t answer);

// Reads a trace as steps:
//   "P<chip> <page>:<reg>=<value>"  paged chip write (page select, then the register)
//   "Q<chip> <page>:<reg>"          paged chip read
//   "W<chip> <reg>=<value>" / "R<chip> <reg>"   bus cycles without a page select
//   "E <epld reg>=<value>" / "e <epld reg>"     any other EPLD write / read
// Broken cycles come out as their single E/e accesses.
std::vector<std::string> steps(const std::vector<Access> &trace);

}  // namespace xpttest

#endif
