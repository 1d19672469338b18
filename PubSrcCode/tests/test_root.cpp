/*
 * Checks how paths and shared memory names are mapped under the directory given by OKL_ROOT.
 * Absolute paths get the root put in front, while relative, empty and already mapped ones stay as
 * they are. The root is process-wide state, so each test that changes the variable itself calls
 * okl_root_reload before it checks a mapping, and TempRoot puts a root in force for the others.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_root.h"
#include "temp_root.h"

using okltest::TempRoot;

TEST(Root, UnsetMapsNothing)
{
    const char *old = getenv("OKL_ROOT");
    // Copied because changing the environment may invalidate the pointer from getenv; afterwards
    // old serves only as a flag that the variable was set.
    std::string saved = old ? old : "";
    unsetenv("OKL_ROOT");
    okl_root_reload();
    EXPECT_EQ(okl_root_path("/dev/sppchar"), "/dev/sppchar");
    EXPECT_EQ(okl_root_instance("/.okl_xbar_shm.mm"), "/.okl_xbar_shm.mm");
    if (old)
        setenv("OKL_ROOT", saved.c_str(), 1);
    okl_root_reload();
}

TEST(Root, AbsolutePathsGetTheRootRelativeOnesDoNot)
{
    TempRoot r;
    EXPECT_EQ(okl_root_path("/dev/sppchar"), r.dir() + "/dev/sppchar");
    EXPECT_EQ(okl_root_path("relative/file"), "relative/file");
    EXPECT_EQ(okl_root_path(""), "");
}

TEST(Root, TrailingSlashesOfTheRootAreDropped)
{
    TempRoot r;
    // Without the trimming, the result would contain "///tmp/x" after the directory.
    setenv("OKL_ROOT", (r.dir() + "//").c_str(), 1);
    okl_root_reload();
    EXPECT_EQ(okl_root_path("/tmp/x"), r.dir() + "/tmp/x");
}

TEST(Root, BufferFormHoldsA64CharacterRootAndRefusesWhatDoesNotFit)
{
    std::string root = "/" + std::string(63, 'r');
    setenv("OKL_ROOT", root.c_str(), 1);
    okl_root_reload();
    char buf[OKL_PATH_MAX];
    const char *dev = "/nandflash/config/okl_dll.power.infor";
    // The return value is the length without the terminator: 64 characters of root plus 37 of path
    // give 101.
    ASSERT_EQ(okl_root_path_buf(dev, buf, sizeof(buf)), static_cast<int>(root.size() + strlen(dev)));
    EXPECT_EQ(std::string(buf), root + dev);
    char small[16];
    // The 101 characters cannot fit in 16 bytes. The call reports -1 and leaves an empty string,
    // not a cut-off path that could name another file.
    EXPECT_EQ(okl_root_path_buf(dev, small, sizeof(small)), -1);
    EXPECT_EQ(small[0], '\0');
    unsetenv("OKL_ROOT");
    okl_root_reload();
}

TEST(Root, InstanceNamesDifferBetweenRoots)
{
    setenv("OKL_ROOT", "/tmp/a", 1);
    okl_root_reload();
    std::string a = okl_root_instance("/.okl_xbar_shm.mm");
    setenv("OKL_ROOT", "/tmp/b", 1);
    okl_root_reload();
    std::string b = okl_root_instance("/.okl_xbar_shm.mm");
    unsetenv("OKL_ROOT");
    okl_root_reload();
    EXPECT_NE(a, b);
    // Under a root, the instance name is the plain name followed by a dot and a suffix that
    // depends on the root.
    EXPECT_EQ(a.rfind("/.okl_xbar_shm.mm.", 0), 0u);
    EXPECT_EQ(a.find('/', 1), std::string::npos);  // still a valid shm name
}

TEST(Root, APathAlreadyUnderTheRootIsNotMappedTwice)
{
    TempRoot r;
    EXPECT_EQ(okl_root_path(r.dir() + "/tmp/db/x.db"), r.dir() + "/tmp/db/x.db");
    // The root itself, with nothing after it, also counts as already mapped.
    EXPECT_EQ(okl_root_path(r.dir()), r.dir());
    // A sibling whose name merely starts with the root's is still mapped.
    EXPECT_EQ(okl_root_path(r.dir() + "x/y"), r.dir() + r.dir() + "x/y");
}
