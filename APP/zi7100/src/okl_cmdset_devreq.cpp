// Default inputs, the protocol serial speed, the reset and factory requests, the welcome
// text and the file-system flush.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "okl_cmdset_intra.h"
#include "okl_cmdset_service.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"
#include "okl_root.h"

namespace {

// Signal numbers that the baud and default-input setters hand to okl_cmdset_send_sys_irq.
constexpr u32 kSysBaud = 0x14;
constexpr u32 kSysDefVidin = 0x18;
constexpr char kRebootFlag[] = "/tmp/okl_q7_reboot.flag";
constexpr char kWelcome[] = "/tmp/welbroadcast.txt";
constexpr size_t kWelcomePiece = 127;

using oklq7::no_params;

// Points into the session's message and copies nothing: the text holds until the dispatcher stores
// the next command's parameters there.
const char *params(const OBJ_Q7_MSG *s) { return s->commandMessage.currentParameters; }

// Exact matches, not a range: 14400 lies between two accepted speeds and is still refused.
bool valid_baud(long long b) { return b == 9600 || b == 19200 || b == 38400 || b == 57600 || b == 115200; }

// The request the main application acts on: written here, whole, no shell.
void write_reboot_flag(const char *text)
{
    // O_TRUNC lets a new request replace one still lying in the file. A failed open skips the
    // write, and writing fewer bytes than the text has counts as a failure too. Both are logged
    // and not passed back to the caller.
    const std::string path = okl_root_path(kRebootFlag);
    oklq7::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const ssize_t n = static_cast<ssize_t>(std::strlen(text));
    if (!fd || write(fd.get(), text, static_cast<size_t>(n)) != n)
        syslog(LOG_ERR, "func=[%s]write %s: %s", __func__, kRebootFlag, strerror(errno));
}

void reboot_request(OBJ_Q7_MSG *s, EM_MATRIX_IRQ_REBOOT_OPT opt, const char *flag)
{
    if (s == nullptr || !no_params(s))
        return;
    // The option goes to the switching handle before the flag is written, so a reader that reacts
    // to the file comes after the option was passed on.
    okl_xbar_set_inner_signal_reboot_opt(okl_cmdset_dll(s), opt);
    write_reboot_flag(flag);
}

}  // namespace

void okl_cmdset_get_def_vidin(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    // Here a missing argument is the error: the query needs a port number or a star.
    if (okl_cmdset_cmd_noparam_valid(s)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const int n = okl_cmdset_ports(s);
    const char *p = params(s);
    // Stays -1 for the star form, which sends control past the single-port reply to the list. The
    // star is compared with its closing blank because the parameter text still carries it.
    long long out = -1;
    if (std::strcmp(p, "* ") != 0) {
        oklq7::Scan sc(p);
        if (!sc.num(out) || !sc.end()) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
            return;
        }
        if (out == 0 || out > n) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
    }
    // A failed read is logged and appears as -1 in the reply, so the values after it keep their
    // positions. The function name is spelled out because __func__ inside a lambda names the call
    // operator.
    auto get = [](int port) {
        const int in = okl_xbar_app_get_def_vidin(port);
        if (in < 0) {
            syslog(LOG_ERR, "func=[%s]outport_id = %d; inport_id=%d;", "okl_cmdset_get_def_vidin", port, in);
            return -1;
        }
        return in;
    };
    if (out >= 1) {
        okl_cmdset_s_back(s, oklq7::fmt("%d,%d", static_cast<int>(out), get(static_cast<int>(out))).c_str());
        return;
    }
    // The position tells the port: three ports with defaults 2, 0 and 1 give "*,2,0,1".
    std::string text = "*";
    for (int port = 1; port <= n; ++port)
        text += oklq7::fmt(",%d", get(port));
    okl_cmdset_s_back(s, text.c_str());
}

void okl_cmdset_set_def_vidin(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const int n = okl_cmdset_ports(s);
    const char *p = params(s);
    long long out = -1, in = 0;
    oklq7::Scan sc(p);
    const bool all = sc.lit('*');
    if ((!all && !sc.num(out)) || !sc.lit(',') || !sc.num(in) || !sc.end()) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (!all && out == 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_NOCMD);
        return;
    }
    if (!oklq7::in_range(in, 0, n)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // A port may not be its own default input. In the star form out is still -1 while in is known
    // to be 0 or more, so neither test can hold.
    if (out > n || out == in) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_DEFIN);
        return;
    }
    const int first = out >= 1 ? static_cast<int>(out) : 1;
    const int last = out >= 1 ? static_cast<int>(out) : n;
    for (int port = first; port <= last; ++port) {
        // The star form steps round the port that equals the input: with four ports, "*,3" stores
        // 3 for ports 1, 2 and 4, and 0 for port 3.
        const int value = port == in ? 0 : static_cast<int>(in);
        if (okl_xbar_app_set_def_vidin(port, value) != 0)
            syslog(LOG_ERR, "func=[%s]outport_id = %d; inport_id=%d;", __func__, port, value);
    }
    okl_cmdset_s_back(s, p);
    // One signal covers the whole range of ports and leaves after the last store.
    okl_cmdset_send_sys_irq(okl_cmdset_dll(s), kSysDefVidin);
}

void okl_cmdset_get_uart_baud(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    long baud = 0;
    if (okl_xbar_app_get_baud(s->app_dev_info, &baud) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%ld", baud).c_str());
}

void okl_cmdset_set_uart_baud(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    oklq7::Scan sc(params(s));
    long long baud = 0;
    if (!sc.num(baud) || !sc.end()) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (!valid_baud(baud)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // The reply still leaves at the old speed: the serial server changes it on the signal.
    okl_cmdset_s_back(s, oklq7::fmt("%ld", static_cast<long>(baud)).c_str());
    // A speed equal to the stored one ends here, already answered, with no store and no signal. If
    // the stored speed can't be read, the request is treated as a change.
    long stored = 0;
    if (okl_xbar_app_get_baud(s->app_dev_info, &stored) == 0 && stored == baud)
        return;
    if (okl_xbar_app_set_baud(s->app_dev_info, static_cast<long>(baud)) == 0) {
        syslog(LOG_ERR, "func=[%s]store %lld failed", __func__, baud);
        return;
    }
    okl_cmdset_send_sys_irq(okl_cmdset_dll(s), kSysBaud);
}

void okl_cmdset_set_reset(OBJ_Q7_MSG *s) { reboot_request(s, em_irq_reboot_reset, "1\n"); }

// Takes the same path as the reset; the option and the digit in the flag file, 2 instead of 1,
// tell the two apart.
void okl_cmdset_set_factory(OBJ_Q7_MSG *s) { reboot_request(s, em_irq_reboot_factory, "2\n"); }

void okl_cmdset_ext_welcome(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    oklq7::UniqueFd fd(open(okl_root_path(kWelcome).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "func=[%s]open welbroadcast.txt file err:%s", __func__, strerror(errno));
        return;
    }
    char piece[kWelcomePiece];
    for (;;) {
        // The text goes out in pieces of up to 127 bytes, so the file may be larger than the
        // buffer. A piece has no terminator, hence the length passed along with it.
        const ssize_t n = read(fd.get(), piece, sizeof(piece));
        // A read interrupted by a signal is repeated; end of file and other errors both end the
        // loop.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        okl_cmdset_write_raw(s, piece, static_cast<int>(n));
    }
}

void okl_cmdset_set_ext_fflush(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    // The second pass picks up what was written during the half-second pause. The calls block this
    // session, and the reply leaves after both have returned.
    sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sync();
    okl_cmdset_s_back(s, "OK");
}
