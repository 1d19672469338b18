/*
 * Stretches the tests' waits and time bounds to suit a slow machine. A detached thread adds up
 * asked and real sleep time in atomics, which stretch() and late_bound() read. The factor of
 * patience() is separate: it is read once from the environment, and patient() and eventually()
 * apply it.
 */
#include "patience.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace okltest {

double patience()
{
    static const double factor = [] {
        const char *v = getenv("OKL_TEST_PATIENCE");
        // Text that is no number gives 0, and a factor below 1 falls back to 3: 2.5 stays 2.5, 0.5
        // becomes 3.
        double f = v ? atof(v) : 0.0;
        return f >= 1.0 ? f : 3.0;
    }();
    return factor;
}

std::chrono::milliseconds patient(std::chrono::milliseconds timeout)
{
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(timeout.count()) * patience()));
}

namespace {

// Trivially destructible state, written by a detached thread: nothing to join at exit or in
// a forked child.
std::atomic<long long> m_slept_us{0}, m_real_us{0}, m_worst_us{0};

void reference_timer()
{
    using clock = std::chrono::steady_clock;
    constexpr auto step = std::chrono::milliseconds(10);
    for (;;) {
        auto t0 = clock::now();
        std::this_thread::sleep_for(step);
        long long real = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - t0).count();
        m_slept_us += 10000;
        m_real_us += real;
        long long late = real - 10000, worst = m_worst_us.load();
        // A failed exchange reloads worst, so the loop ends once the stored value is at least as
        // large as late.
        while (late > worst && !m_worst_us.compare_exchange_weak(worst, late)) {
        }
    }
}

// Started with the test binary, so that the measure covers the whole test.
[[maybe_unused]] const bool m_started = [] {
    std::thread(reference_timer).detach();
    return true;
}();

}  // namespace

double stretch()
{
    long long slept = m_slept_us.load(), real = m_real_us.load();
    return slept > 0 ? std::max(1.0, static_cast<double>(real) / static_cast<double>(slept)) : 1.0;
}

long long late_bound(long long nominal_ms)
{
    // After a single step that took 13 ms, stretch() is 1.3 and the worst delay 3 ms, so 100 gives
    // 130 + 3 = 133.
    return static_cast<long long>(static_cast<double>(nominal_ms) * stretch()) + m_worst_us.load() / 1000;
}

bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + patient(timeout);
    for (;;) {
        // Tested before the deadline, so pred runs at least once.
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace okltest
