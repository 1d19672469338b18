// What every whole-program test relies on: the sandbox's root, namespaces, tools and log.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "okl_root.h"
#include "okl_test_support.h"

using namespace okltest;

TEST(Sandbox, RootIsLaidOutAndMapped)
{
    OKL_REQUIRE_SANDBOX();
    ASSERT_FALSE(root().empty());
    EXPECT_LE(root().size(), 64u);
    EXPECT_EQ(okl_root_path("/tmp/db"), root() + "/tmp/db");
    for (const char *d : {"/dev", "/tmp/db", "/var/run", "/var/log", "/nandflash/config", "/nandflash/database",
                          "/nandflash/webserver/thttpd/www", "/usr/thttpd/bin"}) {
        // Zeroed, so that after a failed stat the directory check below fails too instead of
        // reading garbage.
        struct stat st {};
        EXPECT_EQ(stat(path(d).c_str(), &st), 0) << d;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << d;
    }
}

// As on the device, the folders that every boot recreates are in RAM: the state database and
// the sockets and pid files go through no disk.
TEST(Sandbox, TmpAndRunAreOnARamFileSystem)
{
    OKL_REQUIRE_SANDBOX();
    constexpr long kTmpfsMagic = 0x01021994;
    for (const char *d : {"/tmp", "/tmp/db", "/var/run"}) {
        // statfs follows symbolic links, so a folder that is a link into a RAM file system passes
        // as well.
        struct statfs fs {};
        ASSERT_EQ(0, statfs(path(d).c_str(), &fs)) << d;
        EXPECT_EQ(kTmpfsMagic, static_cast<long>(fs.f_type)) << d;
    }
    // The same paths stay writable through the root.
    const std::string probe = path("/tmp/ram_probe");
    // The temporary stream closes at the end of the statement, so the file is complete before stat
    // looks for it.
    std::ofstream(probe) << "x";
    struct stat st {};
    EXPECT_EQ(0, stat(probe.c_str(), &st));
    unlink(probe.c_str());
}

TEST(Sandbox, PidsAreSmallAndTheNetworkIsPrivate)
{
    OKL_REQUIRE_SANDBOX();
    // A new pid namespace numbers its processes from 1, so a low pid shows that the test does not
    // run among the host's.
    EXPECT_LT(getpid(), 1000);
    // Port 5000 is free in a private namespace whatever the host runs.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    int one = 1;
    // Allows the bind despite old connections in TIME_WAIT; it would not hide another socket
    // listening on the port, so the check keeps its meaning.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5000);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    EXPECT_EQ(listen(s, 1), 0);
    close(s);
}

TEST(Sandbox, StandInsComeFirstOnThePath)
{
    OKL_REQUIRE_SANDBOX();
    std::string out;
    // The exit status is that of the last lookup, hwclock; a missing okl_ifcfg shows only in the
    // output check below.
    ASSERT_EQ(run({"sh", "-c", "command -v okl_ifcfg; command -v hwclock"}, &out), 0);
    EXPECT_NE(out.find(source_dir() + "/platform/bin/okl_ifcfg"), std::string::npos) << out;
    EXPECT_NE(out.find(source_dir() + "/platform/bin/hwclock"), std::string::npos) << out;
}

TEST(Sandbox, ProgramLogLinesReachTheLog)
{
    OKL_REQUIRE_SANDBOX();
    Log log;
    // With a single argument the probe exits with 0; a second one would make it return 3.
    Program p({build_dir() + "/tests/okl_logprobe", "hello from the probe"});
    ASSERT_GT(p.pid(), 0);
    int st = p.wait(std::chrono::seconds(10));
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    std::string line = log.wait_for("hello from the probe");
    EXPECT_NE(line.find("okl_logprobe"), std::string::npos) << line;
    // The probe logs __func__ from main directly before its argument, hence no space after the
    // bracket.
    EXPECT_NE(line.find("func=[main]hello from the probe"), std::string::npos) << line;
}

TEST(Sandbox, RunReportsExitStatusAndOutput)
{
    OKL_REQUIRE_SANDBOX();
    std::string out;
    EXPECT_EQ(run({"sh", "-c", "printf abc; exit 7"}, &out), 7);
    // printf adds no newline, so the output must match exactly.
    EXPECT_EQ(out, "abc");
    // A program that cannot be started gives -1, which no exit status (0 to 255) can be mistaken
    // for.
    EXPECT_EQ(run({"/nonexistent/program"}, &out), -1);
}
