/* SIGSEGV handler that writes the call stack to the system log and ends the process.
 *
 * Everything the handler does is async-signal-safe, since the crash may have happened
 * inside malloc or while the C library's syslog lock was held:
 * - backtrace() is only unsafe on its first call (it loads the unwinder), so
 *   okl_backtrace_init() calls it once beforehand;
 * - symbol texts come from backtrace_symbols_fd() (no malloc), one frame at a time
 *   through a pipe, so a long stack cannot fill the pipe;
 * - lines are formatted by hand into fixed stack buffers (no printf, no gmtime);
 * - syslog() takes a lock and allocates, so the lines are sent as datagrams straight to
 *   the log socket /dev/log, and mirrored to standard error where okl_log_open() adds
 *   LOG_PERROR (under a root prefix);
 * - the process ends with _exit(), not exit(): no atexit handlers or stdio flushes. */
#include "okl_backtrace.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "okl_root.h"

namespace {

constexpr int kMaxFrames = 1000;
constexpr size_t kLineLen = 512;

/* A line of at most kLineLen - 1 characters; longer text is cut, never written past. */
class LineBuf {
public:
    void put(const char *s) { put(s, strlen(s)); }
    void put(const char *s, size_t n)
    {
        while (n-- && len_ + 1 < sizeof(buf_))
            buf_[len_++] = *s++;
        buf_[len_] = '\0';
    }
    /* Decimal, zero-padded to width digits. */
    void num(long v, int width = 0)
    {
        char tmp[24];
        int n = 0;
        bool neg = v < 0;
        unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        do {
            tmp[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u && n < 20);
        while (n < width && n < 20)
            tmp[n++] = '0';
        if (neg)
            put("-", 1);
        while (n)
            put(&tmp[--n], 1);
    }
    const char *data() const { return buf_; }
    size_t size() const { return len_; }

private:
    char buf_[kLineLen] = {0};
    size_t len_ = 0;
};

/* Broken-down UTC time without gmtime (which is not async-signal-safe). Year counted
 * from 1900 and month from 0, as struct tm holds them. */
struct BrokenTime {
    long year, mon, mday, hour, min, sec;
};

BrokenTime utc_now()
{
    timespec ts = {0, 0};
    clock_gettime(CLOCK_REALTIME, &ts);
    long long t = ts.tv_sec;
    long long days = t / 86400;
    long long rem = t % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    /* Civil date from days since 1970-01-01 (proleptic Gregorian). */
    long long z = days + 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long d = doy - (153 * mp + 2) / 5 + 1;
    long long m = mp < 10 ? mp + 3 : mp - 9;
    long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    BrokenTime bt;
    bt.year = static_cast<long>(y - 1900);
    bt.mon = static_cast<long>(m - 1);
    bt.mday = static_cast<long>(d);
    bt.hour = static_cast<long>(rem / 3600);
    bt.min = static_cast<long>(rem % 3600 / 60);
    bt.sec = static_cast<long>(rem % 60);
    return bt;
}

/* "name=%s,pid[%d],buid data %s %s \nerror data%04d/%02d/%02d %02d:%02d:%02d\n" */
void format_time_header(LineBuf &l)
{
    BrokenTime bt = utc_now();
    l.put("name=");
    l.put(program_invocation_short_name);
    l.put(",pid[");
    l.num(getpid());
    l.put("],buid data ");
    l.put(__DATE__);
    l.put(" ");
    l.put(__TIME__);
    l.put(" \nerror data");
    l.num(bt.year, 4);
    l.put("/");
    l.num(bt.mon, 2);
    l.put("/");
    l.num(bt.mday, 2);
    l.put(" ");
    l.num(bt.hour, 2);
    l.put(":");
    l.num(bt.min, 2);
    l.put(":");
    l.num(bt.sec, 2);
    l.put("\n");
}

std::atomic<bool> m_mirror_stderr{false};

/* Where the handler's lines go: the log socket and, under a root, standard error. */
class CrashLog {
public:
    CrashLog()
    {
        sock_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (sock_ >= 0) {
            sockaddr_un addr;
            memset(&addr, 0, sizeof(addr));
            addr.sun_family = AF_UNIX;
            strncpy(addr.sun_path, "/dev/log", sizeof(addr.sun_path) - 1);
            if (connect(sock_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
                close(sock_);
                sock_ = -1;
            }
        }
    }
    ~CrashLog()
    {
        if (sock_ >= 0)
            close(sock_);
    }
    CrashLog(const CrashLog &) = delete;
    CrashLog &operator=(const CrashLog &) = delete;

    void line(const LineBuf &msg)
    {
        LineBuf tag;
        tag.put(program_invocation_short_name);
        tag.put("[");
        tag.num(getpid());
        tag.put("]: ");
        if (sock_ >= 0) {
            LineBuf dgram;
            dgram.put("<");
            dgram.num(LOG_USER | LOG_DEBUG);
            dgram.put(">");
            dgram.put(tag.data(), tag.size());
            dgram.put(msg.data(), msg.size());
            send(sock_, dgram.data(), dgram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if (m_mirror_stderr.load()) {
            write_all(STDERR_FILENO, tag.data(), tag.size());
            write_all(STDERR_FILENO, msg.data(), msg.size());
            if (msg.size() == 0 || msg.data()[msg.size() - 1] != '\n')
                write_all(STDERR_FILENO, "\n", 1);
        }
    }
    void line(const char *text)
    {
        LineBuf l;
        l.put(text);
        line(l);
    }

private:
    static void write_all(int fd, const char *p, size_t n)
    {
        while (n > 0) {
            ssize_t w = write(fd, p, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return;
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    int sock_ = -1;
};

/* The symbol text of one frame, read back from the pipe; the trailing newline dropped. */
void frame_symbol(void *addr, int pipe_rd, int pipe_wr, LineBuf &out)
{
    backtrace_symbols_fd(&addr, 1, pipe_wr);
    char chunk[256];
    for (;;) {
        ssize_t n = read(pipe_rd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size_t keep = static_cast<size_t>(n);
        for (size_t i = 0; i < keep; ++i)
            if (chunk[i] == '\n') {
                keep = i;
                break;
            }
        out.put(chunk, keep);
    }
}

} // namespace

void DebugBacktrace(int s)
{
    /* A second crashing thread waits for the first to end the process. */
    static std::atomic<bool> m_entered{false};
    if (m_entered.exchange(true)) {
        for (;;)
            pause();
    }
    static void *m_frames[kMaxFrames];
    int n = backtrace(m_frames, kMaxFrames);

    CrashLog log;
    {
        LineBuf l;
        format_time_header(l);
        log.line(l);
    }
    {
        LineBuf l;
        l.put("backtrace() returned ");
        l.num(n);
        l.put(" addresses to \n");
        log.line(l);
    }
    int p[2];
    if (pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
        log.line("backtrace_symbols");
        _exit(1);
    }
    for (int i = 0; i < n; ++i) {
        LineBuf sym;
        frame_symbol(m_frames[i], p[0], p[1], sym);
        LineBuf l;
        l.num(i);
        l.put("\t:");
        l.put(sym.data(), sym.size());
        l.put("\n");
        log.line(l);
    }
    log.line("end--------------------------------------\n\n");
    close(p[0]);
    close(p[1]);
    _exit(255);
}

void okl_backtrace_init(void)
{
    /* The first backtrace() loads the unwinder (dlopen, malloc): never inside the handler. */
    void *warm[2];
    backtrace(warm, 2);
    /* okl_log_open() adds LOG_PERROR under a root; the handler mirrors that choice. */
    m_mirror_stderr = okl_root()[0] != '\0';

    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = DebugBacktrace;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
}

int okl_backtrace_get_time(char *buff, int bufflen)
{
    if (!buff || bufflen <= 0)
        return 0;
    LineBuf l;
    format_time_header(l);
    size_t n = l.size() < static_cast<size_t>(bufflen) ? l.size() : static_cast<size_t>(bufflen) - 1;
    memcpy(buff, l.data(), n);
    buff[n] = '\0';
    return static_cast<int>(n);
}
