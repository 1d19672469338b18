// A recording EPLD for plug-in tests: a temporary OKL_ROOT with the in-test register server
// of the simulated chassis; its trace read as plain accesses.
#ifndef XPT_FAKE_EPLD_H
#define XPT_FAKE_EPLD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fake_epld.h"
#include "temp_root.h"

namespace xpttest {

struct Access {
    bool read;
    uint16_t reg;
    uint8_t value;  // written value, or the value answered to a read
    bool operator==(const Access &o) const { return read == o.read && reg == o.reg && value == o.value; }
};

std::string to_string(const Access &a);

// The register server in a root of its own; the plug-ins' writes never change what
// reads answer.
class FakeEpld {
public:
    const std::string &root() const { return root_.dir(); }

    // Value answered to reads of reg (unset registers read 0x00).
    void set_reg(uint16_t reg, uint8_t value) { epld_.set(reg, value); }
    // The access with this 0-based index (counted from the last clear) answers status 1.
    void fail_access(std::size_t index) { epld_.fail_access(index); }

    std::vector<Access> trace() const;
    void clear() { epld_.clear(); }

private:
    okltest::TempRoot root_;
    okltest::FakeEpld epld_{root_.dir(), okltest::FakeEpld::Writes::traced};
};

}  // namespace xpttest

#endif
