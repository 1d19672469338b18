// okl_renew in the sandbox: archives built with tar and bzip2, the script's trace in the
// log, every exit value, and hostile archives that must change nothing outside the work
// directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "okl_test_support.h"

namespace {

using okltest::path;

// Builds archives in a stage folder with the real tar, runs the built okl_renew on them and checks
// its exit status, its output and what it leaves on disk. SetUp lays out the stage and an empty
// work directory; a test then packs inner/ with inner(), packs chosen stage members with outer()
// and starts the program with renew(). inner() has to come before an outer() that names its
// archive, since outer() packs what the stage already holds. The program is given device paths,
// while the checks open the same places through path().
struct Outcome {
    int status;
    std::string out;  // standard output and error
};

// okl_renew with its standard error joined to the output.
Outcome renew(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
{
    // env applies the NAME=value items to the program alone, and exec lets the shell become
    // okl_renew, so the status is the program's own. With {"-v"} the shell's $0 is the okl_renew
    // path and "$@" is -v.
    std::vector<std::string> argv{"env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", okltest::build_dir() + "/bin/okl_renew"});
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome r;
    r.status = okltest::run(argv, &r.out);
    return r;
}

bool exists(const std::string &p)
{
    // lstat does not follow links, so a link counts as present even when its target is missing.
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

void sh(const std::string &script)
{
    // A failed ASSERT leaves only this helper: the test is marked failed but the caller goes on
    // with its next line.
    ASSERT_EQ(0, okltest::run({"/bin/sh", "-c", script})) << script;
}

// One ustar member (header and data padded to 512 bytes): tar itself always stores a
// folder with a trailing slash.
std::string ustar(const std::string &name, char type, const std::string &data)
{
    // Zero filling supplies the NULs that end the name and the unused fields. The name must fit
    // the 100 bytes before the mode field.
    std::string h(512, '\0');
    name.copy(&h[0], name.size());
    std::snprintf(&h[100], 8, "%07o", type == '5' ? 0755 : 0644);
    std::snprintf(&h[108], 8, "%07o", 0);
    std::snprintf(&h[116], 8, "%07o", 0);
    std::snprintf(&h[124], 12, "%011o", static_cast<unsigned>(data.size()));
    std::snprintf(&h[136], 12, "%011o", 0u);
    // The member's kind comes from this byte, not from the name, which is what lets a folder go
    // without its trailing slash.
    h[156] = type;
    // Six bytes take in the NUL after "ustar"; the version "00" that follows has none.
    std::memcpy(&h[257], "ustar", 6);
    std::memcpy(&h[263], "00", 2);
    // The checksum is summed with its own field read as eight spaces, so this has to come after
    // the other fields are set and before the loop.
    std::memset(&h[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    std::snprintf(&h[148], 8, "%06o", sum);
    h[155] = ' ';
    std::string body = data;
    // Rounds up to whole blocks: 0 bytes stay 0, 1 becomes 512 and 512 stays 512, so a folder is
    // its header alone.
    body.resize((data.size() + 511) / 512 * 512, '\0');
    return h + body;
}

// The program passes the work directory as $1, so the file "ran" shows both that the script was
// started and that it got the right argument.
const char kScript[] = "#!/bin/sh\necho hello-from-update\ntouch \"$1/ran\"\nexit 0\n";

// Folders carry the test's name, so tests do not see each other's files. The outer archive lies
// beside the work directory, not in it, or work_empty() could not hold.
class Renew : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        stage_ = path("/tmp/stage_" + name);
        work_dev_ = "/tmp/work_" + name;
        work_ = path(work_dev_);
        // Leftovers of an earlier run are removed first; an old "ran" or a.txt would falsify the
        // checks.
        sh("rm -rf '" + stage_ + "' '" + work_ + "' && mkdir -p '" + stage_ + "/inner' '" + work_ + "'");
        okltest::write_file(stage_ + "/inner/a.txt", "payload\n");
        okltest::write_file(stage_ + "/update.config", kScript);
        okltest::write_file(stage_ + "/readme.txt", "read me\n");
    }
    // The inner archive from the files under inner/.
    void inner(const std::string &name = "data.tar.bz2", const std::string &members = "a.txt")
    {
        // members stays unquoted so that the shell splits it into several names. The archive lands
        // in the stage itself, where outer() can name it without a folder.
        sh("cd '" + stage_ + "/inner' && tar -cjf '../" + name + "' " + members);
    }
    // The outer archive of the named members of the stage; its device path.
    std::string outer(const std::string &members, const std::string &opts = "")
    {
        const std::string dev = work_dev_ + ".tar";
        // opts and members are unquoted too, which lets a case slip in tar options such as -P or
        // "-C linked". A second call in the same test overwrites the first archive.
        sh("cd '" + stage_ + "' && tar -c " + opts + " -f '" + path(dev) + "' " + members);
        return dev;
    }
    // ls -A also shows dot files, so a hidden leftover counts as not empty.
    bool work_empty() { return okltest::run({"/bin/sh", "-c", "[ -z \"$(ls -A '" + work_ + "')\" ]"}) == 0; }

    std::string stage_, work_dev_, work_;
};

TEST_F(Renew, InstallsAndTracesTheScript)
{
    inner();
    const std::string archive = outer("update.config data.tar.bz2 readme.txt");
    okltest::Log log;
    const Outcome r = renew({"-d", work_dev_, archive});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(exists(work_ + "/ran"));
    EXPECT_EQ("payload\n", okltest::read_file(work_ + "/a.txt"));
    EXPECT_TRUE(exists(work_ + "/readme.txt"));
    struct stat st;
    ASSERT_EQ(0, stat((work_ + "/update.config").c_str(), &st));
    // 0755 is the mode make_executable sets just before the script is run.
    EXPECT_EQ(0755u, st.st_mode & 07777);
    // sh -x writes each command with a plus sign, and run_traced puts standard output in the same
    // file, so the command and its result are separate lines in the trace and in the log.
    EXPECT_NE(std::string::npos, okltest::read_file(path("/tmp/log")).find("+ echo hello-from-update"));
    EXPECT_FALSE(log.wait_for("okl_renew: + echo hello-from-update", std::chrono::seconds(5)).empty());
    EXPECT_FALSE(log.wait_for("okl_renew: hello-from-update", std::chrono::seconds(5)).empty());
}

TEST_F(Renew, DefaultWorkDirectoryIsTmp)
{
    inner();
    const std::string archive = outer("update.config data.tar.bz2");
    // SetUp clears only the test's own folders, so a marker left in /tmp would make this test pass
    // without the script having run.
    unlink(path("/tmp/ran").c_str());
    const Outcome r = renew({archive});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(exists(path("/tmp/ran")));
    EXPECT_TRUE(exists(path("/tmp/a.txt")));
}

TEST_F(Renew, CommandLine)
{
    // Standard error also carries the log lines (the sandbox's syslog copy).
    Outcome r = renew({});
    EXPECT_EQ(5, r.status);
    EXPECT_NE(std::string::npos, r.out.find("ERROR 5 \n"));
    r = renew({"-x", "a.tar"});
    EXPECT_EQ(4, r.status);
    EXPECT_NE(std::string::npos, r.out.find("ERROR 4: UNKNOW ARGS"));
    r = renew({"-v"});
    EXPECT_EQ(0, r.status);
    // Position 0, not merely found: the version line has to be the first thing printed.
    EXPECT_EQ(0u, r.out.find("okl_renew  v01.00.0000("));
    r = renew({"--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.out.find("Usage: okl_renew [OPTION] [PARAM] [updatefile.tar.bz2]\n"));
    EXPECT_NE(std::string::npos, r.out.find("\nokl_renew -d /tmp updatefile.tar.bz2\n\nexit value:\n0 is success\n"));
    EXPECT_NE(std::string::npos, r.out.find("7 : RETURN_ERR_CONFIG\n"));
    // The listing tool cannot be started at all.
    inner();
    const std::string archive = outer("update.config data.tar.bz2");
    // /bin/sh is named by its full path and still starts; tar is looked up on PATH and is not
    // found. This must end in its own exit value, apart from the 2 of a refused archive.
    r = renew({"-d", work_dev_, archive}, {"PATH=/nonexistent"});
    EXPECT_EQ(255, r.status) << r.out;
    EXPECT_TRUE(work_empty());
}

// Archives whose shape is wrong or whose members could reach outside the work directory:
// exit 2, nothing unpacked, nothing run.
TEST_F(Renew, RefusesBadAndHostileArchives)
{
    inner();
    inner("b.tar.bz2");
    // One stage serves all the cases. The long name has 56 + 8 = 64 characters, one over the
    // limit. "hard" shares its inode with update.config, so tar stores it as a hard link when
    // update.config is packed first.
    sh("cd '" + stage_ + "' && mkdir -p sub && cp update.config sub/ && ln -s /tmp link_dir && "
       "ln -s '" + path("/tmp/victim") + "' link_file && ln update.config hard && mkfifo fifo && "
       "cp data.tar.bz2 " + std::string(56, 'n') + ".tar.bz2 && mkdir -p linked && "
       "ln -s '" + path("/tmp/victim") + "' linked/update.config && cp data.tar.bz2 linked/");
    okltest::write_file(path("/tmp/victim"), "untouched\n");
    const std::string abs = stage_ + "/readme.txt";
    // Apart from the cases about the pair itself, each has a config and one inner archive, so the
    // odd member decides. -P keeps the leading slash and the "../" that tar would strip. The
    // dot-dot case spells out the stage folder's name and must change with the test's name.
    struct Case {
        const char *what;
        std::string members;
        std::string opts;
    } cases[] = {
        {"config in a folder", "sub/update.config data.tar.bz2", ""},
        {"two inner archives", "update.config data.tar.bz2 b.tar.bz2", ""},
        {"two inner archives alone", "data.tar.bz2 b.tar.bz2", ""},
        {"config alone", "update.config", ""},
        {"absolute member", "update.config data.tar.bz2 '" + abs + "'", "-P"},
        {"dot-dot member", "update.config data.tar.bz2 ../stage_RefusesBadAndHostileArchives/readme.txt", "-P"},
        {"link to a folder", "update.config data.tar.bz2 link_dir", ""},
        {"link to a file", "update.config data.tar.bz2 link_file", ""},
        {"hard link", "update.config data.tar.bz2 hard", ""},
        {"fifo", "update.config data.tar.bz2 fifo", ""},
        {"inner name over 63", "update.config " + std::string(56, 'n') + ".tar.bz2", ""},
        {"update.config a link to a file", "-C linked update.config data.tar.bz2", ""},
    };
    // 0600 differs from the 0755 given to the script, so a mode change made through a link would
    // show.
    chmod(path("/tmp/victim").c_str(), 0600);
    // The work directory is not reset between rounds: a case that unpacks something also fails the
    // ones after it.
    for (const Case &c : cases) {
        const std::string archive = outer(c.members, c.opts);
        const Outcome r = renew({"-d", work_dev_, archive});
        EXPECT_EQ(2, r.status) << c.what << ": " << r.out;
        EXPECT_TRUE(work_empty()) << c.what;
        EXPECT_EQ("untouched\n", okltest::read_file(path("/tmp/victim"))) << c.what;
        struct stat st;
        ASSERT_EQ(0, stat(path("/tmp/victim").c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 07777) << c.what;
    }
    // Not an archive at all.
    okltest::write_file(path(work_dev_ + ".tar"), "not a tar file");
    EXPECT_EQ(2, renew({"-d", work_dev_, work_dev_ + ".tar"}).status);
}

// The inner archive is judged before it is unpacked.
TEST_F(Renew, RefusesHostileInnerArchives)
{
    okltest::write_file(path("/tmp/victim"), "untouched\n");
    // From inner/, ../../victim is the file written just above; tar could not pack the name if it
    // did not exist.
    sh("cd '" + stage_ + "/inner' && ln -s /tmp dir_link && tar -cjf ../link.tar.bz2 a.txt dir_link && "
       "tar -cjPf ../dotdot.tar.bz2 a.txt ../../victim");
    for (const char *inner_name : {"link.tar.bz2", "dotdot.tar.bz2"}) {
        // The outer archive is good and is unpacked before the inner one is judged, so
        // update.config stays behind and work_empty() cannot be used here.
        sh("rm -rf '" + work_ + "' && mkdir -p '" + work_ + "'");
        const std::string archive = outer(std::string("update.config ") + inner_name);
        const Outcome r = renew({"-d", work_dev_, archive});
        EXPECT_EQ(2, r.status) << inner_name << ": " << r.out;
        EXPECT_FALSE(exists(work_ + "/ran")) << inner_name;
        // a.txt is the first member of both inner archives, so its absence shows that the refusal
        // came before unpacking and not halfway through it.
        EXPECT_FALSE(exists(work_ + "/a.txt")) << inner_name;
        EXPECT_EQ("untouched\n", okltest::read_file(path("/tmp/victim"))) << inner_name;
    }
}

TEST_F(Renew, UnpackFailures)
{
    // A warning while unpacking (a time stamp in the future) fails the run.
    sh("touch -d '2999-01-01' '" + stage_ + "/inner/a.txt'");
    inner();
    std::string archive = outer("update.config data.tar.bz2");
    Outcome r = renew({"-d", work_dev_, archive});
    EXPECT_EQ(6, r.status) << r.out;
    EXPECT_FALSE(exists(work_ + "/ran"));
    // An inner archive that is not bzip2 data.
    okltest::write_file(stage_ + "/data.tar.bz2", "plain text");
    archive = outer("update.config data.tar.bz2");
    r = renew({"-d", work_dev_, archive});
    EXPECT_EQ(6, r.status) << r.out;
    EXPECT_FALSE(exists(work_ + "/ran"));
}

TEST_F(Renew, ScriptFailures)
{
    inner();
    // The script's own status 3 is not passed on: any status but 0 ends as 7. The trace is still
    // logged, because logger runs before the status is looked at.
    okltest::write_file(stage_ + "/update.config", "#!/bin/sh\necho failing-update\nexit 3\n");
    std::string archive = outer("update.config data.tar.bz2");
    okltest::Log log;
    Outcome r = renew({"-d", work_dev_, archive});
    EXPECT_EQ(7, r.status) << r.out;
    EXPECT_FALSE(log.wait_for("okl_renew: + echo failing-update", std::chrono::seconds(5)).empty());
    // update.config must be a regular file: here a folder of that name (stored without
    // the trailing slash tar would give it, so the listing keeps it).
    sh("rm -rf '" + work_ + "' && mkdir -p '" + work_ + "'");
    const std::string dev = work_dev_ + ".tar";
    const std::string data = okltest::read_file(stage_ + "/data.tar.bz2");
    // The folder's name reads exactly "update.config", so the listing accepts it and tar creates
    // it; make_executable then refuses it as not a regular file, before sh is started. The 1024
    // zero bytes are the two empty blocks that end an archive.
    okltest::write_file(path(dev), ustar("update.config", '5', "") + ustar("data.tar.bz2", '0', data) +
                                       std::string(1024, '\0'));
    r = renew({"-d", work_dev_, dev});
    EXPECT_EQ(7, r.status) << r.out;
    struct stat st;
    ASSERT_EQ(0, lstat((work_ + "/update.config").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(exists(work_ + "/ran"));
}

}  // namespace
