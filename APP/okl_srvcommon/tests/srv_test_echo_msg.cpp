// The notification-line reader of the network servers' standard input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "okl_srv_echo_msg.h"

namespace {

// One completed notification line as the reader delivers it. msg runs from the '#' through the
// closing CR, so "$P1T2#A\r" gives {"#A\r", 1, 2}.
struct Line {
    std::string msg;
    unsigned pid, tid;
    bool operator==(const Line &o) const { return msg == o.msg && pid == o.pid && tid == o.tid; }
};

// Feeds the chunks as reads would deliver them; every completed line, in order.
std::vector<Line> parse(const std::vector<std::string> &chunks)
{
    // The one record lives across all chunks, which is what lets a line split between reads be
    // completed: "$P12" then "3T4#A\r" yields pid 123.
    OKL_STREAMD_MSG rec;
    okl_ansys_echo_msg_reset(&rec);
    std::vector<Line> out;
    for (const std::string &c : chunks) {
        const u8 *p = reinterpret_cast<const u8 *>(c.data());
        u32 off = 0;
        // A chunk may hold several lines, so the reader is called again at the first byte it has
        // not consumed.
        while (off < c.size()) {
            const EM_ECHO_MSG st = okl_ansys_echo_msg(&rec, p + off, static_cast<u32>(c.size()) - off);
            // Without progress here, off would stay put and the same bytes would be parsed again.
            EXPECT_GT(rec.used, 0u);
            off += rec.used;
            // No line completed means the chunk is used up; the record is left as it is, since it
            // may hold the start of a line. A bad line followed by a good one in the same chunk
            // must therefore be passed over within a single call.
            if (st != em_echo_msg_ok)
                break;
            // Built from the count, not as a C string, because a message may contain NUL bytes.
            out.push_back({std::string(rec.msg, rec.msg_cnt), rec.msgpid, rec.msgtid});
            okl_ansys_echo_msg_reset(&rec);
        }
    }
    return out;
}

}  // namespace

TEST(EchoMsg, Cases)
{
    // The limit counts the '#' and the CR: 1 + 254 + 1 = 256.
    const std::string long_msg = "#" + std::string(254, 'A') + "\r";  // 256 bytes: kept
    const std::string too_long = "#" + std::string(255, 'A') + "\r";  // 257: dropped
    struct Case {
        const char *what;
        std::vector<std::string> chunks;
        // Empty where the input must complete no line.
        std::vector<Line> lines;
    } cases[] = {
        {"one line", {"$P812T1073#ext-echo-cmd vid,1>2\r"}, {{"#ext-echo-cmd vid,1>2\r", 812, 1073}}},
        {"bytes before the head are skipped", {"xx\r\n$P1T2#A\r"}, {{"#A\r", 1, 2}}},
        {"two lines in one chunk", {"$P1T2#A\r$P3T4#B\r"}, {{"#A\r", 1, 2}, {"#B\r", 3, 4}}},
        {"split in the head", {"$P12", "3T4#A\r"}, {{"#A\r", 123, 4}}},
        {"split in the message", {"$P1T2#AB", "C\r"}, {{"#ABC\r", 1, 2}}},
        {"one byte a read", {"$", "P", "9", "T", "0", "#", "X", "\r"}, {{"#X\r", 9, 0}}},
        {"ten-digit ids", {"$P4294967295T4294967295#A\r"}, {{"#A\r", 4294967295u, 4294967295u}}},
        {"an id over 32 bits drops the line", {"$P4294967296T1#A\r$P1T1#B\r"}, {{"#B\r", 1, 1}}},
        {"no P", {"$X1T2#A\r$P1T1#B\r"}, {{"#B\r", 1, 1}}},
        {"no T", {"$P12#A\r$P1T1#B\r"}, {{"#B\r", 1, 1}}},
        {"no numbers", {"$PT#A\r$PaTb#A\r$P1T1#B\r"}, {{"#B\r", 1, 1}}},
        {"signs are not digits", {"$P-1T2#A\r$P+1T2#A\r$P 1T2#A\r"}, {}},
        {"junk after the ids", {"$P1T2x#A\r"}, {}},
        {"over-long head", {"$P" + std::string(40, '1') + "T1#A\r$P1T1#B\r"}, {{"#B\r", 1, 1}}},
        {"message of 256 bytes", {"$P1T2" + long_msg}, {{long_msg, 1, 2}}},
        {"message of 257 bytes", {"$P1T2" + too_long + "$P1T1#B\r"}, {{"#B\r", 1, 1}}},
        {"a '$' that overflows a head starts the next", {"$P" + std::string(29, '1') + "$P5T6#C\r"}, {{"#C\r", 5, 6}}},
        {"NUL and 8-bit bytes travel in the message", {std::string("$P1T2#A\0\xff\r", 10)},
         {{std::string("#A\0\xff\r", 5), 1, 2}}},
        {"LF is not an end", {"$P1T2#A\nB\r"}, {{"#A\nB\r", 1, 2}}},
        {"no CR yet", {"$P1T2#ABC"}, {}},
    };
    // The row's description is printed on failure, as the loop carries on through the remaining
    // rows.
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.chunks), c.lines) << c.what;
}

TEST(EchoMsg, StopsAtTheCompletedLine)
{
    OKL_STREAMD_MSG rec;
    okl_ansys_echo_msg_reset(&rec);
    const std::string s = "$P1T2#A\rtail";
    EXPECT_EQ(okl_ansys_echo_msg(&rec, reinterpret_cast<const u8 *>(s.data()), static_cast<u32>(s.size())),
              em_echo_msg_ok);
    // "$P1T2#A\r" is 8 bytes, so "tail" stays unconsumed for the caller's next call.
    EXPECT_EQ(rec.used, 8u);
    // The head is kept up to and including the '#', NUL-terminated.
    EXPECT_STREQ(rec.head, "$P1T2#");
    // A record left complete starts over on the next call.
    EXPECT_EQ(okl_ansys_echo_msg(&rec, reinterpret_cast<const u8 *>("x"), 1), em_echo_msg_nohead);
    // A null record is reported as no head.
    EXPECT_EQ(okl_ansys_echo_msg(nullptr, reinterpret_cast<const u8 *>("x"), 1), em_echo_msg_nohead);
}
