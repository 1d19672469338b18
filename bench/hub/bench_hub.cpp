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

#include "bench_running_system.h"

using namespace benchsupport;

namespace {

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

int run_bench(int switches, int out)
{
    signal(SIGPIPE, SIG_IGN);
    RunningSystem sys;
    const bool core = sys.start_core();
    const auto t_core = sys.core_started;
    const auto t_hub = Clock::now();
    const pid_t hub = sys.start("okl_hub");
    const int a = handshake(5000, 180000);
    if (a < 0 || !core || hub < 0) {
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
    sys.stop();
    return note.size() == static_cast<size_t>(switches) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const int switches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    if (in_sandbox())
        return run_bench(switches, argc > 2 ? std::atoi(argv[2]) : 17);
    int rc = 0;
    // Inputs 1 and 3 take turns on an output of each chassis.
    const std::pair<const char *, int> runs[] = {{"chassis34.json", 17}, {"chassis16.json", 9}};
    for (const auto &[chassis, out] : runs) {
        std::printf("%s\n", chassis);
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0)
            exec_args(sandbox_args(std::string(OKL_CHASSIS_DIR) + "/" + chassis, {},
                                   {std::to_string(switches), std::to_string(out)}));
        int st = 0;
        waitpid(pid, &st, 0);
        rc |= WIFEXITED(st) ? WEXITSTATUS(st) : 1;
    }
    return rc;
}
