/*
 * Runs the simulator with fake cards as a child process and gives the sandbox tests clients for
 * its register socket and its ttys. A test starts the process first; start() waits for the
 * register socket to appear, after which a RegClient can connect and route the card UART by
 * register writes. Frames then travel through a Tty, which is put into raw mode when opened.
 * Failures and timeouts come back as false, -1 or a short or empty result, so the caller has to
 * check them.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace oklsimtest {

bool SimProcess::start(const std::string &chassis_json, const std::vector<std::string> &extra)
{
    std::string file = okltest::path("/tmp/chassis-test.json");
    okltest::write_file(file, chassis_json);
    std::vector<std::string> argv{OKL_SIM_FAKE, "--root", okltest::root(), "--chassis", file};
    // Extra options come after the fixed ones, so a test can add --pace and the like.
    argv.insert(argv.end(), extra.begin(), extra.end());
    prog_ = okltest::Program(argv);
    std::string sock = okltest::path("/dev/sppchar.sock");
    return okltest::eventually(
        [&] {
            struct stat st;
            // Both conditions are needed: a socket file left by an earlier run would pass the
            // second one even if the new process had already ended.
            return prog_.running() && stat(sock.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
        },
        std::chrono::seconds(20));
}

// For runs that are expected to end by themselves. Returns the exit status, or 128 plus the signal
// number as shells do (SIGTERM, 15, gives 143), or -1 after killing a process that is still
// running after 20 seconds.
int run_fake_sim(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{OKL_SIM_FAKE};
    argv.insert(argv.end(), args.begin(), args.end());
    okltest::Program p(argv);
    int st = p.wait(std::chrono::seconds(20));
    if (st == -1) {
        p.stop(SIGKILL);
        return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

bool RegClient::connect_socket()
{
    std::string path = okltest::path("/dev/sppchar.sock");
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    // SOCK_SEQPACKET keeps message borders, so each send is one request. This is what lets tests
    // send requests of a wrong length without upsetting the next one.
    fd_.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    return fd_.valid() && connect(fd_.get(), reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
}

bool RegClient::send_raw(const std::vector<uint8_t> &msg)
{
    return send(fd_.get(), msg.data(), msg.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(msg.size());
}

// An empty result stands for a timeout, a closed connection or an error alike.
std::vector<uint8_t> RegClient::recv_reply(std::chrono::milliseconds timeout)
{
    pollfd p{fd_.get(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return {};
    // Larger than the two-byte reply on purpose of comparison: surplus bytes would reach the
    // caller and fail its check.
    uint8_t buf[16];
    ssize_t n = recv(fd_.get(), buf, sizeof(buf), 0);
    if (n <= 0)
        return {};
    return std::vector<uint8_t>(buf, buf + n);
}

void RegClient::close_pipes()
{
    write(0x70, 0), write(0x30, 0xFF), write(0x50, 0xFF), write(0x60, 0xFF);
}

// Closes all routes before it opens one, so that two cards are never selected at once. Selects are
// active low: slot 2 gives i = 1 and writes 0xFD to 0x30, while slot 19 needs 0x70 = 1 and 0xFB in
// 0x60.
void RegClient::open_pipe(int slot)
{
    close_pipes();
    int i = slot - 1;
    write(0x70, i == 18 ? 1 : 0);
    uint8_t p[3] = {0xFF, 0xFF, 0xFF};
    p[i >> 3] = static_cast<uint8_t>(p[i >> 3] & ~(1u << (i & 7)));
    write(0x30, p[0]), write(0x50, p[1]), write(0x60, p[2]);
}

// The arguments carry ones for the wanted slots and are inverted for the registers: 0x03, 0, 0 is
// written as 0xFC, 0xFF, 0xFF.
void RegClient::open_broadcast(uint8_t f0, uint8_t f1, uint8_t f2)
{
    close_pipes();
    write(0x70, 0);
    write(0x30, static_cast<uint8_t>(~f0)), write(0x50, static_cast<uint8_t>(~f1)),
        write(0x60, static_cast<uint8_t>(~(f2 & 1)));
}

bool Tty::open_path(const std::string &path)
{
    // O_NOCTTY keeps the port from becoming the test's controlling terminal, and O_NONBLOCK leaves
    // all waiting to the poll in read_n().
    fd_.reset(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd_.valid())
        return false;
    termios t;
    if (tcgetattr(fd_.get(), &t) != 0)
        return false;
    // Without raw mode the tty would echo, translate and hold back bytes of the binary frames.
    cfmakeraw(&t);
    cfsetspeed(&t, B19200);
    return tcsetattr(fd_.get(), TCSANOW, &t) == 0;
}

bool Tty::write_all(const oklsim::Bytes &b)
{
    return ::write(fd_.get(), b.data(), b.size()) == static_cast<ssize_t>(b.size());
}

// Returns early once n bytes are there, otherwise whatever came before the timeout, so the size
// must be checked.
oklsim::Bytes Tty::read_n(size_t n, std::chrono::milliseconds timeout)
{
    oklsim::Bytes out;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (out.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_.get(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        uint8_t buf[256];
        // Never takes more than is still wanted; later bytes stay in the tty for the next call,
        // which reading a header and then its rest relies on.
        ssize_t r = ::read(fd_.get(), buf, std::min(sizeof(buf), n - out.size()));
        if (r > 0)
            out.insert(out.end(), buf, buf + r);
    }
    return out;
}

}  // namespace oklsimtest
