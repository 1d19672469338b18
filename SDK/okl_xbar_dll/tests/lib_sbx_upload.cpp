// The device's one upload, held across processes: of two claims at once only one wins; it
// passes from the uploading session to its installer; it is given back only by what holds
// it (or by the watcher for an installer), and lapses as its stage says when its holder is
// killed; the device reads busy in the stages that make it so; a reboot request is kept
// back while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "okl_test_support.h"
#include "xbar_agent.h"

namespace {

using xbartest::Agent;
using xbartest::open_agent;
using namespace std::chrono_literals;

int num(std::istringstream &in)
{
    long long v = 0;
    in >> v;
    return static_cast<int>(v);
}

static xbartest::AgentCommand cmd_claim("uclaim", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const int session = num(in), timeout = num(in);
    return std::to_string(okl_xbar_upload_claim(h, static_cast<u32>(session), static_cast<u32>(timeout)));
});
static xbartest::AgentCommand cmd_stage("ustage", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const int session = num(in), stage = num(in);
    return std::to_string(okl_xbar_upload_stage(h, static_cast<u32>(session), static_cast<EM_OKL_XBAR_UPLOAD_STAGE>(stage)));
});
static xbartest::AgentCommand cmd_release("urelease", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const int session = num(in), transfer_only = num(in);
    return std::to_string(okl_xbar_upload_release(h, static_cast<u32>(session), transfer_only));
});
static xbartest::AgentCommand cmd_handover("uhandover", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_upload_handover(h, num(in)));
});
static xbartest::AgentCommand cmd_failed("ufailed", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_upload_start_failed(h, num(in)));
});
static xbartest::AgentCommand cmd_adopt("uadopt", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    return std::to_string(okl_xbar_upload_adopt(h));
});
static xbartest::AgentCommand cmd_end("uend", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_upload_end(h, static_cast<u32>(num(in))));
});
static xbartest::AgentCommand cmd_watch("uwatch", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_upload_watch(h, num(in)));
});
static xbartest::AgentCommand cmd_get("uget", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    OBJ_OKL_XBAR_UPLOAD u{};
    const int stage = okl_xbar_upload_get(h, &u);
    return std::to_string(stage) + " " + std::to_string(u.pid) + " " + std::to_string(u.session);
});
static xbartest::AgentCommand cmd_hold_reboot("uholdreboot", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_upload_hold_reboot(h, static_cast<u32>(num(in))));
});
static xbartest::AgentCommand cmd_take_reboot("utakereboot", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    return std::to_string(okl_xbar_upload_take_reboot(h));
});

// "urace FILE ROUNDS SESSION": claims and gives back the upload ROUNDS times; while it
// holds it, the shared counter in FILE shows how many hold it at once.
static xbartest::AgentCommand cmd_race("urace", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string file;
    in >> file;
    const int rounds = num(in), session = num(in);
    const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ftruncate(fd, sizeof(std::atomic<int>)) != 0)
        return std::string("nofile");
    void *p = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED)
        return std::string("nofile");
    auto *inside = static_cast<std::atomic<int> *>(p);
    int wins = 0, violations = 0;
    for (int i = 0; i < rounds; ++i) {
        if (okl_xbar_upload_claim(h, static_cast<u32>(session), 0) != 0)
            continue;
        ++wins;
        if (inside->fetch_add(1) != 0)
            ++violations;
        std::this_thread::sleep_for(50us);
        inside->fetch_sub(1);
        okl_xbar_upload_release(h, static_cast<u32>(session), 0);
    }
    munmap(p, sizeof(std::atomic<int>));
    return "wins " + std::to_string(wins) + " violations " + std::to_string(violations);
});

constexpr int kTransfer = em_okl_xbar_upload_transfer;
constexpr int kStarting = em_okl_xbar_upload_starting;
constexpr int kInstall = em_okl_xbar_upload_install;
constexpr int kApply = em_okl_xbar_upload_apply;
constexpr int kFailed = em_okl_xbar_upload_failed;

std::string stage_of(Agent &a) { return a.ask("uget").substr(0, 1); }
std::string low16(pid_t pid) { return std::to_string(static_cast<u32>(pid) & 0xFFFFu); }

class Upload : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        core_ = open_agent("okl_hwsrv");
        ASSERT_TRUE(core_);
        ASSERT_EQ("0", core_->ask("setstat 1"));
    }
    std::unique_ptr<Agent> core_;
};

// Two servers whose clients send an upload command at the same moment, over and over:
// never do both hold it.
TEST_F(Upload, TwoClaimsAtOnceNeverBothWin)
{
    const auto a = open_agent("okl_streamd");
    const auto b = open_agent("okl_dgramd");
    ASSERT_TRUE(a && b);
    const std::string counter = okltest::path("/tmp/upload_inside");
    unlink(counter.c_str());
    a->send("urace " + counter + " 3000 1");
    b->send("urace " + counter + " 3000 1");
    const std::string ra = a->read_line(120s), rb = b->read_line(120s);
    EXPECT_NE(std::string::npos, ra.find("violations 0")) << ra;
    EXPECT_NE(std::string::npos, rb.find("violations 0")) << rb;
    EXPECT_EQ("0", stage_of(*a));
}

// Held in any stage, the upload refuses every other claim; only its holder gives it back,
// and the device reads busy in the stages that make it so.
TEST_F(Upload, OnlyItsHolderGivesItBack)
{
    const auto a = open_agent("okl_streamd");
    const auto b = open_agent("okl_dgramd");
    ASSERT_TRUE(a && b);
    ASSERT_EQ("0", a->ask("uclaim 7 0"));
    EXPECT_EQ("2", b->ask("getstat")) << "busy during the transfer";
    EXPECT_EQ("1", b->ask("uclaim 9 0"));
    EXPECT_EQ("1", b->ask("urelease 7 0")) << "another process";
    EXPECT_EQ("1", a->ask("urelease 8 0")) << "another session";
    EXPECT_EQ("0", b->ask("setstat 1")) << "stored, but the upload keeps the device busy";
    EXPECT_EQ("2", b->ask("getstat"));
    struct Step {
        int stage;
        const char *devstat;
    };
    for (const Step s : {Step{kApply, "1"}, Step{kStarting, "2"}}) {
        SCOPED_TRACE(s.stage);
        ASSERT_EQ("0", a->ask("ustage 7 " + std::to_string(s.stage)));
        EXPECT_EQ(s.devstat, b->ask("getstat"));
        EXPECT_EQ("1", b->ask("uclaim 9 0"));
        EXPECT_EQ("1", a->ask("urelease 7 1")) << "the end of a transfer only";
    }
    EXPECT_EQ("0", a->ask("urelease 7 0"));
    EXPECT_EQ("1", b->ask("getstat"));
    EXPECT_EQ("0", b->ask("uclaim 9 0"));
    EXPECT_EQ("0", b->ask("urelease 9 0"));
}

// A session's hold lapses with its process, and a transfer also at its deadline (never
// before it).
TEST_F(Upload, SessionsHoldLapsesWithItsProcessOrItsDeadline)
{
    for (const int stage : {kTransfer, kStarting, kApply}) {
        SCOPED_TRACE(stage);
        auto a = open_agent("okl_streamd");
        ASSERT_TRUE(a);
        ASSERT_EQ("0", a->ask("uclaim 3 0"));
        if (stage != kTransfer) {
            ASSERT_EQ("0", a->ask("ustage 3 " + std::to_string(stage)));
        }
        EXPECT_EQ(std::to_string(stage), stage_of(*core_));
        a->kill(SIGKILL);
        EXPECT_EQ("0", stage_of(*core_));
        EXPECT_EQ("1", core_->ask("getstat"));
    }
    const auto a = open_agent("okl_streamd");
    ASSERT_TRUE(a);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ("0", a->ask("uclaim 3 600"));
    ASSERT_TRUE(okltest::eventually([&] { return stage_of(*core_) == "0"; }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 600ms);
}

// The installer an upload is handed to holds it as long as it runs, and after its end until
// the watcher has told its end; without a live watcher it lapses when the installer goes.
TEST_F(Upload, InstallersUploadEndsByTheWatcher)
{
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "no watcher");
        const auto server = open_agent("okl_streamd");
        auto tool = open_agent("okl_ferry");
        auto watcher = open_agent("okl_hub");
        ASSERT_TRUE(server && tool && watcher);
        if (watched) {
            ASSERT_EQ("0", watcher->ask("uwatch 1"));
        }
        ASSERT_EQ("0", server->ask("uclaim 4 0"));
        EXPECT_EQ("1", server->ask("uhandover " + std::to_string(tool->pid()))) << "not yet starting";
        ASSERT_EQ("0", server->ask("ustage 4 " + std::to_string(kStarting)));
        const pid_t tool_pid = tool->pid();
        ASSERT_EQ("0", server->ask("uhandover " + std::to_string(tool_pid)));
        EXPECT_EQ(std::to_string(kInstall) + " " + std::to_string(tool_pid) + " 0", core_->ask("uget"));
        EXPECT_EQ("0", tool->ask("uadopt")) << "its own";
        EXPECT_EQ("1", server->ask("urelease 4 0")) << "no longer the session's";
        EXPECT_EQ("2", core_->ask("getstat"));
        EXPECT_EQ("1", watcher->ask("uend " + low16(tool_pid + 1))) << "another installer";
        tool->kill(SIGKILL);
        if (watched) {
            EXPECT_EQ(std::to_string(kInstall), stage_of(*core_)) << "until the watcher has told its end";
            EXPECT_EQ("0", watcher->ask("uend " + low16(tool_pid)));
        }
        EXPECT_EQ("0", stage_of(*core_));
        EXPECT_EQ("1", core_->ask("getstat"));
    }
}

// A starter whose installer did not start leaves a failed upload for the watcher to end
// (once the clients know), or for nobody when no watcher lives.
TEST_F(Upload, FailedStartWaitsForTheWatcher)
{
    const auto server = open_agent("okl_streamd");
    auto watcher = open_agent("okl_hub");
    ASSERT_TRUE(server && watcher);
    ASSERT_EQ("0", watcher->ask("uwatch 1"));
    auto start_fails = [&] {
        ASSERT_EQ("0", server->ask("uclaim 5 0"));
        ASSERT_EQ("0", server->ask("ustage 5 " + std::to_string(kStarting)));
        ASSERT_EQ("0", server->ask("ufailed 0"));
    };
    ASSERT_NO_FATAL_FAILURE(start_fails());
    EXPECT_EQ(std::to_string(kFailed), stage_of(*core_));
    EXPECT_EQ("1", core_->ask("getstat")) << "a failed start leaves the device normal";
    EXPECT_EQ("1", core_->ask("uclaim 1 0")) << "but takes no other upload yet";
    EXPECT_EQ("0", watcher->ask("uend " + low16(server->pid())));
    EXPECT_EQ("0", stage_of(*core_));
    // No watcher: it is over at once.
    ASSERT_NO_FATAL_FAILURE(start_fails());
    watcher->kill(SIGKILL);
    EXPECT_EQ("0", stage_of(*core_));
}

// An installer started by hand takes the upload for itself unless another holds it.
TEST_F(Upload, InstallerByHandTakesItOrIsRefused)
{
    const auto server = open_agent("okl_streamd");
    auto tool = open_agent("okl_ferry");
    ASSERT_TRUE(server && tool);
    ASSERT_EQ("0", server->ask("uclaim 6 0"));
    EXPECT_EQ("1", tool->ask("uadopt"));
    ASSERT_EQ("0", server->ask("urelease 6 0"));
    EXPECT_EQ("0", tool->ask("uadopt"));
    EXPECT_EQ(std::to_string(kInstall) + " " + std::to_string(tool->pid()) + " 0", core_->ask("uget"));
    EXPECT_EQ("1", server->ask("uclaim 6 0"));
    tool->kill(SIGKILL);
    EXPECT_EQ("0", server->ask("uclaim 6 0"));
}

// A reboot request is kept back while an upload is in progress (a factory reset wins over
// a reset), taken once.
TEST_F(Upload, RebootRequestIsKeptBackWhileAnUploadRuns)
{
    const auto server = open_agent("okl_streamd");
    ASSERT_TRUE(server);
    EXPECT_EQ("0", core_->ask("uholdreboot 1")) << "no upload";
    EXPECT_EQ("0", core_->ask("utakereboot"));
    ASSERT_EQ("0", server->ask("uclaim 2 0"));
    ASSERT_EQ("0", server->ask("ustage 2 " + std::to_string(kApply)));
    EXPECT_EQ("1", core_->ask("uholdreboot 2"));
    EXPECT_EQ("1", core_->ask("uholdreboot 1"));
    EXPECT_EQ("0", core_->ask("uholdreboot 3")) << "not a reset";
    EXPECT_EQ("2", core_->ask("utakereboot"));
    EXPECT_EQ("0", core_->ask("utakereboot"));
    EXPECT_EQ("0", server->ask("urelease 2 0"));
}

}  // namespace
