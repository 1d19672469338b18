/* okl_credtool: writes the web server's password file, one line "user:crypt-hash". */
#include <crypt.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_root.h"

namespace {

const char kPasswdFile[] = "/usr/thttpd/bin/passwd";
const char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
/* Longest password line read from standard input. */
constexpr size_t kPasswordMax = 1024;

/* The file being written beside the password file; the handler removes it. */
char m_tmp_path[4096];

void interrupted(int)
{
    static const char msg[] = "Interrupted.\n";
    if (write(STDERR_FILENO, msg, sizeof(msg) - 1) < 0) {
    }
    if (m_tmp_path[0] != '\0')
        unlink(m_tmp_path);
    _exit(1);
}

/* A name that would break its line or add one is refused. */
bool user_ok(const char *user)
{
    return user[0] != '\0' && std::strpbrk(user, ":\r\n") == nullptr;
}

/* "-": the password is the first line of standard input (arguments are visible to every
 * user of the machine). */
bool password_of(const char *arg, std::string &password)
{
    if (std::strcmp(arg, "-") != 0) {
        password = arg;
        return true;
    }
    password.clear();
    char c;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        if (password.size() >= kPasswordMax)
            return false;
        password.push_back(c);
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return true;
}

bool draw_salt(char salt[3])
{
    unsigned char r[2];
    size_t got = 0;
    while (got < sizeof(r)) {
        const ssize_t n = getrandom(r + got, sizeof(r) - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    salt[0] = kSaltAlphabet[r[0] & 0x3F];
    salt[1] = kSaltAlphabet[r[1] & 0x3F];
    salt[2] = '\0';
    return true;
}

bool write_all(int fd, const std::string &text)
{
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = interrupted;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);

    if (argc != 3) {
        std::fprintf(stderr, "Usage: okl_credtool username password\n");
        return 1;
    }
    if (!user_ok(argv[1])) {
        std::fprintf(stderr, "Invalid user name.\n");
        return 1;
    }
    std::string password;
    if (!password_of(argv[2], password)) {
        std::fprintf(stderr, "Password too long.\n");
        return 1;
    }
    char salt[3];
    if (!draw_salt(salt)) {
        std::perror("getrandom");
        return 1;
    }
    const char *hash = crypt(password.c_str(), salt);
    /* A failed hash is NULL or a text starting with '*': nothing is written then. */
    if (hash == nullptr || hash[0] == '*' || std::strncmp(hash, salt, 2) != 0) {
        std::fprintf(stderr, "Could not hash the password.\n");
        return 1;
    }

    /* Written beside and renamed over the old file: an interruption leaves the old one. */
    const std::string path = okl_root_path(kPasswdFile);
    const std::string tmp_template = path + ".XXXXXX";
    if (tmp_template.size() >= sizeof(m_tmp_path)) {
        std::fprintf(stderr, "Could not open passwd file passwd for writing.\n");
        errno = ENAMETOOLONG;
        std::perror("fopen");
        return 1;
    }
    char tmp[sizeof(m_tmp_path)];
    std::memcpy(tmp, tmp_template.c_str(), tmp_template.size() + 1);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &old);
    const int fd = mkstemp(tmp);
    if (fd >= 0)
        std::memcpy(m_tmp_path, tmp, sizeof(tmp));
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        std::fprintf(stderr, "Could not open passwd file passwd for writing.\n");
        std::perror("fopen");
        return 1;
    }
    fchmod(fd, 0600);
    const std::string line = std::string(argv[1]) + ":" + hash + "\n";
    const bool ok = write_all(fd, line) && fsync(fd) == 0;
    close(fd);
    sigprocmask(SIG_BLOCK, &block, &old);
    const bool renamed = ok && rename(m_tmp_path, path.c_str()) == 0;
    if (!renamed)
        unlink(m_tmp_path);
    m_tmp_path[0] = '\0';
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!renamed) {
        std::perror("write passwd");
        return 1;
    }
    return 0;
}
