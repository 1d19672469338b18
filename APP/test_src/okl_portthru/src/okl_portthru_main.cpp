/* okl_portthru REG_VERSION Uart_ID Uart_BRate Uart_Verity Card_Flag Is_End_PowerDown Debug_mode */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_portthru.h"
#include "okl_root.h"

namespace {

// 1 while the bridge may run. The signal handler and a failed port setup clear it; sig_atomic_t is
// a type that a handler may write.
volatile sig_atomic_t m_loop_flag = 0;

constexpr int kArgs = 7;
constexpr int kSlotFirst = 1;
constexpr int kSlotLast = 20;
/* Rest after the power-on sequence, for the boards to start. */
constexpr useconds_t kPowerSettleUs = 1000 * 1000;
/* A full output side is waited for this long before bytes are given up. */
constexpr int kWriteWaitMs = 1000;

const char kDebugIn[] = "/tmp/stc-i";
const char kDebugOut[] = "/tmp/stc-o";

struct Options {
    int layout = 0;
    int uart_id = 0;
    long speed = 0;
    int parity = 0;
    int slot = 0;
    int power_down = 0;
    int debug = 0;
};

/* The debug copy files, created at start. */
class DebugFile {
public:
    // If the file cannot be opened fd_ is -1, and the other methods then do nothing, so the bridge
    // works without its copy. Each start empties the files, whether or not debug mode is on.
    explicit DebugFile(const char *path)
        : fd_(open(okl_root_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
    }
    ~DebugFile() { close_file(); }
    // A copy would hold the same descriptor and close it a second time.
    DebugFile(const DebugFile &) = delete;
    DebugFile &operator=(const DebugFile &) = delete;
    void append(const u8 *b, int n)
    {
        // A failed write is passed over, so a full disk costs the debug copy but does not stop the
        // bridge.
        if (fd_ >= 0 && n > 0 && write(fd_, b, static_cast<size_t>(n)) < 0) {
        }
    }
    void close_file()
    {
        if (fd_ >= 0)
            close(fd_);
        // main closes the files before the destructors run. Without the -1 the destructor would
        // close the number again, which might by then belong to another open file.
        fd_ = -1;
    }

private:
    int fd_;
};

// Does no more than store the flag; the interrupted ppoll() then brings the loop back to its test.
void on_signal(int) { m_loop_flag = 0; }

bool decimal(const char *text, long *value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char *end = nullptr;
    // strtol reports an overflow only through errno, which it never resets, so it is cleared
    // first. The whole text must be a number: "19200x" stops at the x and is refused.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *value = v;
    return true;
}

// All seven arguments must be decimal numbers within the int range, so the casts below keep their
// values. Only the layout and the slot are checked further here; an unusable port or speed shows
// up when the port is opened or set.
bool parse(int argc, char **argv, Options &o)
{
    if (argc != kArgs + 1)
        return false;
    long v[kArgs];
    for (int i = 0; i < kArgs; ++i)
        if (!decimal(argv[i + 1], &v[i]) || v[i] < -2147483647L || v[i] > 2147483647L)
            return false;
    o.layout = static_cast<int>(v[0]);
    o.uart_id = static_cast<int>(v[1]);
    o.speed = v[2];
    o.parity = static_cast<int>(v[3]);
    o.slot = static_cast<int>(v[4]);
    o.power_down = static_cast<int>(v[5]);
    o.debug = static_cast<int>(v[6]);
    return (o.layout == em_portthru_layout_traq34 || o.layout == em_portthru_layout_qj34qz) &&
           o.slot >= kSlotFirst && o.slot <= kSlotLast;
}

// Any parity other than 1 or 2 means none: speed 19200 with parity 0 gives "19200;N;8;1;".
std::string uart_settings(const Options &o)
{
    const char parity = o.parity == 1 ? 'O' : (o.parity == 2 ? 'E' : 'N');
    return std::to_string(o.speed) + ";" + parity + ";8;1;";
}

/* Writes all n bytes, waiting while the other side is full. */
void pass_on(int fd, const u8 *b, int n)
{
    int off = 0;
    while (off < n) {
        // The port may take only part of the chunk. If 10 of 16 bytes go out, the next turn offers
        // the remaining 6.
        const int w = okl_buart_write_bytes(fd, b + off, n - off);
        if (w > 0) {
            off += w;
            continue;
        }
        // A full output or an interruption leads to the wait below, as does a write of 0 bytes;
        // any other error gives up the rest of the chunk.
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return;
        pollfd p = {fd, POLLOUT, 0};
        // After a second without room the rest of this chunk is dropped and the bridge carries on.
        // The other direction stands still during the wait, so it has to be bounded.
        if (poll(&p, 1, kWriteWaitMs) <= 0)
            return;
    }
}

/* Copies both ways until a signal clears the loop flag. It waits in poll() on both ports:
 * no added delay, no spinning. */
void bypass_loop(int user, int card, bool debug, DebugFile &to_card, DebugFile &to_user)
{
    sigset_t block, waitmask;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    // Both signals stay blocked except inside ppoll(). Otherwise one arriving between the test of
    // the flag and the wait would clear the flag unseen, and ppoll(), which has no timeout, could
    // sleep on until a port had data.
    sigprocmask(SIG_BLOCK, &block, &waitmask);
    // waitmask starts as the caller's mask. The two signals are taken out of it so that they get
    // through even if the tool was started with them blocked.
    sigdelset(&waitmask, SIGINT);
    sigdelset(&waitmask, SIGTERM);
    u8 buf[OKL_PORTTHRU_CHUNK];
    while (m_loop_flag == 1) {
        pollfd p[2] = {{user, POLLIN, 0}, {card, POLLIN, 0}};
        const int r = ppoll(p, 2, nullptr, &waitmask);
        if (r < 0) {
            // The handler has run by now, so going back to the loop condition ends the loop if the
            // signal was a stop request.
            if (errno == EINTR)
                continue;
            break;
        }
        // An invalid descriptor would make ppoll() return at once each time, and the loop would
        // spin.
        if ((p[0].revents | p[1].revents) & POLLNVAL)
            break;
        // A hang-up also leads to a read, so bytes that arrived before it are still passed on. The
        // loop ends only when the read gives nothing and the port reports an error or hang-up.
        if (p[0].revents) {
            const int n = okl_buart_read_bytes(user, buf, sizeof(buf));
            if (n > 0) {
                pass_on(card, buf, n);
                if (debug)
                    to_card.append(buf, n);
            } else if (n <= 0 && (p[0].revents & (POLLERR | POLLHUP))) {
                break;
            }
        }
        // Each side gets at most one chunk of 16 bytes per turn, so a busy port cannot shut out
        // the other.
        if (p[1].revents) {
            const int n = okl_buart_read_bytes(card, buf, sizeof(buf));
            if (n > 0) {
                pass_on(user, buf, n);
                if (debug)
                    to_user.append(buf, n);
            } else if (n <= 0 && (p[1].revents & (POLLERR | POLLHUP))) {
                break;
            }
        }
    }
    // A signal still pending is delivered here and merely clears the flag, so the closing steps in
    // main still follow.
    sigprocmask(SIG_SETMASK, &waitmask, nullptr);
    sigprocmask(SIG_UNBLOCK, &block, nullptr);
}

}  // namespace

void okl_demo_msg(void)
{
    static const char *const lines[] = {
        "",
        "Oklen UART_BYPASS SERVER, Version 1.0.6 ",
        "run: ./okl_portthru REG_VERSION Uart_ID Uart_BRate Uart_Verity Card_Flag Is_End_PowerDown Debug_mode",
        "Parameter: ",
        "REG_VERSION: 0 is TRAQ-34, 1 is QJ-34QZ; ",
        "Uart_ID: COM ID, KB-4, Card-5, Res-7; ",
        "Uart_BRate: Baud Rate; ",
        ">>>> 4800 ",
        ">>>> 9600 ",
        ">>>> 19200 ",
        ">>>> 115200 ",
        "Uart_Verity: UART Verity flag; ",
        ">>>> 0 = NONE; ",
        ">>>> 1 = Odd; ",
        ">>>> 2 = Even; ",
        "Card_Flag: slot ID; ",
        ">>>> IO card = 1~17; ",
        ">>>> ETHNET = 18; ",
        ">>>> Linux_ARM = 19; ",
        ">>>> EMonitor = 20; ",
        "Is_End_PowerDown : when you close this APP (ctrl+c), power down or not; ",
        ">>>> 0 = don't close card power; ",
        ">>>> 1 = close card power;  ",
        "Debug_mode : Use Debug mode or not; ",
        ">>>> 0 = Release Mode; ",
        ">>>> 1 = Debug Mode;  ",
        "e.g.: TRAQ-34, bypass Slot_3, and when you close this APP, Power down card. ",
        "you can enter : ./okl_portthru 0 5 19200 0 3 1 0 \n ",
        "--------------------------------------------------- ",
    };
    for (const char *l : lines)
        std::printf("%s\n", l);
}

int main(int argc, char **argv)
{
    /* Each message reaches a terminal or a pipe as it is printed. */
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    if (!parse(argc, argv, o)) {
        okl_demo_msg();
        return 1;
    }
    // Only the lowest bit counts, so 2 is off and 3 is on; Is_End_PowerDown is read the same way.
    g_portthru_debug = o.debug & 1;
    // Set before the handlers are installed. The other way round, a signal during startup could be
    // overwritten and lost.
    m_loop_flag = 1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    DebugFile to_card(kDebugIn);
    DebugFile to_user(kDebugOut);

    const int spp_fid = okl_bspp_open();
    if (spp_fid < 0) {
        std::printf("open SPP error\n");
        return 1;
    }
    // Powers every slot, not just the chosen one, and comes before the ports so that the boards
    // have started when the bridge opens.
    okl_exf_board_power_all(spp_fid, em_exf_board_power_on);
    usleep(kPowerSettleUs);

    const std::string settings = uart_settings(o);
    int user = -1;
    int card = -1;
    // A port failure does not leave main: the cleared flag makes bypass_loop return without
    // copying, and the optional power-down and the closing steps still run.
    if (okl_buart_open(OKL_PORTTHRU_UART_USER, &user) != 0) {
        std::printf("open UART_USER error\n");
        m_loop_flag = 0;
    } else if (okl_buart_set_param_string(user, settings.c_str()) != 0) {
        std::printf("set UART_USER error\n");
        m_loop_flag = 0;
    }
    if (okl_buart_open(o.uart_id, &card) != 0) {
        std::printf("open UART_CARD error\n");
        m_loop_flag = 0;
    } else {
        std::printf("Bypass UART : %d; \n", o.uart_id);
        if (okl_buart_set_param_string(card, settings.c_str()) != 0) {
            std::printf("set UART_CARD error\n");
            m_loop_flag = 0;
        }
    }

    // The route is opened after the ports have been set up, so the card's line is joined to a port
    // already given its speed.
    if (o.layout == em_portthru_layout_traq34)
        okl_exf_board_uartpipe_open(spp_fid, o.slot);
    else
        okl_ext_exf_board_uartpipe_open(spp_fid, o.slot);
    std::printf("uartid_user = 0x%02X; uartid_card = 0x%02X \n", user, card);
    std::printf("Bypass loop start ...... \n");

    bypass_loop(user, card, g_portthru_debug != 0, to_card, to_user);

    to_card.close_file();
    to_user.close_file();
    std::printf("Bypass loop end ...... \n");
    if (o.power_down & 1) {
        std::printf("Power down all card! \n");
        // Switches off all the cards, as the start had switched all of them on.
        okl_exf_board_power_all(spp_fid, em_exf_board_power_off);
    } else {
        std::printf("Don't Power down! \n");
    }
    okl_buart_close(user);
    okl_buart_close(card);
    okl_bspp_close(spp_fid);
    return 0;
}
