// Notifications to every server: a route switched by a client of the library reaches all
// six servers (the network ones with the originator's pid and thread), once; the route
// segment and configuration.json follow; the command FIFO's lines reach every server.
#include "hub_sbx_support.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

using Fanout = SharedSystemTest;

TEST_F(Fanout, ARouteChangeReachesEveryServerOnce)
{
    const std::string net = prefix(getpid(), Session::tid()) + "#ext-echo-cmd vid,1>17";
    const std::string bare = "#ext-echo-cmd vid,1>17";
    const std::string before_doc = configuration_text();
    ASSERT_GE(session_->switch_video(1, 17), 0);
    const auto &f = fifo_names();
    for (size_t i = 0; i < f.size(); ++i)
        EXPECT_TRUE(wait_fake_line(f[i], i < 2 ? bare : net)) << f[i];
    EXPECT_EQ(1, xpt_input(17));
    EXPECT_NE(std::string::npos, segment("route_cfg.segment").find("{\"type\":\"v\",\"out\":17,\"in\":1 }"));
    EXPECT_EQ(1, hub_db_int("select up_pipe_id from tabconnect where type=0 and down_pipe_id=17;"));
    // configuration.json follows after a quiet second.
    ASSERT_TRUE(okltest::eventually([] { return cfg_route(configuration(), "v", 17) == 1; }, 10s));
    // The same route again changes nothing and sends nothing.
    ASSERT_GE(session_->switch_video(1, 17), 0);
    std::this_thread::sleep_for(2s);
    for (size_t i = 0; i < f.size(); ++i)
        EXPECT_EQ(1u, count_fake_line(f[i], i < 2 ? bare : net)) << f[i];
}

TEST_F(Fanout, ABurstOfChangesGivesOneQuietRebuild)
{
    // Any event arms a rebuild, also a switch that changed nothing (the previous test
    // ends with one): let a rebuild still due pass before the burst.
    for (int tries = 0; tries < 10; ++tries) {
        okltest::Log quiet;
        std::this_thread::sleep_for(2500ms);
        if (!quiet.contains("Refresh JSON File"))
            break;
    }
    okltest::Log log;
    // Whether every change came within the quiet second of the one before: a busy machine
    // may stretch a switch beyond it, and then a rebuild in between is right.
    bool close_together = true;
    auto last = std::chrono::steady_clock::now();
    for (int i = 0; i < 12; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(250ms);
        ASSERT_GE(session_->switch_video(static_cast<u32>(1 + i % 2), 18), 0);
        const auto now = std::chrono::steady_clock::now();
        if (i > 0 && now - last > 700ms)
            close_together = false;
        last = now;
    }
    okltest::Log after;
    // Changes every quarter second postpone the rebuild; it comes once they stop.
    if (close_together)
        EXPECT_FALSE(log.contains("Refresh JSON File"));
    EXPECT_FALSE(after.wait_for("Refresh JSON File", 10s).empty());
    EXPECT_EQ(2, cfg_route(configuration(), "v", 18));
}

struct FifoCase {
    std::string text;
    std::vector<std::string> lines;  // what a serial server reads
};

TEST_F(Fanout, CommandFifoLinesReachEveryServer)
{
    const std::string own = prefix(sys_->hub_pid());
    const FifoCase cases[] = {
        {"#EXT-ECHO-CMD EXT-CFGFILE,2\r\n", {"#EXT-ECHO-CMD EXT-CFGFILE,2"}},
        {"#A1\r#A2\r#A3\r", {"#A1", "#A2", "#A3"}},
        {"#" + std::string(299, 'L') + "\r#A4\r", {"#A4"}},
        {"#" + std::string(599, 'N'), {}},
        {"\r#A5\r", {"#A5"}},
    };
    const auto forwarded = [](const std::string &fifo) {
        std::vector<std::string> out;
        for (const std::string &l : fake_lines(root(), fifo))
            if (l.find("#ext-echo-cmd") == std::string::npos && l.find("EXT-WELCOME") == std::string::npos &&
                l.find("PART") == std::string::npos)
                out.push_back(l);
        return out;
    };
    size_t expected = 0;
    for (const FifoCase &c : cases) {
        ASSERT_TRUE(write_command_fifo(c.text));
        expected += c.lines.size();
        ASSERT_TRUE(okltest::eventually([&] { return forwarded(fifo_names()[0]).size() >= expected; }, 5s))
            << c.text.substr(0, 40);
        std::this_thread::sleep_for(1200ms);
    }
    std::vector<std::string> want;
    for (const FifoCase &c : cases)
        want.insert(want.end(), c.lines.begin(), c.lines.end());
    const auto &f = fifo_names();
    for (size_t i = 0; i < f.size(); ++i) {
        std::vector<std::string> got;
        for (const std::string &l : forwarded(f[i]))
            got.push_back(i < 2 ? l : (l.compare(0, own.size(), own) == 0 ? l.substr(own.size()) : "?" + l));
        EXPECT_EQ(want, got) << f[i];
    }
}

TEST_F(Fanout, AnUnfinishedLineWaitsForItsEnd)
{
    ASSERT_TRUE(write_command_fifo("#PART"));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(write_command_fifo("IAL\r"));
    EXPECT_TRUE(wait_fake_line(fifo_names()[0], "#PARTIAL", 5s));
}

}  // namespace
