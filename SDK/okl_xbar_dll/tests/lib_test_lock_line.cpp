// The waiting line of the hardware lock while its ticket counter passes 2^31 and wraps at
// 2^32: processes take and release the lock round after round across the boundary, one of
// them is killed while it waits in the line, and the others go on, never two inside at once.
// Also built as a 32-bit program, where a long is no wider than a ticket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "okl_root.h"
#include "okl_xbar_devstat.h"
#include "okl_xbar_util.h"
#include "patience.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWorkers = 4;
constexpr int kRounds = 150;

// A root of the test's own: the device-state object's name follows the root, so the line
// is not the one of any running system.
class ScratchRoot {
public:
    ScratchRoot()
    {
        char tmpl[] = "/tmp/okl-line.XXXXXX";
        if (mkdtemp(tmpl) != nullptr)
            dir_ = tmpl;
        std::filesystem::create_directories(dir_ + "/dev");
        if (const char *old = getenv("OKL_ROOT"))
            saved_ = old;
        had_saved_ = getenv("OKL_ROOT") != nullptr;
        setenv("OKL_ROOT", dir_.c_str(), 1);
        okl_root_reload();
    }
    ~ScratchRoot()
    {
        if (had_saved_)
            setenv("OKL_ROOT", saved_.c_str(), 1);
        else
            unsetenv("OKL_ROOT");
        okl_root_reload();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchRoot(const ScratchRoot &) = delete;
    ScratchRoot &operator=(const ScratchRoot &) = delete;
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    std::string saved_;
    bool had_saved_ = false;
};

// What a process's session holds for the hardware lock, as the library's open builds it:
// descriptors of its own for the two locked devices (a file lock belongs to the open
// description, so a child must not use its parent's), the device-state object with the
// ticket counter, and the recursive mutex.
class LockSession {
public:
    LockSession(const std::string &root, bool core) : core_(core)
    {
        OBJ_OKL_XBAR_HANDLE &h = s_.handle;
        h.priv = &s_;
        h.shm_fd = -1;
        h.sppfd = open((root + "/dev/sppchar").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        h.comfd = open((root + "/dev/ttyPSC4").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&h.thread_mutex_lock, &attr);
        pthread_mutexattr_destroy(&attr);
        ok_ = h.sppfd >= 0 && h.comfd >= 0 && okl_xbar_devstat_attach(&h, core) == 0;
    }
    ~LockSession()
    {
        OBJ_OKL_XBAR_HANDLE &h = s_.handle;
        okl_xbar_devstat_detach(&h, core_);
        for (int fd : {h.sppfd, h.comfd})
            if (fd >= 0)
                close(fd);
        pthread_mutex_destroy(&h.thread_mutex_lock);
    }
    LockSession(const LockSession &) = delete;
    LockSession &operator=(const LockSession &) = delete;

    explicit operator bool() const { return ok_; }
    OBJ_OKL_XBAR_HANDLE *handle() { return &s_.handle; }
    u32 counter() { return __atomic_load_n(okl_xbar_devstat_ticket(handle()), __ATOMIC_SEQ_CST); }
    void set_counter(u32 v) { __atomic_store_n(okl_xbar_devstat_ticket(handle()), v, __ATOMIC_SEQ_CST); }

private:
    okl_xbar::Session s_;
    bool core_;
    bool ok_ = false;
};

// What the processes of a run count together, in memory they share.
struct Tally {
    std::atomic<int> inside;
    std::atomic<int> overlaps;
    std::atomic<int> takes;
};
static_assert(std::atomic<int>::is_always_lock_free, "the tally is shared between processes");

// A child that ends with its parent, so that a run cut short leaves nothing waiting.
pid_t fork_child()
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(9);
    }
    return pid;
}

// Takes and releases the lock `rounds` times; exit status 0 when every take succeeded.
[[noreturn]] void take_rounds(const std::string &root, Tally *tally, int rounds)
{
    int rc = 0;
    {
        LockSession s(root, false);
        if (!s)
            _exit(2);
        for (int i = 0; i < rounds && rc == 0; ++i) {
            if (okl_xbar_lock(s.handle(), 0) != 0) {
                rc = 3;
                break;
            }
            if (tally->inside.fetch_add(1) != 0)
                tally->overlaps.fetch_add(1);
            sched_yield();
            tally->inside.fetch_sub(1);
            tally->takes.fetch_add(1);
            if (okl_xbar_unlock(s.handle()) != 0)
                rc = 4;
        }
    }
    _exit(rc);
}

// The children still running after the wait are killed; their pids go.
void reap(std::vector<pid_t> &pids, std::vector<int> &statuses, bool kill_rest)
{
    for (size_t i = 0; i < pids.size();) {
        int st = 0;
        if (kill_rest)
            kill(pids[i], SIGKILL);
        const pid_t r = waitpid(pids[i], &st, kill_rest ? 0 : WNOHANG);
        if (r == pids[i]) {
            statuses.push_back(st);
            pids.erase(pids.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

struct Boundary {
    const char *name;
    u32 first;  // the ticket the first take draws
};

class LockLine : public ::testing::TestWithParam<Boundary> {};

TEST_P(LockLine, GoesOnAcrossTheBoundaryAndPastAKilledWaiter)
{
    const Boundary b = GetParam();
    ScratchRoot root;
    ASSERT_FALSE(root.dir().empty());
    LockSession core(root.dir(), true);
    ASSERT_TRUE(core);
    core.set_counter(b.first);

    void *mem = mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, mem);
    Tally *tally = new (mem) Tally{};

    // While this process holds the lock, every other draws one ticket and waits: the one
    // started last is killed there, in the middle of the line.
    ASSERT_EQ(0, okl_xbar_lock(core.handle(), 0));
    std::vector<pid_t> workers;
    for (int i = 0; i < kWorkers; ++i) {
        const pid_t pid = fork_child();
        if (pid == 0)
            take_rounds(root.dir(), tally, kRounds);
        ASSERT_GT(pid, 0);
        workers.push_back(pid);
    }
    const pid_t victim = fork_child();
    if (victim == 0)
        take_rounds(root.dir(), tally, 1);
    ASSERT_GT(victim, 0);
    const u32 all_drawn = b.first + 1u + kWorkers + 1u;
    const bool drawn = okltest::eventually([&] { return core.counter() == all_drawn; }, 30s);
    kill(victim, SIGKILL);
    int vst = 0;
    waitpid(victim, &vst, 0);
    EXPECT_TRUE(drawn) << "tickets drawn: " << core.counter() - b.first;
    EXPECT_TRUE(WIFSIGNALED(vst)) << "the killed waiter had got the lock";
    EXPECT_EQ(0, okl_xbar_unlock(core.handle()));

    std::vector<int> statuses;
    const bool ended = okltest::eventually(
        [&] {
            reap(workers, statuses, false);
            return workers.empty();
        },
        30s);
    const int stuck = static_cast<int>(workers.size());
    reap(workers, statuses, true);
    EXPECT_TRUE(ended) << stuck << " processes stopped in the line at ticket 0x" << std::hex << core.counter()
                       << std::dec << " after " << tally->takes.load() << " takes";
    EXPECT_EQ(0, tally->overlaps.load()) << "two processes held the lock at once";
    if (ended) {
        for (int st : statuses)
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
        EXPECT_EQ(kWorkers * kRounds, tally->takes.load());
        // Every take drew its ticket: the counter went through the boundary.
        EXPECT_EQ(static_cast<u32>(b.first + 2u + kWorkers * kRounds), core.counter());
        // The line still serves a take after the run, on the far side of the boundary.
        EXPECT_EQ(0, okl_xbar_lock(core.handle(), 0));
        EXPECT_EQ(0, okl_xbar_unlock(core.handle()));
    }
    tally->~Tally();
    munmap(mem, sizeof(Tally));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, LockLine,
                         ::testing::Values(Boundary{"Below2To31", 0x80000000u - 3u},
                                           Boundary{"Below2To32", 0xFFFFFFFFu - 2u}),
                         [](const ::testing::TestParamInfo<Boundary> &i) { return std::string(i.param.name); });

}  // namespace
