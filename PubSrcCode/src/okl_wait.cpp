/*
 * Pauses the calling thread and shortens poll timeouts, all multiplied by one scale factor. The
 * factor is 1.0 unless the build defines OKL_WAIT_SCALE_ENV, which reads it from the environment
 * once.
 */
#include "okl_wait.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>

namespace {

#ifdef OKL_WAIT_SCALE_ENV
double scale()
{
    static const double s = [] {
        const char *v = std::getenv("OKL_FUZZ_WAIT_SCALE");
        if (v == nullptr || *v == '\0')
            return 1.0;
        char *end = nullptr;
        const double d = std::strtod(v, &end);
        // Trailing text or a value outside 0 to 1 gives 1.0, so waits can only shrink: "0.5" turns
        // 2000 ms into 1000.
        return (*end == '\0' && d >= 0.0 && d <= 1.0) ? d : 1.0;
    }();
    return s;
}
#else
constexpr double scale() { return 1.0; }
#endif

timespec span(unsigned long long us)
{
    return timespec{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
}

}  // namespace

void okl_wait_us(unsigned long us)
{
    const double scaled = static_cast<double>(us) * scale();
    if (scale() < 1.0 && scaled < 1.0)
        return;
    // As usleep: a signal ends the pause early.
    const timespec ts = span(static_cast<unsigned long long>(scaled));
    nanosleep(&ts, nullptr);
}

void okl_wait_ms(unsigned long ms)
{
    const double scaled = static_cast<double>(ms) * 1000.0 * scale();
    if (scale() < 1.0 && scaled < 1.0)
        return;
    // As std::this_thread::sleep_for: the whole pause, whatever signals come.
    timespec ts = span(static_cast<unsigned long long>(scaled));
    // nanosleep writes the unslept rest back into ts, so a retry goes on from there.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int okl_wait_poll_ms(int ms)
{
    // Zero and negative timeouts pass unscaled, since poll takes a negative one as no limit.
    return ms > 0 ? static_cast<int>(static_cast<double>(ms) * scale()) : ms;
}
