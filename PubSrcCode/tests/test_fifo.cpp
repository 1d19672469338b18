/*
 * Tests the ring buffer: its capacity rules, partial puts and gets, wrapping of storage and
 * counters, wide elements and the state after freeing. The Fifo wrapper frees the buffer when a
 * test ends, also when an assertion leaves it early. Some cases set the in and out counters by
 * hand to reach a boundary at once; both must get the same value, since equal counters mean empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "okl_basefifo.h"

namespace {

// Values wrap after 255, so long sequences repeat every 256 bytes.
std::vector<unsigned char> sequence(size_t n, unsigned char first = 0)
{
    std::vector<unsigned char> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

struct Fifo {
    __fifo f{};
    ~Fifo() { fifo_free(&f); }
};

} // namespace

TEST(Fifo, InitCapacities)
{
    // Size is in bytes, and mask is the number of elements minus one, with that number a power of
    // two. Storage allocated by the unit is rounded up: 1025 bytes become 2048, and 40 bytes of
    // 4-byte elements are 10, rounded to 16, so mask 15. Fewer than two whole elements, as in 7 /
    // 4, is refused.
    struct Case {
        u32 size, esize;
        int result;
        u32 mask;
    } cases[] = {
        {1000, 1, 0, 1023}, {1024, 1, 0, 1023}, {1025, 1, 0, 2047}, {2, 1, 0, 1},
        {1, 1, -1, 0},      {0, 1, -1, 0},      {40, 4, 0, 15},     {7, 4, -1, 0},
        {16, 0, -1, 0},
    };
    for (const Case &c : cases) {
        Fifo q;
        EXPECT_EQ(fifo_init(&q.f, nullptr, c.size, c.esize), c.result) << c.size << "/" << c.esize;
        EXPECT_EQ(q.f.mask, c.mask) << c.size << "/" << c.esize;
        EXPECT_EQ(q.f.alloc, c.result == 0);
    }
}

TEST(Fifo, CallersBufferRoundsDownAndIsNeverOverrun)
{
    // 1000 bytes of room with guard bytes after it.
    std::vector<unsigned char> storage(1000 + 64, 0xCC);
    Fifo q;
    ASSERT_EQ(fifo_init(&q.f, storage.data(), 1000, 1), 0);
    EXPECT_FALSE(q.f.alloc);
    // A caller's buffer can only be rounded down, here from 1000 to 512.
    EXPECT_EQ(q.f.mask, 511u);
    auto in = sequence(1000);
    EXPECT_EQ(fifo_in(&q.f, in.data(), 1000), 512u);
    for (size_t i = 1000; i < storage.size(); ++i)
        ASSERT_EQ(storage[i], 0xCC) << i;

    Fifo tiny;
    unsigned char one[3];
    EXPECT_EQ(fifo_init(&tiny.f, one, 1, 1), -1);
    // Three bytes round down to two, the smallest capacity allowed.
    EXPECT_EQ(fifo_init(&tiny.f, one, 3, 1), 0);
    EXPECT_EQ(tiny.f.mask, 1u);
}

TEST(Fifo, PutMoreThanTheRoom)
{
    Fifo q;
    ASSERT_EQ(fifo_init(&q.f, nullptr, 1024, 1), 0);
    auto in = sequence(1500);
    // A put takes what fits and reports it; the other 476 bytes are not stored and nothing older
    // is overwritten.
    EXPECT_EQ(fifo_in(&q.f, in.data(), 1500), 1024u);
    EXPECT_EQ(fifo_unused(&q.f), 0u);
    EXPECT_EQ(fifo_in(&q.f, in.data(), 1), 0u);
    std::vector<unsigned char> out(2000);
    EXPECT_EQ(fifo_out(&q.f, out.data(), 2000), 1024u);
    EXPECT_EQ(0, memcmp(out.data(), in.data(), 1024));
    EXPECT_EQ(fifo_out(&q.f, out.data(), 10), 0u);
}

TEST(Fifo, WrapsAtTheEndOfTheStorage)
{
    Fifo q;
    ASSERT_EQ(fifo_init(&q.f, nullptr, 1024, 1), 0);
    std::vector<unsigned char> scratch(1000);
    auto first = sequence(1000);
    ASSERT_EQ(fifo_in(&q.f, first.data(), 1000), 1000u);
    ASSERT_EQ(fifo_out(&q.f, scratch.data(), 900), 900u);

    // The put starts at offset 1000 of 1024, so 24 bytes fit before the end and 176 go to the
    // start, over space already read.
    auto second = sequence(200, 100);
    ASSERT_EQ(fifo_in(&q.f, second.data(), 200), 200u);
    const auto *data = static_cast<const unsigned char *>(q.f.data);
    EXPECT_EQ(0, memcmp(data + 1000, second.data(), 24));      // 24 at the end
    EXPECT_EQ(0, memcmp(data, second.data() + 24, 176));       // 176 at the start

    // The 300 are the 100 left from the first put followed by all 200 of the second.
    std::vector<unsigned char> out(300);
    ASSERT_EQ(fifo_out(&q.f, out.data(), 300), 300u);
    EXPECT_EQ(0, memcmp(out.data(), first.data() + 900, 100));
    EXPECT_EQ(0, memcmp(out.data() + 100, second.data(), 200));
}

TEST(Fifo, PeekDoesNotRemove)
{
    Fifo q;
    ASSERT_EQ(fifo_init(&q.f, nullptr, 16, 1), 0);
    const unsigned char text[] = "abcdef";
    fifo_in(&q.f, text, 6);
    // The seventh byte stays zero and ends the text for the string comparisons.
    char a[7] = {0}, b[7] = {0}, c[7] = {0};
    EXPECT_EQ(fifo_out_peek(&q.f, a, 6), 6u);
    EXPECT_EQ(fifo_out_peek(&q.f, b, 6), 6u);
    EXPECT_STREQ(a, "abcdef");
    EXPECT_STREQ(b, "abcdef");
    EXPECT_EQ(fifo_out(&q.f, c, 6), 6u);
    EXPECT_STREQ(c, "abcdef");
    EXPECT_EQ(fifo_out_peek(&q.f, a, 6), 0u);
}

TEST(Fifo, CountersWrapAt2To32)
{
    Fifo q;
    ASSERT_EQ(fifo_init(&q.f, nullptr, 64, 1), 0);
    // The counters run freely and only their difference counts. 16 steps before the wrap, the
    // first put of 40 moves in to 0x18, and in minus out is still 40, leaving 24 of 64 free.
    q.f.in = q.f.out = 0xFFFFFFF0u;
    auto in = sequence(40);
    std::vector<unsigned char> out(40);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(fifo_in(&q.f, in.data(), 40), 40u);
        EXPECT_EQ(fifo_unused(&q.f), 24u);
        ASSERT_EQ(fifo_out(&q.f, out.data(), 40), 40u);
        EXPECT_EQ(out, in);
    }
    EXPECT_LT(q.f.in, 0x100u);  // wrapped
    EXPECT_EQ(q.f.in, q.f.out);
}

TEST(Fifo, MultiByteElements)
{
    Fifo q;
    ASSERT_EQ(fifo_init(&q.f, nullptr, 8 * sizeof(u32), sizeof(u32)), 0);
    // Of eight slots, the first two values go to 6 and 7 and the other three to 0, 1 and 2.
    q.f.in = q.f.out = 6;  // straddle the end
    const u32 in[5] = {1, 2, 3, 4, 5};
    u32 out[5] = {0};
    EXPECT_EQ(fifo_in(&q.f, in, 5), 5u);
    EXPECT_EQ(fifo_out(&q.f, out, 5), 5u);
    EXPECT_EQ(0, memcmp(in, out, sizeof(in)));
}

TEST(Fifo, FreeZeroesAndAFreedFifoTakesNothing)
{
    // Used without the wrapper so that the fields can be checked after a single explicit free.
    __fifo f{};
    ASSERT_EQ(fifo_init(&f, nullptr, 32, 1), 0);
    fifo_free(&f);
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(f.mask, 0u);
    EXPECT_FALSE(f.alloc);
    unsigned char b = 1;
    EXPECT_EQ(fifo_in(&f, &b, 1), 0u);
    EXPECT_EQ(fifo_out(&f, &b, 1), 0u);
    // A mask of 0 would by itself read as one free slot, so the freed state has to be told apart.
    EXPECT_EQ(fifo_unused(&f), 0u);
}
