// Helpers of the sandbox tests: okl_sim_fake as a child, a register-socket client and raw
// access to the simulator's ttys.
#ifndef OKL_SIM_TEST_SIM_PROCESS_H
#define OKL_SIM_TEST_SIM_PROCESS_H

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "card_model.h"
#include "fd.h"
#include "okl_test_support.h"

namespace oklsimtest {

// okl_sim_fake serving the sandbox root with the given chassis.
class SimProcess {
public:
    // Writes the chassis to <root>/tmp/chassis-test.json, starts the simulator and waits
    // until its register socket is there. False when it ended or did not come up.
    bool start(const std::string &chassis_json, const std::vector<std::string> &extra = {});
    int stop() { return prog_.stop(); }  // wait status
    okltest::Program &program() { return prog_; }

private:
    okltest::Program prog_;
};

// Runs okl_sim_fake to its end (for command lines it must refuse); exit status.
int run_fake_sim(const std::vector<std::string> &args);

class RegClient {
public:
    bool connect_socket();
    bool send_raw(const std::vector<uint8_t> &msg);
    // One reply (2 bytes expected); empty on time-out.
    std::vector<uint8_t> recv_reply(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<uint8_t> request(uint8_t op, uint16_t addr, uint8_t value = 0)
    {
        if (!send_raw({op, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr), value}))
            return {};
        return recv_reply();
    }
    uint8_t read(uint16_t addr) { auto r = request(1, addr); return r.size() == 2 ? r[1] : 0; }
    bool write(uint16_t addr, uint8_t v) { auto r = request(2, addr, v); return r.size() == 2 && r[0] == 0; }
    // The board functions' routing sequences.
    void close_pipes();
    void open_pipe(int slot);
    void open_broadcast(uint8_t f0, uint8_t f1, uint8_t f2);

private:
    oklsim::Fd fd_;
};

// A tty of the simulator, opened raw and non-blocking.
class Tty {
public:
    bool open_path(const std::string &path);
    bool write_all(const oklsim::Bytes &b);
    // Reads until n bytes came or the time-out passed.
    oklsim::Bytes read_n(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    int fd() const { return fd_.get(); }

private:
    oklsim::Fd fd_;
};

}  // namespace oklsimtest

#endif
