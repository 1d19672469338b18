// The server's version record does not hold up start-up: with a version tool that does not
// end until the test lets it, the main loop still starts and powers the cards.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "hwsrv_sbx_support.h"

using namespace hwsrvtest;

TEST(VersionRecord, StartUpGoesOnWhileTheToolRuns)
{
    HWSRV_REQUIRE_CHASSIS();
    const std::string dir = okltest::path("/tmp/slow_tools");
    const std::string go = okltest::path("/tmp/slow_tools.go");
    mkdir(dir.c_str(), 0755);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    {
        // Waits for the test's word (60 s at most), then hands over to the real tool.
        std::ofstream tool(dir + "/okl_version");
        tool << "#!/bin/bash\n"
             << "for i in $(seq 600); do [ -e '" << go << "' ] && break; sleep 0.1; done\n"
             << "PATH='" << path << "' exec okl_version \"$@\"\n";
    }
    chmod((dir + "/okl_version").c_str(), 0755);
    setenv("PATH", (dir + ":" + path).c_str(), 1);

    Log log;
    Log seen;  // what the server logged, for the messages
    auto server = start_server();
    const bool looping = !log.wait_for("START MAIN LOOP = ", 30s).empty();
    const bool powering = looping && !log.wait_for("workstatus change to 1", 30s).empty();
    std::ofstream(go).put('\n');  // the tool may end now
    setenv("PATH", path.c_str(), 1);
    const std::vector<std::string> lines = seen.lines();
    const std::string last = lines.empty() ? "(nothing)" : lines.back();
    EXPECT_TRUE(looping) << "the main loop waited for the version tool to end; last log line: " << last;
    EXPECT_TRUE(powering) << "no card was brought up while the version tool ran; last log line: " << last;

    EXPECT_TRUE(okltest::eventually(
        [] { return okltest::read_file(okltest::path("/etc/okl/version/okl_hwsrv")) == "1.0.4\n"; }, 30s))
        << "the version was not recorded";
    EXPECT_EQ(0, server->stop(SIGTERM, 10s));
}
