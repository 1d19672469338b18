// A sandbox killed outright leaves its RAM folders behind; the next start removes them
// without touching the folders of a root that still links to its own.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "okl_test_support.h"

using namespace okltest;
namespace fs = std::filesystem;

namespace {

std::string make_temp_dir(const std::string &pattern)
{
    // mkdtemp writes the generated name over the trailing X's, so it needs a writable copy; an
    // empty result means it failed.
    std::string t = pattern;
    return mkdtemp(t.data()) ? t : std::string();
}

bool exists(const std::string &p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

} // namespace

// Sets up three RAM folders that differ only in their owner mark, starts a sandbox once and checks
// which of them survive.
TEST(SandboxRam, PairsOfGoneRootsAreRemovedAtTheNextStart)
{
    if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no writable /dev/shm";
    const std::string gone = make_temp_dir("/dev/shm/okl-ram.sweepXXXXXX");
    const std::string live = make_temp_dir("/dev/shm/okl-ram.sweepXXXXXX");
    const std::string unmarked = make_temp_dir("/dev/shm/okl-ram.sweepXXXXXX");
    const std::string live_root = make_temp_dir("/tmp/okl-sweep.XXXXXX");
    ASSERT_FALSE(gone.empty() || live.empty() || unmarked.empty() || live_root.empty());
    fs::create_directories(gone + "/tmp");
    fs::create_directories(live + "/tmp");
    // The recorded root is a path that was not created, so this folder's owner counts as gone.
    std::ofstream(gone + "/root") << live_root << "-removed\n";
    // A live pair is tied both ways: the root's /tmp links into the folder, and the folder's root
    // file names that root.
    fs::create_symlink(live + "/tmp", live_root + "/tmp");
    std::ofstream(live + "/root") << live_root << "\n";

    std::string out;
    // The command itself does nothing; the sandbox's start is what triggers the sweep.
    const int rc = run({source_dir() + "/platform/okl_sandbox", "--build", OKL_TEST_BUILD_DIR, "--no-sim", "--",
                        "true"},
                       &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_FALSE(exists(gone)) << "the pair of a removed root is still there";
    EXPECT_TRUE(exists(live + "/tmp")) << "the pair of a root that links to it was removed";
    EXPECT_TRUE(exists(unmarked)) << "a pair still being made (no owner yet) was removed";

    fs::remove_all(live);
    fs::remove_all(unmarked);
    fs::remove_all(live_root);
    // Normally gone by now; remove_all accepts a missing path, so this only matters after a failed
    // check.
    fs::remove_all(gone);
}
