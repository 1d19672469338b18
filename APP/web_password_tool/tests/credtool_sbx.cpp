// okl_credtool in the sandbox: the password file it writes, checked with crypt().
#include <crypt.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_test_support.h"

namespace {

const char kPasswd[] = "/usr/thttpd/bin/passwd";
const char kUsage[] = "Usage: okl_credtool username password\n";
// Has to stay the same set as the tool's own alphabet, since the first two characters of a hash
// are checked against it.
const char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// status is the exit code, 128 plus the signal number for a killed tool, 127 when it could not be
// executed, and stays -1 when no pipe could be made.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// True while the process is blocked reading its standard input (its system call as the
// kernel shows it: the number of read, then the descriptor 0).
bool reading_stdin(pid_t pid)
{
    std::istringstream in(okltest::read_file("/proc/" + std::to_string(pid) + "/syscall"));
    long nr = -1;
    std::string fd;
    in >> nr >> fd;
    // For a process that is not blocked the kernel writes a word instead of a number. The failed
    // read then sets nr to 0, which is the number of read on x86-64, but fd stays empty and the
    // result is still false.
    return nr == SYS_read && fd == "0x0";
}

// Runs the tool with the given standard input; interrupt_when_reading sends SIGINT once the
// tool waits for its standard input, which is still open then.
ToolRun credtool(const std::vector<std::string> &args, const std::string &input = "", bool interrupt_when_reading = false)
{
    std::vector<std::string> argv = {okltest::build_dir() + "/bin/okl_credtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // execv wants writable pointers and a null at the end. They point into argv, which must not
    // change afterwards.
    std::vector<char *> a;
    for (auto &s : argv)
        a.push_back(&s[0]);
    a.push_back(nullptr);
    int in[2], out[2], err[2];
    ToolRun r;
    // Close-on-exec drops the child's spare pipe ends, while the copies made by dup2 stay open.
    // Otherwise the tool would hold the write end of its own input and never see it end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execv(a[0], a.data());
        _exit(127);
    }
    // The parent must give up its write ends, or the reads below would not see the end of the
    // output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    if (interrupt_when_reading) {
        // Once the tool waits for input its handler is installed, so the signal cannot come too
        // early.
        if (!okltest::eventually([&] { return reading_stdin(pid); }))
            ADD_FAILURE() << "the tool never waited for its standard input";
        kill(pid, SIGINT);
    }
    // This is the end of input for the tool, which a password without a line end needs in order to
    // be complete.
    close(in[1]);
    char buf[1024];
    // Standard output is read to its end before standard error, which suits the tool's short
    // messages. A silence of 10 s ends the wait on either.
    for (int fd : {out[0], err[0]}) {
        for (;;) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                break;
            const ssize_t n = read(fd, buf, sizeof(buf));
            if (n <= 0)
                break;
            (fd == out[0] ? r.out : r.err).append(buf, static_cast<size_t>(n));
        }
        close(fd);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // An uncaught SIGINT would give 128 + 2 = 130, so the 1 expected after an interruption proves
    // that the handler ran.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

std::string passwd_file() { return okltest::path(kPasswd); }

// "user:hash\n" split; false when the file is not exactly one such line.
bool one_line(const std::string &text, std::string &user, std::string &hash)
{
    // The first line feed must also be the last character, which rules out a second line.
    if (text.empty() || text.back() != '\n' || text.find('\n') != text.size() - 1)
        return false;
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    user = text.substr(0, colon);
    // The 2 stands for the colon and the line feed: "a:bc\n" has 5 characters and its colon at 1,
    // leaving 5 - 1 - 2 = 2 for "bc".
    hash = text.substr(colon + 1, text.size() - colon - 2);
    return true;
}

bool hash_matches(const std::string &password, const std::string &hash)
{
    // crypt takes the salt from the start of the stored hash, so the right password reproduces the
    // whole text.
    const char *h = crypt(password.c_str(), hash.c_str());
    return h != nullptr && hash == h;
}

bool temp_left()
{
    // The tool's temporary name is the password file's name with a dot and six characters. The
    // finished file has no dot and does not match.
    for (const auto &e : std::filesystem::directory_iterator(okltest::path("/usr/thttpd/bin")))
        if (e.path().filename().string().rfind("passwd.", 0) == 0)
            return true;
    return false;
}

class CredTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        unlink(passwd_file().c_str());
    }
};

TEST_F(CredTool, WritesOneLineWhoseHashCryptVerifies)
{
    const ToolRun r = credtool({"admin", "s3cret pass"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    std::string user, hash;
    ASSERT_TRUE(one_line(okltest::read_file(passwd_file()), user, hash)) << okltest::read_file(passwd_file());
    EXPECT_EQ("admin", user);
    // Two characters of salt and eleven of hash.
    EXPECT_EQ(13u, hash.size());
    EXPECT_NE(nullptr, std::strchr(kSaltAlphabet, hash[0]));
    EXPECT_NE(nullptr, std::strchr(kSaltAlphabet, hash[1]));
    EXPECT_TRUE(hash_matches("s3cret pass", hash));
    // The eight characters hashed are "s3cret p", so this shorter password has to fail.
    EXPECT_FALSE(hash_matches("s3cret", hash));  // the scheme reads 8 characters
    struct stat st {};
    ASSERT_EQ(0, stat(passwd_file().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_FALSE(temp_left());
}

TEST_F(CredTool, SaltsDifferBetweenRuns)
{
    std::set<std::string> salts;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(0, credtool({"u", "same"}).status);
        std::string user, hash;
        ASSERT_TRUE(one_line(okltest::read_file(passwd_file()), user, hash));
        EXPECT_TRUE(hash_matches("same", hash));
        salts.insert(hash.substr(0, 2));
    }
    // There are 64 * 64 = 4096 salts, so two runs may draw the same one by chance; six equal ones
    // would mean a fixed salt.
    EXPECT_GT(salts.size(), 1u);
}

TEST_F(CredTool, SecondRunLeavesOnlyTheSecondUser)
{
    ASSERT_EQ(0, credtool({"first", "one"}).status);
    // The new file is renamed over the old one, so the first user's line is replaced and not added
    // to.
    ASSERT_EQ(0, credtool({"second", "two"}).status);
    std::string user, hash;
    ASSERT_TRUE(one_line(okltest::read_file(passwd_file()), user, hash));
    EXPECT_EQ("second", user);
    EXPECT_TRUE(hash_matches("two", hash));
}

TEST_F(CredTool, EmptyPasswordStillGivesAThirteenCharacterHash)
{
    // An empty argument still counts as an argument, so this is not a usage error.
    ASSERT_EQ(0, credtool({"guest", ""}).status);
    std::string user, hash;
    ASSERT_TRUE(one_line(okltest::read_file(passwd_file()), user, hash));
    EXPECT_EQ("guest", user);
    EXPECT_EQ(13u, hash.size());
    EXPECT_TRUE(hash_matches("", hash));
}

TEST_F(CredTool, DashReadsThePasswordFromStandardInput)
{
    struct Case {
        std::string input;
        std::string password;
    };
    // The password ends at the line feed or at the end of input, one carriage return before it is
    // dropped, and a second line is ignored. No input at all gives an empty password.
    for (const Case &c : {Case{"from stdin\n", "from stdin"}, Case{"crlf\r\nignored\n", "crlf"},
                          Case{"no line end", "no line end"}, Case{"", ""}}) {
        SCOPED_TRACE(c.input);
        const ToolRun r = credtool({"web", "-"}, c.input);
        ASSERT_EQ(0, r.status) << r.err;
        std::string user, hash;
        ASSERT_TRUE(one_line(okltest::read_file(passwd_file()), user, hash));
        EXPECT_TRUE(hash_matches(c.password, hash));
        // The dash itself must not have been taken as the password.
        EXPECT_FALSE(hash_matches("-", hash));
    }
}

TEST_F(CredTool, WrongArgumentCountsPrintTheUsage)
{
    // Known old content shows that a refused call leaves the file as it was.
    okltest::write_file(passwd_file(), "old:line\n");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"only"}, {"a", "b", "c"}, {"a", "b", "c", "d"}}) {
        const ToolRun r = credtool(args);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(kUsage, r.err);
        EXPECT_EQ("old:line\n", okltest::read_file(passwd_file()));
    }
}

TEST_F(CredTool, NamesThatWouldBreakTheLineAreRefused)
{
    okltest::write_file(passwd_file(), "old:line\n");
    // A colon would move the border between name and hash, and a line end would start another
    // entry.
    for (const std::string &name : {std::string(""), std::string("a:b"), std::string("a\nb"), std::string("a\rb"),
                                    std::string(":"), std::string("\n")}) {
        SCOPED_TRACE(name);
        const ToolRun r = credtool({name, "pw"});
        EXPECT_EQ(1, r.status);
        EXPECT_NE("", r.err);
        EXPECT_EQ("old:line\n", okltest::read_file(passwd_file()));
    }
    EXPECT_FALSE(temp_left());
}

TEST_F(CredTool, InterruptionLeavesTheOldFile)
{
    okltest::write_file(passwd_file(), "old:line\n");
    // The tool reads the password before it creates its temporary file, so the interruption comes
    // while there is nothing to remove.
    const ToolRun r = credtool({"web", "-"}, "", true);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Interrupted.\n", r.err);
    EXPECT_EQ("old:line\n", okltest::read_file(passwd_file()));
    EXPECT_FALSE(temp_left());
}

TEST_F(CredTool, FileThatCannotBeCreated)
{
    const std::string dir = okltest::path("/usr/thttpd/bin");
    const std::string aside = dir + ".aside";
    // With its directory gone the temporary file cannot be created, even when the test runs as
    // root, whom file permissions would not stop.
    ASSERT_EQ(0, rename(dir.c_str(), aside.c_str()));
    const ToolRun r = credtool({"admin", "pw"});
    // Moved back before the checks, so that a failing one does not leave later tests without the
    // directory.
    rename(aside.c_str(), dir.c_str());
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Could not open passwd file passwd for writing.\nfopen: No such file or directory\n", r.err);
}

}  // namespace
