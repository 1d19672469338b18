// The line writer: framing, prefixes and which children get a line.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_nlv_daemons.h"

namespace {

// ---- line writer ------------------------------------------------------------------------

class LineWriter : public ::testing::Test {
protected:
    // Every daemon row gets a pipe in place of its child's stdin, so what the line writer sends
    // can be read back. The process table is global, so each row is first kept whole in saved_.
    // O_NONBLOCK makes reading an empty pipe return at once; a blocking read would hang the tests
    // that expect no line.
    void SetUp() override
    {
        for (int i = 0; i < OKL_NLV_DAEMONS_NUMBER; ++i) {
            int fds[2];
            ASSERT_EQ(0, pipe2(fds, O_NONBLOCK | O_CLOEXEC));
            read_[i] = fds[0];
            OBJ_OKL_NLV_DAEMONS_PROCESS &p = m_okl_nlv_daemons_process_list[i];
            saved_[i] = p;
            p.stdinfd = fds[1];
            // A row gets lines only with a non-zero id and the run state. The ids 100 to 105 also
            // serve as sender pids in the tests.
            p.id = 100 + i;
            p.stat = em_okl_nlv_proc_stat_run;
        }
    }
    // The write end is closed through the table before the saved row overwrites it. In the other
    // order the pipe would leak and the saved descriptor would be closed instead.
    void TearDown() override
    {
        for (int i = 0; i < OKL_NLV_DAEMONS_NUMBER; ++i) {
            close(m_okl_nlv_daemons_process_list[i].stdinfd);
            close(read_[i]);
            m_okl_nlv_daemons_process_list[i] = saved_[i];
        }
    }
    // Reading consumes the text, so a second call returns only what was sent since. An empty pipe
    // makes read return -1, which becomes an empty string.
    std::string got(int row)
    {
        char buf[4096];
        const ssize_t n = read(read_[row], buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    int read_[OKL_NLV_DAEMONS_NUMBER];
    OBJ_OKL_NLV_DAEMONS_PROCESS saved_[OKL_NLV_DAEMONS_NUMBER];
};

TEST_F(LineWriter, NetworkServersGetThePrefixSerialServersTheBareLine)
{
    // Rows 0 and 1 are the serial servers, rows 2 to 5 the network servers. The prefix is built
    // from the sender and the thread id: 812 and 1073 give $P812T1073.
    const u32 tid = 1073;
    okl_nlv_daemons_send_msg2son(812, "#ext-echo-cmd vid,3>5\r", 0, &tid);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ("#ext-echo-cmd vid,3>5\r", got(row)) << row;
    for (int row = 2; row < 6; ++row)
        EXPECT_EQ("$P812T1073#ext-echo-cmd vid,3>5\r", got(row)) << row;
}

TEST_F(LineWriter, TheOriginatingSerialServerIsSkipped)
{
    // Sender 100 is the id SetUp gave row 0, so that row is left out while row 1 (id 101) still
    // gets the line. A null thread id is written as T0.
    okl_nlv_daemons_send_msg2son(100, "#ext-echo-cmd signal,3,1\r", 0, nullptr);
    EXPECT_EQ("", got(0));
    EXPECT_EQ("#ext-echo-cmd signal,3,1\r", got(1));
    EXPECT_EQ("$P100T0#ext-echo-cmd signal,3,1\r", got(3));
}

struct Framing {
    const char *text;
    const char *serial;  // what a serial server receives
    const char *tail;
};

TEST_F(LineWriter, TextIsSplitAtCrAndCleaned)
{
    // Up to the CR long_line has 301 characters and max_line 255. The first is dropped whole, the
    // second passes unchanged.
    const std::string long_line = "#" + std::string(300, 'a') + "\r";
    const std::string max_line = "#" + std::string(254, 'b') + "\r";
    const Framing cases[] = {
        {"#a\r#b\r", "#a\r#b\r", ""},
        {"junk#a\r\n#b\r\n", "#a\r#b\r", ""},
        {"no hash\r#x\r", "#x\r", ""},
        {"#a\r#unfinished", "#a\r", "#unfinished"},
        {"#a\rjunk", "#a\r", ""},
    };
    for (const Framing &c : cases) {
        // The "?" must be gone after the call: the tail is overwritten even when nothing is left
        // over.
        std::string tail = "?";
        okl_nlv_daemons_send_msg2son(7, c.text, 0, nullptr, &tail);
        EXPECT_EQ(c.serial, got(0)) << c.text;
        EXPECT_EQ(c.tail, tail) << c.text;
        // Empties the other five pipes, so no case reads the lines of the one before.
        got(1), got(2), got(3), got(4), got(5);
    }
    // Network servers get each line with its own prefix, in one write each.
    okl_nlv_daemons_send_msg2son(7, "#a\r#b\r", 0, nullptr);
    EXPECT_EQ("$P7T0#a\r$P7T0#b\r", got(3));
    // Row 0 still holds both lines of the last call; they must go before its next check.
    got(0);
    okl_nlv_daemons_send_msg2son(7, (long_line + "#c\r").c_str(), 0, nullptr);
    EXPECT_EQ("#c\r", got(0));
    okl_nlv_daemons_send_msg2son(7, max_line.c_str(), 0, nullptr);
    EXPECT_EQ(max_line, got(0));
    // An over-long unfinished line stays bounded, and its end (which may hold a '#') is
    // dropped with it when its CR comes.
    std::string tail;
    // 401 characters without a CR are cut to OKL_NLV_LINE_MAX + 1. The caller puts this tail in
    // front of the next piece of text, as the following two calls do.
    okl_nlv_daemons_send_msg2son(7, ("#" + std::string(400, 'x')).c_str(), 0, nullptr, &tail);
    EXPECT_EQ(static_cast<size_t>(OKL_NLV_LINE_MAX + 1), tail.size());
    okl_nlv_daemons_send_msg2son(7, (tail + std::string(600, 'y')).c_str(), 0, nullptr, &tail);
    EXPECT_EQ(static_cast<size_t>(OKL_NLV_LINE_MAX + 1), tail.size());
    okl_nlv_daemons_send_msg2son(7, (tail + "y#cut\r#d\r").c_str(), 0, nullptr, &tail);
    EXPECT_EQ("#d\r", got(0));
    EXPECT_EQ("", tail);
}

TEST_F(LineWriter, StoppedAndParkedChildrenGetNothing)
{
    // Each of these rows fails one condition: row 2 has an id but is not in run, row 3 is in run
    // but has id 0. Row 4 shows that the line was really sent.
    m_okl_nlv_daemons_process_list[2].stat = em_okl_nlv_proc_stat_will_run;
    m_okl_nlv_daemons_process_list[3].id = 0;
    okl_nlv_daemons_send_msg2son(9, "#x\r", 0, nullptr);
    EXPECT_EQ("", got(2));
    EXPECT_EQ("", got(3));
    EXPECT_EQ("$P9T0#x\r", got(4));
}

}  // namespace
