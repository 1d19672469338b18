// The system as ./run.sh starts it (hardware server, then okl_hub with its control servers)
// on the 34- and the 16-port chassis:
// - start-up: from the hardware server's start, and from okl_hub's, to the first answered
//   handshake on TCP port 5000 and to the first switch carried out;
// - a switch: client A sends VID, the time to A's reply and to client B's notification
//   (median, p99), beside a loopback TCP echo of a line of the same size;
// - resident memory of okl_hub and of each server after the start and after 1000 switches.
//
//   bench_hub [switches]   (default 1000; inputs 1 and 3 in turn to output 17, or 9 on 16 ports)
// runs itself again inside platform/okl_sandbox, once per chassis.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

using namespace benchsupport;

extern char **environ;

namespace {

std::string root_path(const std::string &abs) { return std::string(getenv("OKL_ROOT")) + abs; }

pid_t spawn(const std::vector<std::string> &argv)
{
    const std::string log = root_path("/var/log/messages");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    std::vector<char *> a;
    for (const auto &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, a.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void drain(int fd, int ms)
{
    std::string buf;
    wait_text(fd, "\x01never", ms, buf);
}

// Resident memory (KiB) of every process of the named programs.
std::map<std::string, long> rss(const std::vector<std::string> &names)
{
    std::map<std::string, long> out;
    DIR *d = opendir("/proc");
    while (dirent *de = d ? readdir(d) : nullptr) {
        const long pid = std::atol(de->d_name);
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string k, name;
        long v = -1;
        while (in >> k) {
            if (k == "Name:")
                in >> name;
            else if (k == "VmRSS:" && (in >> v))
                break;
        }
        if (std::find(names.begin(), names.end(), name) != names.end() && v > 0)
            out[name + "[" + std::to_string(pid) + "]"] = v;
    }
    if (d)
        closedir(d);
    return out;
}

void print_rss(const char *when)
{
    for (const auto &kv : rss({"okl_hub", "okl_hwsrv", "okl_streamd", "okl_dgramd", "okl_seriald", "okl_relayd"}))
        std::printf("  rss %-8s %-22s %6ld KiB\n", when, kv.first.c_str(), kv.second);
}

// A loopback TCP echo of the same line: the floor of a request and its answer.
std::vector<double> echo_floor(size_t len, int n)
{
    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    getsockname(ls, reinterpret_cast<sockaddr *>(&a), &l);
    listen(ls, 1);
    std::thread srv([ls] {
        const int c = accept(ls, nullptr, nullptr);
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        char b[4096];
        for (ssize_t n; (n = recv(c, b, sizeof(b), 0)) > 0;)
            send(c, b, static_cast<size_t>(n), MSG_NOSIGNAL);
        close(c);
    });
    const int fd = tcp_connect(ntohs(a.sin_port));
    const std::string line(len, 'x');
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        const auto t0 = Clock::now();
        send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        size_t got = 0;
        char b[4096];
        while (got < len) {
            const ssize_t r = recv(fd, b, sizeof(b), 0);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        t.push_back(ms_since(t0));
    }
    close(fd);
    srv.join();
    close(ls);
    return t;
}

int run_bench(int switches, int out)
{
    signal(SIGPIPE, SIG_IGN);
    const auto t_core = Clock::now();
    const pid_t core = spawn({"okl_hwsrv"});
    for (int i = 0; i < 400 && access(root_path("/var/run/okl_xbar_dll.pid").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const auto t_hub = Clock::now();
    const pid_t hub = spawn({"okl_hub"});
    const int a = handshake(5000, 180000);
    if (a < 0 || core < 0 || hub < 0) {
        std::fprintf(stderr, "bench_hub: the system did not answer on TCP 5000\n");
        return 1;
    }
    const double from_core = ms_since(t_core), from_hub = ms_since(t_hub);
    // The welcome pause and the queries of the start are over before anything is timed.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    std::printf("  start-up to the first answered handshake: %.0f ms from okl_hwsrv's start, %.0f ms from okl_hub's\n",
                from_core, from_hub);
    print_rss("started");

    const int b = handshake(5000, 10000);
    std::string abuf, bbuf;
    // Until the start-up is over (device busy) a switch is answered busy: the first switch
    // that is carried out marks the end of the start-up.
    const std::string warm = "3>" + std::to_string(out);
    bool done = false;
    for (int i = 0; i < 120 && !done; ++i) {
        send(a, ("#VID " + warm + "\r").c_str(), warm.size() + 6, MSG_NOSIGNAL);
        done = wait_text(a, "~01@VID " + warm + " \r\n", 1000, abuf);
    }
    std::printf("  start-up to the first switch carried out: %.0f ms from okl_hwsrv's start, %.0f ms from okl_hub's%s\n",
                ms_since(t_core), ms_since(t_hub), done ? "" : " (none within 2 min)");
    drain(a, 3000);
    drain(b, 500);
    abuf.clear();
    std::vector<double> reply, note;
    for (int i = 0; i < switches; ++i) {
        const int in = 1 + 2 * (i % 2);
        const std::string text = std::to_string(in) + ">" + std::to_string(out);
        const auto t0 = Clock::now();
        send(a, ("#VID " + text + "\r").c_str(), text.size() + 6, MSG_NOSIGNAL);
        if (!wait_text(a, "~01@VID " + text + " \r\n", 5000, abuf)) {
            std::fprintf(stderr, "bench_hub: no reply to VID %s: [%s]\n", text.c_str(), abuf.c_str());
            break;
        }
        reply.push_back(ms_since(t0));
        if (!wait_text(b, "~01@VID " + text + " \r\n", 5000, bbuf))
            break;
        note.push_back(ms_since(t0));
    }
    const std::vector<double> echo = echo_floor(std::string("#VID 1>17\r").size(), 1000);
    const double floor = percentile(echo, 0.5);
    std::printf("  %zu switches: reply at A median %.2f ms p99 %.2f ms; notification at B median %.2f ms p99 %.2f ms\n",
                note.size(), percentile(reply, 0.5), percentile(reply, 0.99), percentile(note, 0.5),
                percentile(note, 0.99));
    std::printf("  loopback echo median %.3f ms p99 %.3f ms; ratios to it: reply %.0fx, notification %.0fx\n", floor,
                percentile(echo, 0.99), percentile(reply, 0.5) / floor, percentile(note, 0.5) / floor);
    print_rss("switched");
    close(a);
    close(b);
    kill(hub, SIGTERM);
    waitpid(hub, nullptr, 0);
    kill(core, SIGTERM);
    waitpid(core, nullptr, 0);
    return note.size() == static_cast<size_t>(switches) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const int switches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    if (getenv("OKL_SANDBOX_INNER") != nullptr && getenv("OKL_ROOT") != nullptr)
        return run_bench(switches, argc > 2 ? std::atoi(argv[2]) : 17);
    int rc = 0;
    // Inputs 1 and 3 take turns on an output of each chassis.
    const std::pair<const char *, int> runs[] = {{"chassis34.json", 17}, {"chassis16.json", 9}};
    for (const auto &[chassis, out] : runs) {
        std::printf("%s\n", chassis);
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            const std::vector<std::string> args{OKL_SANDBOX_BIN, "--build", OKL_BUILD_DIR_PATH, "--chassis",
                                                std::string(OKL_CHASSIS_DIR) + "/" + chassis, "--",
                                                self_exe(), std::to_string(switches), std::to_string(out)};
            std::vector<char *> a;
            for (const auto &s : args)
                a.push_back(const_cast<char *>(s.c_str()));
            a.push_back(nullptr);
            execv(a[0], a.data());
            std::perror("okl_sandbox");
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        rc |= WIFEXITED(st) ? WEXITSTATUS(st) : 1;
    }
    return rc;
}
