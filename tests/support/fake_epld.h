// An in-test EPLD: <root>/dev/sppchar as a regular file and the register server of the
// simulated backend on <root>/dev/sppchar.sock (SOCK_SEQPACKET; a request is op (1 read,
// 2 write), register high, register low, value; a reply is status, value). Reads answer
// from a register table; every access is traced; registers or single accesses can be
// made to fail.
#ifndef OKL_TEST_FAKE_EPLD_H
#define OKL_TEST_FAKE_EPLD_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace okltest {

// One request the server answered.
struct EpldAccess {
    std::array<uint8_t, 4> request;  // as received
    bool read;
    uint16_t reg;
    uint8_t value;  // written value, or the value answered to a read
    bool failed;    // answered with a failure status
};

using RegWrite = std::pair<unsigned, unsigned>;  // register, value

class FakeEpld {
public:
    // stored: a write changes the register table; traced: writes only go to the trace and
    // reads keep answering what set() put there.
    enum class Writes { stored, traced };

    explicit FakeEpld(const std::string &root, Writes writes = Writes::stored);
    ~FakeEpld();
    FakeEpld(const FakeEpld &) = delete;
    FakeEpld &operator=(const FakeEpld &) = delete;

    // Unset registers read 0x00.
    void set(uint16_t reg, uint8_t value);
    uint8_t get(uint16_t reg) const;
    // Every access to reg answers status 1 and changes nothing.
    void fail(uint16_t reg);
    // The access with this 0-based index (counted from the last clear()) answers status 1.
    void fail_access(std::size_t index);

    std::vector<EpldAccess> trace() const;
    // The accepted writes and the registers of the accepted reads, in order.
    std::vector<RegWrite> writes() const;
    std::vector<unsigned> reads() const;
    // Forgets the trace and the failing accesses; failing registers stay.
    void clear();
    // Client connections open now.
    int connections() const { return connections_; }

private:
    void serve();
    bool answer(int conn);

    const Writes writes_;
    std::string sock_path_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::set<int> clients_;  // owned by the server thread
    std::atomic<int> connections_{0};
    std::thread thread_;

    mutable std::mutex mutex_;
    std::map<uint16_t, uint8_t> regs_;
    std::set<uint16_t> failing_regs_;
    std::set<std::size_t> failing_accesses_;
    std::vector<EpldAccess> trace_;
};

}  // namespace okltest

#endif
