// A recording EPLD for plug-in tests: a temporary OKL_ROOT whose dev/sppchar is a regular
// file, and a SOCK_SEQPACKET server on dev/sppchar.sock speaking the simulated register
// protocol. Every access is recorded; reads answer from a register table; chosen
// accesses can be made to fail.
#ifndef XPT_FAKE_EPLD_H
#define XPT_FAKE_EPLD_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace xpttest {

struct Access {
    bool read;
    uint16_t reg;
    uint8_t value;  // written value, or the value answered to a read
    bool operator==(const Access &o) const { return read == o.read && reg == o.reg && value == o.value; }
};

std::string to_string(const Access &a);

class FakeEpld {
public:
    FakeEpld();
    ~FakeEpld();
    FakeEpld(const FakeEpld &) = delete;
    FakeEpld &operator=(const FakeEpld &) = delete;

    const std::string &root() const { return root_; }

    // Value answered to reads of reg (unset registers read 0x00).
    void set_reg(uint16_t reg, uint8_t value);
    // The access with this 0-based index (counted from the last clear) answers status 1.
    void fail_access(std::size_t index);

    std::vector<Access> trace() const;
    void clear();

private:
    void serve();
    void serve_connection(int conn);

    std::string root_;
    std::string saved_root_;
    bool had_saved_root_ = false;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;

    mutable std::mutex mutex_;
    std::map<uint16_t, uint8_t> regs_;
    std::set<std::size_t> failing_;
    std::vector<Access> trace_;
};

}  // namespace xpttest

#endif
