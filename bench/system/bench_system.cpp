// The running system (./run.sh's start sequence: okl_hwsrv, okl_panel, okl_hub with its
// control servers and okl_sentry) on the simulated chassis:
// - a switch: "#VID 1>17" and "#VID 3>17" in turn, time to the reply; median and p99 as
//   ratios to the floor (the mandated waits and the wire time of a switch, --floor-ms);
// - a route query: "#VID? 17" back to back, median beside a loopback TCP echo of the line;
// - memory: resident and proportional set size (smaps_rollup) of every firmware process at
//   rest, with 32 TCP clients and 20 UDP peers, and okl_streamd after the clients left.
//
//   bench_system [--switches N] [--queries N] [--floor-ms F] [--pace] [--disk-tmp] [--chassis FILE]
// runs itself again inside platform/okl_sandbox.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

using namespace benchsupport;

extern char **environ;

namespace {

std::string root_path(const std::string &abs) { return std::string(getenv("OKL_ROOT")) + abs; }

pid_t spawn(const std::string &prog)
{
    const std::string log = root_path("/var/log/messages");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    char *argv[] = {const_cast<char *>(prog.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, prog.c_str(), &fa, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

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

struct Mem {
    long rss_kib = 0;
    long pss_kib = 0;
};

long field_kib(const std::string &file, const char *name)
{
    std::ifstream in(file);
    std::string line;
    const size_t n = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, n, name) == 0)
            return std::atol(line.c_str() + n);
    return -1;
}

// Firmware processes of the sandbox by name (okl_*, but not the chassis and its tools).
std::map<std::string, Mem> firmware_memory()
{
    std::map<std::string, Mem> out;
    DIR *d = opendir("/proc");
    if (d == nullptr)
        return out;
    while (dirent *e = readdir(d)) {
        const std::string pid = e->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream c("/proc/" + pid + "/comm");
        std::string name;
        std::getline(c, name);
        if (name.compare(0, 4, "okl_") != 0 || name == "okl_sim" || name == "okl_simctl" || name == "okl_start")
            continue;
        Mem m;
        m.rss_kib = field_kib("/proc/" + pid + "/status", "VmRSS:");
        m.pss_kib = field_kib("/proc/" + pid + "/smaps_rollup", "Pss:");
        std::string key = name;
        for (int i = 2; out.count(key); ++i)
            key = name + "#" + std::to_string(i);
        out[key] = m;
    }
    closedir(d);
    return out;
}

void print_memory(const char *when)
{
    long pss = 0, max_rss = 0;
    std::string max_name;
    std::string line;
    for (const auto &kv : firmware_memory()) {
        pss += kv.second.pss_kib;
        if (kv.second.rss_kib > max_rss) {
            max_rss = kv.second.rss_kib;
            max_name = kv.first;
        }
        line += " " + kv.first + "=" + std::to_string(kv.second.rss_kib);
    }
    std::printf("  memory %-9s PSS total %.1f MB; largest RSS %.1f MB (%s)\n    RSS KiB:%s\n", when, pss / 1024.0,
                max_rss / 1024.0, max_name.c_str(), line.c_str());
}

int run(int switches, int queries, double floor_ms)
{
    signal(SIGPIPE, SIG_IGN);
    const pid_t core = spawn("okl_hwsrv");
    for (int i = 0; i < 400 && access(root_path("/var/run/okl_xbar_dll.pid").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const pid_t panel = spawn("okl_panel");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const pid_t hub = spawn("okl_hub");
    const int a = handshake(5000, 180000);
    if (a < 0 || core < 0 || hub < 0) {
        std::fprintf(stderr, "bench_system: the system did not answer on TCP 5000\n");
        return 1;
    }
    std::string abuf;
    bool done = false;
    for (int i = 0; i < 180 && !done; ++i) {
        send(a, "#VID 3>17\r", 10, MSG_NOSIGNAL);
        done = wait_text(a, "~01@VID 3>17 \r\n", 1000, abuf);
    }
    if (!done) {
        std::fprintf(stderr, "bench_system: no switch carried out within 3 minutes\n");
        return 1;
    }
    // The environment monitor's first checks and the hub's start-up queries are under way.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    print_memory("at rest");

    std::vector<double> sw;
    for (int i = 0; i < switches; ++i) {
        const std::string text = std::string(i % 2 ? "3" : "1") + ">17";
        const auto t0 = Clock::now();
        send(a, ("#VID " + text + "\r").c_str(), text.size() + 6, MSG_NOSIGNAL);
        if (!wait_text(a, "~01@VID " + text + " \r\n", 10000, abuf)) {
            std::fprintf(stderr, "bench_system: no reply to VID %s\n", text.c_str());
            break;
        }
        sw.push_back(ms_since(t0));
    }
    std::printf("  %zu switches: median %.1f ms (%.2fx floor %.1f ms), p99 %.1f ms (%.2fx), max %.1f ms\n", sw.size(),
                percentile(sw, 0.5), percentile(sw, 0.5) / floor_ms, floor_ms, percentile(sw, 0.99),
                percentile(sw, 0.99) / floor_ms, percentile(sw, 1.0));

    std::vector<double> q;
    for (int i = 0; i < queries; ++i) {
        const auto t0 = Clock::now();
        send(a, "#VID? 17\r", 9, MSG_NOSIGNAL);
        if (!wait_text(a, "~01@VID ", 5000, abuf) || !wait_text(a, ">17\r\n", 5000, abuf))
            break;
        q.push_back(ms_since(t0));
    }
    const std::vector<double> echo = echo_floor(9, 2000);
    const double e = percentile(echo, 0.5);
    std::printf("  %zu VID? 17: median %.1f us p99 %.1f us; loopback echo median %.1f us; ratio %.1fx\n", q.size(),
                percentile(q, 0.5) * 1000, percentile(q, 0.99) * 1000, e * 1000, percentile(q, 0.5) / e);

    // 32 TCP clients (one is the client above) and 20 UDP peers, each answered once.
    std::vector<int> clients;
    for (int i = 0; i < 31; ++i) {
        const int fd = handshake(5000, 10000);
        if (fd >= 0)
            clients.push_back(fd);
    }
    std::vector<int> peers;
    for (int i = 0; i < 20; ++i) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(50000);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, "#\r", 2, 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
        std::string buf;
        wait_text(fd, "OK", 2000, buf);
        peers.push_back(fd);
    }
    for (int fd : clients) {
        std::string buf;
        send(fd, "#VID? 17\r", 9, MSG_NOSIGNAL);
        wait_text(fd, ">17\r\n", 5000, buf);
    }
    std::printf("  %zu TCP clients, %zu UDP peers\n", clients.size() + 1, peers.size());
    print_memory("clients");
    for (int fd : clients)
        close(fd);
    for (int fd : peers)
        close(fd);
    close(a);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    print_memory("after");

    for (pid_t p : {hub, panel, core}) {
        if (p > 0) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
    }
    return sw.size() == static_cast<size_t>(switches) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    int switches = 400, queries = 3000;
    double floor_ms = 153.6;
    bool pace = false, disk = false;
    std::string chassis = std::string(OKL_CHASSIS_DIR) + "/chassis34.json";
    for (int i = 1; i < argc; ++i) {
        const std::string o = argv[i];
        if (o == "--switches" && i + 1 < argc)
            switches = std::atoi(argv[++i]);
        else if (o == "--queries" && i + 1 < argc)
            queries = std::atoi(argv[++i]);
        else if (o == "--floor-ms" && i + 1 < argc)
            floor_ms = std::atof(argv[++i]);
        else if (o == "--chassis" && i + 1 < argc)
            chassis = argv[++i];
        else if (o == "--pace")
            pace = true;
        else if (o == "--disk-tmp")
            disk = true;
    }
    if (getenv("OKL_SANDBOX_INNER") != nullptr && getenv("OKL_ROOT") != nullptr)
        return run(switches, queries, floor_ms);
    std::printf("bench_system: %s%s%s\n", chassis.c_str(), pace ? ", paced card UART" : "",
                disk ? ", /tmp on disk" : "");
    std::fflush(stdout);
    std::vector<std::string> args{OKL_SANDBOX_BIN, "--build", OKL_BUILD_DIR_PATH, "--chassis", chassis};
    if (pace) {
        args.push_back("--sim-arg");
        args.push_back("--pace");
    }
    if (disk)
        args.push_back("--disk-tmp");
    args.insert(args.end(), {"--", self_exe(), "--switches", std::to_string(switches), "--queries",
                             std::to_string(queries), "--floor-ms", std::to_string(floor_ms)});
    std::vector<char *> a;
    for (const auto &s : args)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    std::perror("okl_sandbox");
    return 127;
}
