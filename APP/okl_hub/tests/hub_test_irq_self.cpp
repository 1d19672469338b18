// Whether a route or direction event came from okl_hub itself: the whole pid counts.
#include <unistd.h>

#include <gtest/gtest.h>

#include "okl_xbar_interrupt.h"

namespace {

TEST(IrqFromSelf, OnlyTheWholeOwnPidIsOwn)
{
    okl_xbar_irq_open(nullptr);
    const u32 own = static_cast<u32>(getpid());
    struct Case {
        u32 param;
        int own;
        const char *what;
    };
    const Case cases[] = {
        {own, 1, "the own pid"},
        {own + 0x10000u, 0, "another pid with the same low 16 bits"},
        {own | 0x7FFF0000u, 0, "high bits set"},
        {own + 1, 0, "the next pid"},
        {0, 0, "no pid"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.own, okl_xbar_irq_from_self(c.param)) << c.what << " " << c.param;
    okl_xbar_irq_close();
}

}  // namespace
