#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "okl_wait.h"

// Outside a fuzz build the pauses last what the caller asks, whatever the environment says:
// only a harness's own build scales them.
TEST(Wait, PausesAreNotScaledOutsideAFuzzBuild)
{
    setenv("OKL_FUZZ_WAIT_SCALE", "0", 1);
    for (int ms : {-1, 0, 1, 10, 250})
        EXPECT_EQ(okl_wait_poll_ms(ms), ms);
    const auto t0 = std::chrono::steady_clock::now();
    okl_wait_ms(20);
    okl_wait_us(20 * 1000);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(40));
    unsetenv("OKL_FUZZ_WAIT_SCALE");
}
