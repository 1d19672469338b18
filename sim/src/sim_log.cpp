/*
 * Writes formatted lines to standard error behind one mutex, which also guards the name printed in
 * front and the rate counters. Lines are counted in windows of at least a second.
 */
#include "sim_log.h"

#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace oklsim {

namespace {

struct LogState {
    std::mutex mutex;
    std::string ident = "okl_sim";
    // At most kBurst lines per second; the rest are counted and reported once.
    std::chrono::steady_clock::time_point window{};
    int lines = 0;
    long suppressed = 0;
};

constexpr int kBurst = 200;

LogState &state()
{
    // Built on first use, so logging works even during static initialisation.
    static LogState s;
    return s;
}

}  // namespace

void log_set_ident(const char *ident)
{
    std::lock_guard<std::mutex> lk(state().mutex);
    state().ident = ident ? ident : "okl_sim";
}

void logf(const char *fmt, ...)
{
    LogState &s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    auto now = std::chrono::steady_clock::now();
    // Checked only when something is logged, so a suppressed count waits for the next call.
    if (now - s.window >= std::chrono::seconds(1)) {
        if (s.suppressed > 0)
            fprintf(stderr, "%s[%d]: %ld log lines suppressed\n", s.ident.c_str(), static_cast<int>(getpid()),
                    s.suppressed);
        s.window = now;
        s.lines = 0;
        s.suppressed = 0;
    }
    if (++s.lines > kBurst) {
        ++s.suppressed;
        return;
    }
    char buf[1024];
    va_list ap;
    // Messages are cut to 1023 characters.
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    fprintf(stderr, "%s[%d]: %s\n", s.ident.c_str(), static_cast<int>(getpid()), buf);
    fflush(stderr);
}

}  // namespace oklsim
