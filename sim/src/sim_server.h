// The simulator's devices under the root and its one event loop: the register socket,
// the control socket, the pseudo-terminals, the 10 ms card tick and delayed output.
#ifndef OKL_SIM_SERVER_H
#define OKL_SIM_SERVER_H

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "chassis.h"
#include "fd.h"
#include "pty_port.h"

namespace oklsim {

// Microseconds of the simulator's monotonic clock (0 at its start).
uint64_t sim_now_us();

class SimServer {
public:
    explicit SimServer(Chassis &chassis);
    ~SimServer();  // removes what start() created
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    // Creates <root>/dev/sppchar, the tty links, the control socket and, last, the
    // register socket (its appearance tells that the simulator is ready).
    bool start(std::string &err);
    // Serves until stop_fd becomes readable.
    void run(int stop_fd);

private:
    struct Out {
        std::string buf;  // bytes waiting to be written
    };
    struct RegConn {
        Fd fd;
        std::deque<std::array<uint8_t, 2>> replies;  // not yet sent (client not reading)
    };
    struct CtlConn {
        Fd fd;
        std::string in;
        std::string out;
        size_t sent = 0;
        bool replying = false;
    };
    // A linked pair: what the firmware writes on one side comes out of the other.
    struct Link {
        PtyPort a, b;
        Out to_a, to_b;
    };

    bool make_link(const std::string &name, PtyPort &p, std::string &err);
    bool listen_socket(const std::string &path, int type, Fd &fd, std::string &err);
    void drain_card_uart();
    void read_pty(PtyPort &p, std::string &into);
    void write_pty(PtyPort &p, Out &o, const char *what);
    void accept_registers();
    void accept_ctl();
    void serve_registers(RegConn &c);
    bool flush_replies(RegConn &c);
    void serve_ctl(CtlConn &c);
    void flush_ctl(CtlConn &c);
    void pump_output(uint64_t now);

    Chassis &chassis_;
    PtyPort card_uart_, keyboard_;
    Link psc2_, psc6_;
    Out to_card_uart_, to_keyboard_;
    Fd reg_listen_, ctl_listen_;
    std::list<RegConn> reg_conns_;
    std::list<CtlConn> ctl_conns_;
    std::vector<std::string> created_;  // removed again at the end
};

}  // namespace oklsim

#endif
