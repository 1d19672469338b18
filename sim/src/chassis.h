// The simulated chassis without its file descriptors: the EPLD, the cards in their slots,
// the card-UART router with fault injection and pacing, and the key board. The server
// (sim_server.h) feeds it the bytes and register requests it receives and writes out what
// it returns; tests drive it directly with their own clock.
#ifndef OKL_SIM_CHASSIS_H
#define OKL_SIM_CHASSIS_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "card_model.h"
#include "chassis_file.h"
#include "epld.h"
#include "faults.h"
#include "keyboard.h"
#include "paced_line.h"
#include "request_frames.h"
#include "xpt_bus.h"

namespace oklsim {

using CardFactory = std::function<std::unique_ptr<Card>(int slot, const Json::Value &cfg, std::string &err)>;
using XptFactory = std::function<std::unique_ptr<XptBus>(int ports, int board_class)>;

struct Factories {
    CardFactory card;
    XptFactory xpt;  // may be empty: no switch-chip model
};

// Register socket request codes and reply status.
constexpr uint8_t kRegOpRead = 1;
constexpr uint8_t kRegOpWrite = 2;
constexpr uint8_t kRegOk = 0;
constexpr uint8_t kRegFailed = 1;     // injected register failure
constexpr uint8_t kRegMalformed = 2;  // not a request this protocol knows

class Chassis {
public:
    static std::unique_ptr<Chassis> create(const ChassisConfig &cfg, const Factories &f, bool pace,
                                           std::string &err);

    struct RegReply {
        uint8_t status;
        uint8_t value;
    };
    // A request of the register socket: injected failures apply.
    RegReply reg_access(uint8_t op, uint16_t addr, uint8_t value, uint64_t now_us);
    // Register access without failure injection (okl_simctl reg).
    uint8_t read_register(uint16_t addr, bool *answered = nullptr);
    void write_register(uint16_t addr, uint8_t value, uint64_t now_us);

    // Card UART: bytes the controller wrote, and what goes back to it now.
    void card_uart_in(const uint8_t *data, size_t len, uint64_t now_us);
    Bytes card_uart_out(uint64_t now_us);
    // Key-board UART.
    void keyboard_in(const uint8_t *data, size_t len, uint64_t now_us) { kbd_.receive(data, len, now_us); }
    Bytes keyboard_out(uint64_t now_us) { return kbd_.take_output(now_us); }
    // About every 10 ms.
    void tick(uint64_t now_us);
    // Earliest time at which card_uart_out or keyboard_out has something (UINT64_MAX: none).
    uint64_t next_due_us() const;

    // Called before a routing register changes, to take in what the controller already
    // wrote on the card UART (the server reads its pty master there).
    void set_uart_drain(std::function<void()> f) { drain_ = std::move(f); }
    // Current baud rate of the card UART (the pty's termios); 19200 when unset.
    void set_baud_source(std::function<long()> f) { baud_ = std::move(f); }

    bool insert(int slot, const Json::Value &cfg, uint64_t now_us, std::string &err);
    bool remove(int slot, uint64_t now_us, std::string &err);
    // signal (display false) or display (true) of port 1..ports
    bool set_port_state(bool display, int port, bool on, const Json::Value &fields, std::string &err);

    int ports() const { return ports_; }
    bool paced() const { return pace_; }
    long baud() const;
    bool has_slot(int slot) const { return chassis_has_slot(ports_, slot); }
    Card *card(int slot);
    // Present and powered.
    bool live(int slot) const;
    Epld &epld() { return epld_; }
    const Epld &epld() const { return epld_; }
    KeyBoard &keyboard() { return kbd_; }
    ReplyFaults &faults(int slot) { return faults_[slot]; }
    RegisterFaults &register_faults() { return reg_faults_; }
    void clear_faults();
    XptBus *xpt() { return xpt_.get(); }

    Json::Value status_json(int only_slot = 0) const;
    Json::Value faults_json() const;
    Json::Value xpt_json() const;

private:
    Chassis(const ChassisConfig &cfg, const Factories &f, bool pace);
    void deliver(const uint8_t *data, size_t len, uint64_t now_us);
    void queue_reply(int slot, Bytes reply, uint64_t now_us);
    void cut_unrouted();
    void sync_power(uint64_t now_us);
    bool sole_route(int slot, const std::vector<int> &routed) const;
    uint64_t byte_us() const;
    Json::Value slot_json(int slot) const;

    struct Slot {
        std::unique_ptr<Card> card;
        bool powered = false;
        RequestFrames requests;  // what the card heard, for faults limited by a match
    };
    struct Reply {
        uint64_t due_us;
        int slot;
        Bytes bytes;
    };

    int ports_;
    bool pace_;
    Factories factories_;
    Epld epld_;
    KeyBoard kbd_;
    std::unique_ptr<XptBus> xpt_;
    std::map<int, Slot> slots_;
    std::map<int, ReplyFaults> faults_;
    RegisterFaults reg_faults_;
    PacedLine in_line_;   // controller -> cards (paced only)
    PacedLine out_line_;  // cards -> controller
    std::deque<Reply> replies_;  // made, not yet on the line (delay fault)
    std::function<void()> drain_;
    std::function<long()> baud_;
    uint64_t bytes_in_ = 0, bytes_out_ = 0, bytes_lost_ = 0, bytes_broadcast_ = 0, bytes_cut_ = 0;
    uint64_t reg_reads_ = 0, reg_writes_ = 0, reg_failed_ = 0;  // register socket requests
};

}  // namespace oklsim

#endif
