// How long tests wait, on a machine that may be running several times slower than the
// one the waits were written on (2 busy cores, other suites beside this one).
#ifndef OKL_TEST_PATIENCE_H
#define OKL_TEST_PATIENCE_H

#include <chrono>
#include <functional>

namespace okltest {

// Factor applied to every time-out of the test helpers: OKL_TEST_PATIENCE, else 3. Waits
// end as soon as their event comes, so a larger factor only costs time when a test fails.
double patience();
std::chrono::milliseconds patient(std::chrono::milliseconds timeout);

// How late this machine is running: a reference thread of the test process sleeps 10 ms
// at a time from the first call on; stretch() is its real time over its sleep time
// (1.0 on an idle machine). Upper bounds on the programs' timing are scaled by it, since
// their threads wait for the same processors.
double stretch();
// nominal_ms scaled by stretch() plus the worst single wake-up delay seen so far.
long long late_bound(long long nominal_ms);

// Polls pred every 20 ms until true or the time-out (scaled by patience()) passes.
bool eventually(const std::function<bool()> &pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace okltest

#endif
