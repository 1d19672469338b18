// Sandbox helpers of the okl_flashnet tests: processes by command name, stand-ins for the
// programs the server stops, the device paths it uses, and a UDP client.
#ifndef FLASHNET_SBX_SUPPORT_H
#define FLASHNET_SBX_SUPPORT_H

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_test_support.h"

namespace flashnettest {

using namespace std::chrono_literals;

inline std::string proc_text(pid_t pid, const char *what)
{
    return okltest::read_file("/proc/" + std::to_string(pid) + "/" + what);
}

// Living (not zombie) processes of this pid namespace whose command name is name.
inline std::vector<pid_t> procs_named(const std::string &name)
{
    std::vector<pid_t> out;
    DIR *d = opendir("/proc");
    if (!d)
        return out;
    while (const dirent *e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
        if (pid <= 0)
            continue;
        std::string comm = proc_text(pid, "comm");
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm != name)
            continue;
        const std::string stat = proc_text(pid, "stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
            continue;
        out.push_back(pid);
    }
    closedir(d);
    return out;
}

// The arguments of a process, blank-separated.
inline std::string cmdline(pid_t pid)
{
    std::string c = proc_text(pid, "cmdline");
    for (char &ch : c)
        if (ch == '\0')
            ch = ' ';
    return c;
}

inline void kill_named(const std::string &name)
{
    for (pid_t p : procs_named(name))
        kill(p, SIGKILL);
}

// A long sleep whose command name is name (a link to sleep by that name).
inline std::unique_ptr<okltest::Program> standin(const std::string &name)
{
    const std::string dir = okltest::path("/tmp/standin_bin");
    okltest::run({"mkdir", "-p", dir});
    const std::string link = dir + "/" + name;
    unlink(link.c_str());
    if (symlink("/bin/sleep", link.c_str()) != 0)
        return nullptr;
    return std::make_unique<okltest::Program>(std::vector<std::string>{link, "600"});
}

// okl_flasher where the device keeps it, and the application stop script when no
// stand-in provides it yet (it only notes that it ran).
inline void lay_out_device_programs()
{
    const std::string bin = okltest::path("/nandflash/bin/okl_flasher");
    unlink(bin.c_str());
    ASSERT_EQ(0, symlink((okltest::build_dir() + "/bin/okl_flasher").c_str(), bin.c_str()));
    const std::string script = okltest::path("/nandflash/script/kill_matrix_app.sh");
    if (access(script.c_str(), F_OK) != 0)
        okltest::write_file(script, "#!/bin/sh\necho kill_matrix_app.sh >>\"$OKL_ROOT/tmp/standin.log\"\n");
}

inline std::string start_file() { return okltest::path("/nandflash/config/okl_flashnet.start.info"); }
inline std::string upload_record() { return okltest::path("/nandflash/config/okl_ferry.upfile.infor"); }

// The start file as MODULE-ISP writes it: the text, padded with zero bytes to 128.
inline void write_start_file(const std::string &text)
{
    std::string s = text;
    if (!s.empty())
        s.resize(128, '\0');
    okltest::write_file(start_file(), s);
}

inline bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

inline std::string flashnet_bin() { return okltest::build_dir() + "/bin/okl_flashnet"; }

class UdpClient {
public:
    explicit UdpClient(int port) : port_(port) { fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
    ~UdpClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    UdpClient(const UdpClient &) = delete;
    UdpClient &operator=(const UdpClient &) = delete;
    // Sends the datagram and returns the reply ("" when none came in time).
    std::string ask(const std::string &dgram, std::chrono::milliseconds t = 10s)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sendto(fd_, dgram.data(), dgram.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0)
            return "";
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(t.count())) <= 0)
            return "";
        char buf[4096];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }

private:
    int fd_ = -1;
    int port_;
};

}  // namespace flashnettest

#endif
