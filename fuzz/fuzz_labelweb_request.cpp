// The port-name CGI's request as the web server hands it over: CONTENT_LENGTH from the
// environment, then exactly that many body bytes from standard input (a pipe holding what
// the client sent, possibly less or more), on a scratch portName.json.
//
// Input: the CONTENT_LENGTH text, a newline, then the bytes on standard input; without a
// newline CONTENT_LENGTH is unset and the input is what standard input holds.
// Oracle: a length that is not plain digits up to 4096, or a body shorter than announced,
// fails and leaves the file as it was; the file always keeps its length; a success asks for
// one sync, a failure none.
//
// The CGI's shell runner is the harness's (a link-time stand-in that counts the commands):
// the sync is the only command, and a shell an input would cost more than the request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "okl_labelweb.h"
#include "okl_root.h"

namespace {

// Scratch files in memory when the system has /dev/shm: the file is rewritten every input.
std::string g_dir;
std::string g_file;
int g_syncs;
std::string g_default;

void remove_dir() { std::filesystem::remove_all(g_dir); }

std::string read_file()
{
    std::ifstream in(g_file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Plain digits (leading zeros allowed) of a value up to the largest body.
bool plain_length(const std::string &t)
{
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const size_t first = t.find_first_not_of('0');
    return first == std::string::npos || (t.size() - first <= 4 && std::stoul(t.substr(first)) <= OKL_CGI_BODY_MAX);
}

unsigned long length_of(const std::string &t)
{
    const size_t first = t.find_first_not_of('0');
    return first == std::string::npos ? 0 : std::stoul(t.substr(first));
}

// Runs the POST with stdin reading `in` and stdout thrown away.
int post(const std::string &in)
{
    int fds[2];
    if (pipe(fds) != 0)
        abort();
    // The pipe holds up to 64 KiB: the body's bytes fit before the CGI reads.
    const size_t n = in.size() < 60000 ? in.size() : 60000;
    if (n > 0 && write(fds[1], in.data(), n) != static_cast<ssize_t>(n))
        abort();
    close(fds[1]);
    const int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(fds[0], STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    const int rc = okl_cgi_mode_post();
    fflush(stdout);
    dup2(saved_in, STDIN_FILENO);
    dup2(saved_out, STDOUT_FILENO);
    for (int fd : {fds[0], saved_in, saved_out, devnull})
        close(fd);
    return rc;
}

}  // namespace

int okl_cgi_btool_system(const char *cmdline)
{
    if (cmdline == nullptr || std::strcmp(cmdline, "sync") != 0)
        __builtin_trap();
    ++g_syncs;
    return 0;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/okl_fuzz_cgi.XXXXXX" : "/tmp/okl_fuzz_cgi.XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr)
        abort();
    g_dir = tmpl;
    std::atexit(remove_dir);
    setenv("OKL_ROOT", g_dir.c_str(), 1);
    okl_root_reload();
    std::filesystem::create_directories(g_dir + "/nandflash/webserver/thttpd/www");
    g_file = okl_root_path(OKL_CGI_PORTNAME_JSON);
    if (okl_cgi_recover_default_portname_jsonfile() != 0)
        abort();
    g_default = read_file();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    {
        std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
        out << g_default;
    }
    const size_t nl = input.find('\n');
    std::string length, in = input;
    if (nl == std::string::npos) {
        unsetenv("CONTENT_LENGTH");
    } else {
        length = input.substr(0, nl);
        in = input.substr(nl + 1);
        // The environment cannot carry a NUL: the text ends there.
        length.resize(strnlen(length.c_str(), length.size()));
        setenv("CONTENT_LENGTH", length.c_str(), 1);
    }
    g_syncs = 0;
    const int rc = post(in);
    const std::string after = read_file();
    if ((rc != 0 && rc != -1) || after.size() != g_default.size() || g_syncs != (rc == 0 ? 1 : 0))
        __builtin_trap();
    if (nl != std::string::npos && !length.empty()) {
        const bool short_body = plain_length(length) && length_of(length) > in.size();
        if ((!plain_length(length) || short_body) && (rc != -1 || after != g_default))
            __builtin_trap();
    }
    return 0;
}
