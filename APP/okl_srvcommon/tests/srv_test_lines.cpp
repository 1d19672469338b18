// The bare-line queue: whole lines only, over-long lines dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "okl_srv_lines.h"

namespace {

// Pops until the queue has no whole line left; an unfinished line stays queued for a later push.
std::vector<std::string> drain(okl_srv::LineQueue &q)
{
    std::vector<std::string> out;
    std::string l;
    while (q.pop(l))
        out.push_back(l);
    return out;
}

void push(okl_srv::LineQueue &q, const std::string &s, size_t *dropped = nullptr)
{
    const size_t d = q.push(reinterpret_cast<const u8 *>(s.data()), s.size());
    if (dropped != nullptr)
        *dropped = d;
}

}  // namespace

TEST(LineQueue, WholeLinesInOrder)
{
    okl_srv::LineQueue q;
    push(q, "#A\r#B");
    EXPECT_TRUE(q.has_line());
    EXPECT_EQ(drain(q), (std::vector<std::string>{"#A\r"}));
    EXPECT_FALSE(q.has_line());
    push(q, "C\r\r");
    // The earlier "#B" is finished by "C\r", and the lone CR after it counts as a line of its own.
    EXPECT_EQ(drain(q), (std::vector<std::string>{"#BC\r", "\r"}));
    EXPECT_EQ(q.size(), 0u);
}

TEST(LineQueue, OverLongLineIsDroppedUpToItsCr)
{
    okl_srv::LineQueue q;
    size_t dropped = 0;
    push(q, "#OK\r" + std::string(okl_srv::LineQueue::kMaxLine + 10, 'x'), &dropped);
    EXPECT_GT(dropped, 0u);
    // The 4 bytes of "#OK\r" may remain, plus at most kMaxLine of the unfinished line.
    EXPECT_LE(q.size(), okl_srv::LineQueue::kMaxLine + 4);
    // "yyy\r" still belongs to the dropped line; its CR ends the skipping, so "#NEXT\r" is kept.
    push(q, "yyy\r#NEXT\r");
    EXPECT_EQ(drain(q), (std::vector<std::string>{"#OK\r", "#NEXT\r"}));
}
