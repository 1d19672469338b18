/*
 * Exercises the serial port unit on pseudo-terminals: paths, opening, line settings, blocking mode
 * and timed reads. The program defines its own tcgetattr, tcsetattr and poll, which answer from a
 * store or inject a flush for chosen descriptors and otherwise pass the call to the C library.
 * UartOnPty opens port 3 for each of its tests, and a test that needs parity or 7 data bits adds a
 * FakeSerialDriver for that descriptor. The store and the two flush descriptors are global, so a
 * test must undo what it switches on.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "okl_baseuart.h"
#include "pty_pair.h"
#include "temp_root.h"

using okltest::TempRoot;
using okltest::PtyPair;

// A serial driver that keeps every setting it is given (a pty drops parity and 7-bit
// characters): termios calls on the chosen descriptor are answered from a store.
namespace {
// Guards the map below. It is not recursive, so no code may call tcgetattr or tcsetattr while
// holding it.
std::mutex g_fake_mutex;
// Settings by descriptor. Having an entry is what makes a descriptor faked.
std::map<int, termios> g_fake_termios;
} // namespace

// A definition in the program is found before the C library's, so calls made by the serial unit
// arrive here as well. The C linkage and __THROW have to agree with the declaration in termios.h.
extern "C" int tcgetattr(int fd, struct termios *t) __THROW
{
    {
        std::lock_guard<std::mutex> lk(g_fake_mutex);
        auto it = g_fake_termios.find(fd);
        if (it != g_fake_termios.end()) {
            *t = it->second;
            return 0;
        }
    }
    // RTLD_NEXT looks up the next definition after this one; calling tcgetattr by name would
    // recurse for ever. The lookup is done once, and the lock is already released here.
    static auto real = reinterpret_cast<int (*)(int, struct termios *)>(dlsym(RTLD_NEXT, "tcgetattr"));
    return real(fd, t);
}

extern "C" int tcsetattr(int fd, int action, const struct termios *t) __THROW
{
    {
        std::lock_guard<std::mutex> lk(g_fake_mutex);
        auto it = g_fake_termios.find(fd);
        if (it != g_fake_termios.end()) {
            // The settings are kept whole and take effect at once, whatever action asks for.
            it->second = *t;
            return 0;
        }
    }
    static auto real = reinterpret_cast<int (*)(int, int, const struct termios *)>(dlsym(RTLD_NEXT, "tcsetattr"));
    return real(fd, action, t);
}

// Another process that has the same port open flushing it just after the poll saw a byte:
// poll on g_flush_after_poll_fd is followed by a flush through g_flusher_fd.
namespace {
// -1 switches the flush off. Both values are atomic because poll may be called from another thread
// than the one that sets them.
std::atomic<int> g_flush_after_poll_fd{-1};
std::atomic<int> g_flusher_fd{-1};
} // namespace

extern "C" int poll(struct pollfd *fds, nfds_t n, int timeout)
{
    static auto real = reinterpret_cast<int (*)(struct pollfd *, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"));
    const int r = real(fds, n, timeout);
    // The flush comes after the real poll has reported data, and r is returned unchanged, so the
    // caller goes on to read a byte that is no longer there.
    if (r > 0 && n == 1 && fds[0].fd == g_flush_after_poll_fd.load())
        tcflush(g_flusher_fd.load(), TCIFLUSH);
    return r;
}

namespace {

// Fakes one descriptor for as long as the object lives. As a local of the test body it ends before
// TearDown closes the descriptor; an entry left behind would also answer for a later file that
// gets the same number.
class FakeSerialDriver {
public:
    explicit FakeSerialDriver(int fd) : fd_(fd)
    {
        // The store starts from the pty's real settings. They are read before the lock is taken,
        // because tcgetattr takes the same lock.
        termios t{};
        tcgetattr(fd, &t);
        std::lock_guard<std::mutex> lk(g_fake_mutex);
        g_fake_termios[fd] = t;
    }
    ~FakeSerialDriver()
    {
        std::lock_guard<std::mutex> lk(g_fake_mutex);
        g_fake_termios.erase(fd_);
    }

private:
    int fd_;
};

using Clock = std::chrono::steady_clock;

// PARENB, with PARODD when it counts (no parity leaves PARODD as it was).
tcflag_t parity_bits(const termios &t)
{
    return (t.c_cflag & PARENB) ? (t.c_cflag & (PARENB | PARODD)) : 0;
}

long elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A controller UART on a pseudo-terminal, opened through the serial unit as port 3.
class UartOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If this fails the test body is skipped but TearDown still runs, with fd_ at -1, which
        // okl_buart_close refuses.
        ASSERT_EQ(okl_buart_open(3, &fd_), 0);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { okl_buart_close(fd_); }

    // Goes through the tcgetattr above, so it shows the stored settings while a FakeSerialDriver
    // exists and the pty's own otherwise.
    termios attr() const
    {
        termios t{};
        tcgetattr(fd_, &t);
        return t;
    }

    // Must stay before pty_, which is built from it: members are constructed in the order of
    // declaration.
    TempRoot root_;
    PtyPair pty_{root_, 3};
    int fd_ = -1;
};

} // namespace

TEST(BaseUart, PortPathsUnderTheRoot)
{
    TempRoot root;
    // Ports count from 1 and device names from 0, so port 12 is ttyPSC11.
    struct Case {
        int port;
        const char *dev;  // nullptr: refused
    } cases[] = {{1, "/dev/ttyPSC0"}, {5, "/dev/ttyPSC4"}, {12, "/dev/ttyPSC11"}, {0, nullptr}, {-2, nullptr}};
    for (const Case &c : cases) {
        char buf[256];
        int n = okl_buart_port_path(c.port, buf, sizeof(buf));
        if (!c.dev) {
            EXPECT_EQ(n, -1) << c.port;
            continue;
        }
        EXPECT_EQ(std::string(buf), root.path(c.dev)) << c.port;
        EXPECT_EQ(n, static_cast<int>(root.path(c.dev).size()));
    }
    // "/dev/ttyPSC0" alone needs 13 bytes with its terminator; a path that does not fit is
    // refused, not cut.
    char small[8];
    EXPECT_EQ(okl_buart_port_path(1, small, sizeof(small)), -1);
}

TEST(BaseUart, OpenRefusesBadPortsWithoutOpening)
{
    TempRoot root;
    // 77 is a marker: the checks for -1 prove that a failed open overwrites the caller's variable.
    int fd = 77;
    EXPECT_EQ(okl_buart_open(0, &fd), -1);
    EXPECT_EQ(fd, -1);
    fd = 77;
    EXPECT_EQ(okl_buart_open(-1, &fd), -1);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(okl_buart_open(1, nullptr), -1);
    EXPECT_EQ(okl_buart_open(1, &fd), -2);  // no device in the root
    EXPECT_EQ(fd, -1);
}

TEST(BaseUart, NegativeDescriptorDoesNothing)
{
    u8 b = 0;
    EXPECT_EQ(okl_buart_close(-1), -1);
    EXPECT_EQ(okl_buart_set_speed(-1, 9600), -1);
    EXPECT_EQ(okl_buart_set_parity(-1, em_uart_param_parity_N), -1);
    EXPECT_EQ(okl_buart_set_databits(-1, em_uart_param_databits_8), -1);
    EXPECT_EQ(okl_buart_set_stopbits(-1, em_uart_param_stopbits_1), -1);
    EXPECT_EQ(okl_buart_set_other(-1), -1);
    // The text form reports errors as positive numbers, unlike the -1 of its neighbours.
    EXPECT_EQ(okl_buart_set_param_string(-1, "9600;N;8;1"), 1);
    EXPECT_EQ(okl_buart_set_block(-1, 1), -1);
    EXPECT_EQ(okl_buart_blockread_bytes(-1, &b, 1, 1), -1);
    EXPECT_EQ(okl_buart_read_bytes(-1, &b, 1), -1);
    EXPECT_EQ(okl_buart_write_bytes(-1, &b, 1), -1);
    okl_buart_empty_wr(-1);
}

TEST_F(UartOnPty, ParameterTexts)
{
    // A pty keeps neither parity nor 7 data bits; a UART driver keeps what it is given.
    FakeSerialDriver uart(fd_);
    // The result is 0, or a number telling which field is missing: 2 for the speed, 3 parity, 4
    // data bits, 5 stop bits. A field counts as present once the separator before it is there, so
    // "4800;E;8;" passes and "9600;N;8" gives 5. Parity letters work in either case, an unknown or
    // empty one means none, and data bits of 5 end as CS7.
    struct Case {
        const char *text;
        int result;
        speed_t speed;
        tcflag_t parity;  // PARENB | PARODD bits expected
        tcflag_t size;
        bool two_stop;
    } cases[] = {
        {"19200;N;8;1;", 0, B19200, 0, CS8, false},
        {"9600;e;8;2", 0, B9600, PARENB, CS8, true},
        {"115200;O;7;1", 0, B115200, PARENB | PARODD, CS7, false},
        {"9600;x;5;1", 0, B9600, 0, CS7, false},
        {"4800;E;8;", 0, B4800, PARENB, CS8, true},  // empty stop-bits field: 2
        {"9600;S;8;2", 0, B9600, 0, CS8, false},     // space parity comes after and clears CSTOPB
        {"38400;;8;1;ignored", 0, B38400, 0, CS8, false},
        {"9600;N;8", 5, 0, 0, 0, false},
        {"9600;N", 4, 0, 0, 0, false},
        {"9600", 3, 0, 0, 0, false},
        {"", 2, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        // Literals are passed as they are: the text must not be changed.
        ASSERT_EQ(okl_buart_set_param_string(fd_, c.text), c.result) << c.text;
        // A refused text has no expected settings to compare.
        if (c.result != 0)
            continue;
        termios t = attr();
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.text;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.text;
        EXPECT_EQ(parity_bits(t), c.parity) << c.text;
        EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.text;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop) << c.text;
        // Raw mode comes last, so input parity checking always ends off.
        EXPECT_EQ(t.c_iflag & (INPCK | ICRNL | IXON | BRKINT), 0u) << c.text;
        // With these off, bytes are delivered as they come, without line editing, echo or signals.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u) << c.text;
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.text;
        // CREAD switches the receiver on and CLOCAL ignores the modem control lines.
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL)) << c.text;
    }
    EXPECT_EQ(okl_buart_set_param_string(fd_, nullptr), 1);
}

TEST_F(UartOnPty, ParityStepsSetTheirFlags)
{
    FakeSerialDriver uart(fd_);
    // Space parity turns input checking on without PARENB, so cflag alone cannot tell it from no
    // parity.
    struct Case {
        OKL_ENUM_UART_PARAM_PARITY parity;
        tcflag_t cflag;  // PARENB | PARODD
        bool inpck;
    } cases[] = {{em_uart_param_parity_O, PARENB | PARODD, true},
                 {em_uart_param_parity_E, PARENB, true},
                 {em_uart_param_parity_N, 0, false},
                 {em_uart_param_parity_S, 0, true}};
    for (const Case &c : cases) {
        ASSERT_EQ(okl_buart_set_parity(fd_, c.parity), 0);
        termios t = attr();
        EXPECT_EQ(parity_bits(t), c.cflag) << c.parity;
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.inpck) << c.parity;
    }
}

// No FakeSerialDriver here: these settings have to hold on the bare pty, since the card link tests
// run on one.
TEST_F(UartOnPty, APtyTakesTheCardLinkSetting)
{
    ASSERT_EQ(okl_buart_set_param_string(fd_, "19200;N;8;1;"), 0);
    termios t = attr();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & (PARENB | CSIZE | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(UartOnPty, SetParamStopsAtTheFirstFailingStep)
{
    ASSERT_EQ(okl_buart_set_param_string(fd_, "19200;N;8;1;"), 0);
    // 9 is outside the enumeration on purpose. The speed step comes before the data bits step, so
    // 9600 is already in force when -2 is returned, while CS8 remains from the text above.
    OKL_STRUCT_UART_PARAM p{9600, em_uart_param_parity_N, static_cast<OKL_ENUM_UART_PARAM_DATABITS>(9),
                            em_uart_param_stopbits_1};
    EXPECT_EQ(okl_buart_set_param(fd_, p), -2);
    termios t = attr();
    EXPECT_EQ(cfgetospeed(&t), B9600);  // the speed was already set
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));

    // With the data bits valid again, the failure moves on to the stop bits and the code becomes
    // -3.
    p.em_databits = em_uart_param_databits_8;
    p.em_stopbits = static_cast<OKL_ENUM_UART_PARAM_STOPBITS>(3);
    EXPECT_EQ(okl_buart_set_param(fd_, p), -3);
}

TEST_F(UartOnPty, FreeRateNeedsTheSerialDriver)
{
    // A pty has no serial-driver configuration: the custom divisor cannot be read.
    EXPECT_EQ(okl_buart_set_speed(fd_, 600000), -150);
    termios t = attr();
    // The failed call leaves the line at B38400, the rate under which Linux applies a custom
    // divisor. A standard rate set afterwards works normally.
    EXPECT_EQ(cfgetospeed(&t), B38400);
    EXPECT_EQ(okl_buart_set_speed(fd_, 19200), 0);
    t = attr();
    EXPECT_EQ(cfgetospeed(&t), B19200);
}

TEST_F(UartOnPty, TimedReadWaitsThenReturnsWhatCame)
{
    ASSERT_EQ(okl_buart_set_param_string(fd_, "19200;N;8;1;"), 0);
    u8 buf[8];
    auto t0 = Clock::now();
    EXPECT_EQ(okl_buart_blockread_bytes(fd_, buf, sizeof(buf), 60), 0);
    // The bound is 10 ms below the requested 60 to allow for timer rounding.
    EXPECT_GE(elapsed_ms(t0), 50);

    pty_.send({0x42});
    // One byte is enough to return, although eight were asked for and ten seconds allowed.
    EXPECT_EQ(okl_buart_blockread_bytes(fd_, buf, sizeof(buf), 10000), 1);
    EXPECT_EQ(buf[0], 0x42);
}

// The byte the poll saw is gone when the read comes: on a blocking descriptor the timed
// read still returns within its time (nothing read) instead of waiting for the next byte.
TEST_F(UartOnPty, TimedReadOfAByteFlushedByAnotherOpenerReturnsEmpty)
{
    ASSERT_EQ(okl_buart_set_param_string(fd_, "19200;N;8;1;"), 0);
    ASSERT_EQ(okl_buart_set_block(fd_, 1), 0);
    int other = -1;
    ASSERT_EQ(okl_buart_open(3, &other), 0);
    pty_.send({0x42});
    u8 b = 0;
    ASSERT_EQ(okl_buart_blockread_bytes(fd_, &b, 1, 5000), 1);  // the line works
    // Set before the trigger on the next line, so the hook never fires with no descriptor to flush
    // through. Both are set only after the first byte has passed normally.
    g_flusher_fd = other;
    g_flush_after_poll_fd = fd_;
    pty_.send({0x43});
    // A read that blocked would wait for this later byte.
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        pty_.send({0x44});
    });
    const int n = okl_buart_blockread_bytes(fd_, &b, 1, 5000);
    // Switched off before the last read, or the poll for 0x44 would flush that byte as well.
    g_flush_after_poll_fd = -1;
    // After the join 0x44 has been sent and the thread no longer uses pty_.
    late.join();
    EXPECT_EQ(n, 0);
    // The read must not get its time limit by leaving O_NONBLOCK set on the caller's descriptor.
    EXPECT_NE(fcntl(fd_, F_GETFL) & O_NONBLOCK, O_NONBLOCK) << "the descriptor stays blocking";
    EXPECT_EQ(okl_buart_blockread_bytes(fd_, &b, 1, 5000), 1);
    EXPECT_EQ(b, 0x44);
    close(other);
}

TEST_F(UartOnPty, NonBlockingReadWithNothingWaitingIsZero)
{
    ASSERT_EQ(okl_buart_set_param_string(fd_, "19200;N;8;1;"), 0);
    ASSERT_EQ(okl_buart_set_block(fd_, 0), 0);
    u8 buf[4];
    // Nothing waiting is 0, distinct from the -1 of a bad descriptor.
    EXPECT_EQ(okl_buart_read_bytes(fd_, buf, sizeof(buf)), 0);
}

TEST_F(UartOnPty, BlockingModeFlags)
{
    ASSERT_EQ(okl_buart_set_block(fd_, 1), 0);
    EXPECT_EQ(fcntl(fd_, F_GETFL) & O_NONBLOCK, 0);
    // The mode lives in two places, the O_NONBLOCK flag and VMIN, and both have to change
    // together.
    EXPECT_EQ(attr().c_cc[VMIN], 1);
    ASSERT_EQ(okl_buart_set_block(fd_, 0), 0);
    EXPECT_NE(fcntl(fd_, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(attr().c_cc[VMIN], 0);
}

TEST_F(UartOnPty, BytesPassBothWaysUnchanged)
{
    ASSERT_EQ(okl_buart_set_param_string(fd_, "19200;N;8;1;"), 0);
    // Carriage return, line feed, XON (0x11), XOFF (0x13), interrupt (0x03) and zero are bytes
    // that a terminal outside raw mode could translate, swallow or act on.
    const u8 out[] = {0xEB, 0x5F, '\r', '\n', 0x11, 0x13, 0x03, 0x00};
    ASSERT_EQ(okl_buart_write_bytes(fd_, out, sizeof(out)), static_cast<int>(sizeof(out)));
    EXPECT_EQ(pty_.receive(sizeof(out)), std::vector<unsigned char>(out, out + sizeof(out)));

    pty_.send({'\r', 0x11, 0x03, 0xFF});
    std::vector<u8> got;
    // The four bytes may come in pieces, so they are collected over at most 100 reads of 100 ms.
    for (int i = 0; i < 100 && got.size() < 4; ++i) {
        u8 buf[8];
        int n = okl_buart_blockread_bytes(fd_, buf, sizeof(buf), 100);
        ASSERT_GE(n, 0);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, (std::vector<u8>{'\r', 0x11, 0x03, 0xFF}));
}

TEST_F(UartOnPty, EmptyReadDiscardsPendingInput)
{
    ASSERT_EQ(okl_buart_set_param_string(fd_, "19200;N;8;1;"), 0);
    pty_.send({1, 2, 3});
    u8 b;
    ASSERT_EQ(okl_buart_blockread_bytes(fd_, &b, 1, 5000), 1);  // the bytes have arrived
    okl_buart_empty_read(fd_);
    // Only byte 1 was read above; 2 and 3 must be gone now.
    EXPECT_EQ(okl_buart_blockread_bytes(fd_, &b, 1, 50), 0);
}
