// The whole system as the start script brings it up (the hardware server, okl_hub and the
// real control servers it starts), shared by the tests that drive it with real clients:
// its start with the extra server ports a user sets first, and looking up its programs.
#ifndef HUB_SBX_WHOLE_SYSTEM_H
#define HUB_SBX_WHOLE_SYSTEM_H

#include "hub_sbx_support.h"
#include "srv_sbx_support.h"

#include <dirent.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace hubtest {

// Starts the system once for the binary, after setting the extra ports (okl_ifcfg names
// such as "TCP_PORT", each with its port) as a user sets them before the start; returns
// once the fixed TCP server takes clients. Called from SetUp after HUB_REQUIRE_CHASSIS.
inline void start_whole_system(const std::vector<std::pair<std::string, int>> &extra_ports)
{
    static bool configured = false;
    if (!configured) {
        configured = true;
        for (const auto &p : extra_ports)
            ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", p.first, std::to_string(p.second)}));
    }
    ASSERT_NE(nullptr, shared_system(false)) << "okl_hub did not start";
    ASSERT_TRUE(srvtest::tcp_ready(5000, std::chrono::seconds(60)));
}

// The pid of the running program whose arguments hold every one of words (a program by its
// file name), or -1.
inline pid_t find_process(const std::vector<std::string> &words)
{
    DIR *d = opendir("/proc");
    pid_t found = -1;
    while (dirent *de = d ? readdir(d) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atol(de->d_name));
        if (pid <= 0)
            continue;
        const std::string cmd = okltest::read_file("/proc/" + std::to_string(pid) + "/cmdline");
        std::vector<std::string> argv;
        for (size_t at = 0; at < cmd.size();) {
            const size_t end = cmd.find('\0', at);
            // Port and speed arguments carry a trailing blank ("%d ").
            std::string a = cmd.substr(at, end - at);
            while (!a.empty() && a.back() == ' ')
                a.pop_back();
            argv.push_back(a);
            at = end == std::string::npos ? cmd.size() : end + 1;
        }
        bool all = !argv.empty();
        for (const std::string &w : words)
            all = all && std::any_of(argv.begin(), argv.end(), [&](const std::string &a) {
                      return a == w || (a.size() > w.size() && a.compare(a.size() - w.size(), w.size(), w) == 0 &&
                                        a[a.size() - w.size() - 1] == '/');
                  });
        const std::string st = okltest::read_file("/proc/" + std::to_string(pid) + "/stat");
        if (all && st.find(") Z") == std::string::npos) {
            found = pid;
            break;
        }
    }
    if (d)
        closedir(d);
    return found;
}

// How often needle occurs in text.
inline size_t count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

}  // namespace hubtest

#endif
