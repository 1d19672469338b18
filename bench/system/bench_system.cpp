// The running system (./run.sh's start sequence: okl_hwsrv, okl_panel, okl_hub with its
// control servers and okl_sentry) on the simulated chassis, each figure as a ratio to its
// floor, several set-ups of one run side by side:
// - start-up: the core's hold of the device lock in its start-up (by its log, and as seen
//   from outside), against the mandated waits of the chassis (plus, paced, the wire time of
//   the bytes the card UART carried meanwhile);
// - a switch: "#VID 1>N" and "#VID 3>N" in turn, time to the reply; median and p99 against
//   the floor (the mandated waits and the wire time of a switch, --floor-ms);
// - route and direction queries back to back, median beside a loopback TCP echo of the line;
// - memory: resident and proportional set size (smaps_rollup) of every firmware process at
//   rest, with 20 UDP peers and the second of two rounds of 32 TCP clients, and okl_streamd
//   after the clients left.
//
//   bench_system [--switches N] [--queries N] [--floor-ms F] [--only NAME]
// runs itself again inside platform/okl_sandbox once per set-up (34 ports unpaced, paced and
// with /tmp on disk; 16 ports unpaced and paced).
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_running_system.h"

using namespace benchsupport;

namespace {

constexpr double kCardBaud = 19200;  // the card UART; 10 bits a byte
// The wait between a card frame and its reply that a pass-through exchange holds the
// hardware lock through (the environment monitor's exchanges with its boards).
constexpr double kExchangeWaitMs = 100;

// ---- inside the sandbox -------------------------------------------------------------------

// A figure for the side-by-side table of the outer run.
void figure(const std::string &name, double value, double floor)
{
    std::printf("FIGURE %s %.6f %.6f\n", name.c_str(), value, floor);
}

std::string run_text(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char b[4096];
        for (size_t n; (n = fread(b, 1, sizeof(b), p)) > 0;)
            out.append(b, n);
        pclose(p);
    }
    return out;
}

// Bytes both ways on the simulated card UART so far.
double uart_bytes()
{
    const std::string s = run_text("okl_simctl status 2>/dev/null");
    double sum = 0;
    for (const char *key : {"\"bytes_in\"", "\"bytes_out\""}) {
        const size_t at = s.find(key);
        if (at != std::string::npos)
            sum += std::strtod(s.c_str() + s.find(':', at) + 1, nullptr);
    }
    return sum;
}

double wire_ms(double bytes) { return bytes * 10.0 * 1000.0 / kCardBaud; }

// Watches the device lock (a write record lock on the library pid file) from t0: when the
// core took it and let it go, and how long another process held it before the core had it
// (an application that opened the library while the core was still opening it).
class DevLockWatch {
public:
    // The core lets go of the lock it holds while it opens the library and takes it again
    // a moment later: a release counts once the core has stayed away this long.
    static constexpr double kSettleMs = 500;

    explicit DevLockWatch(Clock::time_point t0) : t0_(t0), th_([this] { watch(); }) {}
    ~DevLockWatch()
    {
        stop_ = true;
        th_.join();
    }
    void set_core(pid_t pid) { core_ = pid; }
    bool released() const { return released_ms_.load() >= 0; }
    double taken_ms() const { return taken_ms_.load(); }
    double released_ms() const { return released_ms_.load(); }
    double others_ms() const { return others_ms_.load(); }
    // Bytes the card UART carried while the core held the lock.
    double bytes() const { return bytes_released_.load() - bytes_taken_.load(); }

private:
    void watch()
    {
        const std::string path = root_path("/var/run/okl_xbar_dll.pid");
        int fd = -1;
        auto last = Clock::now();
        double let_go = -1;
        while (!stop_ && released_ms_.load() < 0) {
            if (fd < 0)
                fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const auto now = Clock::now();
            if (fd >= 0) {
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                if (fcntl(fd, F_GETLK, &fl) == 0) {
                    const bool by_core = fl.l_type != F_UNLCK && fl.l_pid == core_.load();
                    if (by_core && taken_ms_.load() < 0) {
                        taken_ms_ = ms_since(t0_);
                        bytes_taken_ = uart_bytes();
                    } else if (by_core) {
                        let_go = -1;  // the core let go only for a moment
                    } else if (taken_ms_.load() >= 0 && let_go < 0) {
                        let_go = ms_since(t0_);
                        bytes_released_ = uart_bytes();
                    } else if (let_go >= 0 && ms_since(t0_) - let_go > kSettleMs) {
                        released_ms_ = let_go;
                    }
                    else if (fl.l_type != F_UNLCK && taken_ms_.load() < 0)
                        others_ms_ = others_ms_.load() + std::chrono::duration<double, std::milli>(now - last).count();
                }
            }
            last = now;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (fd >= 0)
            close(fd);
    }

    Clock::time_point t0_;
    std::atomic<pid_t> core_{-1};
    std::atomic<bool> stop_{false};
    std::atomic<double> taken_ms_{-1}, released_ms_{-1}, others_ms_{0};
    std::atomic<double> bytes_taken_{0}, bytes_released_{0};
    std::thread th_;
};

// Who holds the hardware lock, sampled from /proc/locks about every millisecond: the flock
// on the card UART is its last layer, held for the whole of every transaction. Each run of
// samples with one holder counts as one hold of that program.
class HwLockHolders {
public:
    HwLockHolders() : t0_(Clock::now()), th_([this] { watch(); }) {}
    ~HwLockHolders() { stop(); }
    void stop()
    {
        stop_ = true;
        if (th_.joinable())
            th_.join();
    }
    struct Hold {
        std::string who;
        double from_ms, to_ms;  // since the watch began
    };
    // Every hold in turn. Call after stop().
    const std::vector<Hold> &holds() const { return holds_; }
    double ms_now() const { return ms_since(t0_); }

private:
    // "dev:ino" of the card UART as /proc/locks writes it (hex major and minor).
    static std::string uart_key()
    {
        struct stat st {};
        if (stat(root_path("/dev/ttyPSC4").c_str(), &st) != 0)
            return {};
        char k[64];
        std::snprintf(k, sizeof(k), "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                      static_cast<unsigned long>(st.st_ino));
        return k;
    }
    static pid_t holder(const std::string &key)
    {
        std::ifstream in("/proc/locks");
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("FLOCK") == std::string::npos || line.find("->") != std::string::npos ||
                line.find(" " + key + " ") == std::string::npos)
                continue;
            std::istringstream f(line);
            std::string n, kind, adv, mode;
            long pid = 0;
            if (f >> n >> kind >> adv >> mode >> pid)
                return static_cast<pid_t>(pid);
        }
        return 0;
    }
    static std::string comm(pid_t pid)
    {
        std::ifstream c("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(c, name);
        return name.empty() ? "pid " + std::to_string(pid) : name;
    }
    void watch()
    {
        const std::string key = uart_key();
        if (key.empty())
            return;
        std::map<pid_t, std::string> names;
        pid_t cur = 0;
        double since = 0;
        while (!stop_) {
            const pid_t h = holder(key);
            const double now = ms_since(t0_);
            if (h != cur) {
                if (cur != 0)
                    holds_.push_back({names[cur], since, now});
                if (h != 0 && !names.count(h))
                    names[h] = comm(h);
                cur = h;
                since = now;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
        }
    }

    Clock::time_point t0_;
    std::atomic<bool> stop_{false};
    std::vector<Hold> holds_;
    std::thread th_;
};

// The core's own account of its start-up in the system log: "INIT over time =A -- B", each
// a second count and a microsecond count (not zero-padded); B - A in ms, or -1.
double logged_startup_ms()
{
    std::ifstream in(root_path("/var/log/messages"));
    std::string line;
    const std::string key = "INIT over time =";
    while (std::getline(in, line)) {
        const size_t at = line.find(key);
        if (at == std::string::npos)
            continue;
        long s1 = 0, u1 = 0, s2 = 0, u2 = 0;
        if (std::sscanf(line.c_str() + at + key.size(), "%ld.%ld -- %ld.%ld", &s1, &u1, &s2, &u2) == 4)
            return (static_cast<double>(s2 - s1) * 1e6 + static_cast<double>(u2 - u1)) / 1000.0;
    }
    return -1;
}

struct Mem {
    long rss_kib = 0;
    long pss_kib = 0;
    long pss_anon_kib = 0;  // of PSS, the process's own (heap, stacks); the rest is file pages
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
        m.pss_anon_kib = field_kib("/proc/" + pid + "/smaps_rollup", "Pss_Anon:");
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
    long pss = 0, anon = 0, max_rss = 0, streamd = 0;
    std::string max_name, line;
    for (const auto &kv : firmware_memory()) {
        pss += kv.second.pss_kib;
        anon += kv.second.pss_anon_kib;
        if (kv.second.rss_kib > max_rss) {
            max_rss = kv.second.rss_kib;
            max_name = kv.first;
        }
        if (kv.first.compare(0, 11, "okl_streamd") == 0)
            streamd = std::max(streamd, kv.second.rss_kib);
        line += " " + kv.first + "=" + std::to_string(kv.second.rss_kib) + "/" + std::to_string(kv.second.pss_kib);
    }
    // File pages (the libraries) are shared with every process of the host that maps them, so
    // their part of the sum moves with what else runs; the anonymous part is the system's own.
    std::printf("  memory %-9s PSS total %.1f MB (anonymous %.1f MB, file pages %.1f MB); largest RSS %.1f MB (%s)\n"
                "    RSS/PSS KiB:%s\n",
                when, pss / 1024.0, anon / 1024.0, (pss - anon) / 1024.0, max_rss / 1024.0, max_name.c_str(),
                line.c_str());
    figure(std::string("pss_") + when, pss / 1024.0, 12);
    figure(std::string("maxrss_") + when, max_rss / 1024.0, 10);
    figure(std::string("streamd_") + when, streamd / 1024.0, 10);
}

struct Inner {
    int out = 17;
    int switches = 400;
    int queries = 3000;
    double floor_ms = 153.6;
    double startup_waits_ms = 7940;
    double reset_waits_ms = 900;
    bool paced = false;
    bool memory = true;
};

// Sends line and waits for the reply that ends with end; the time in ms, or -1.
double ask(int fd, const std::string &line, const std::string &end, std::string &buf, int ms = 5000)
{
    const auto t0 = Clock::now();
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    return wait_text(fd, end, ms, buf) ? ms_since(t0) : -1;
}

void queries(int a, const Inner &in)
{
    const std::string o = std::to_string(in.out);
    // Route and direction queries of one port; the reply's last bytes tell its end.
    const std::pair<std::string, std::string> table[] = {
        {"#VID? " + o + "\r", ">" + o + "\r\n"},
        {"#AUD? " + o + "\r", ">" + o + "\r\n"},
        {"#PORT-DIRECTION? " + o + "\r", "\r\n"},
    };
    const double echo = percentile(echo_floor(table[0].first.size(), 2000), 0.5);
    const double handover = percentile(echo_floor(table[0].first.size(), 2000, handover_echo_connection), 0.5);
    std::printf("  loopback echo of a %zu-byte line: median %.1f us; through an epoll thread and a second thread, "
                "as the control server takes it: %.1f us\n",
                table[0].first.size(), echo * 1000, handover * 1000);
    std::string buf;
    for (const auto &[line, end] : table) {
        // One answer first: a query the system does not know is left out.
        if (ask(a, line, end, buf, 3000) < 0 || buf.find("ERR") != std::string::npos) {
            std::printf("  %s: no answer, left out\n", line.substr(0, line.size() - 1).c_str());
            buf.clear();
            continue;
        }
        std::vector<double> q;
        for (int i = 0; i < in.queries; ++i) {
            const double t = ask(a, line, end, buf);
            if (t < 0)
                break;
            q.push_back(t);
        }
        const std::string name = line.substr(1, line.size() - 2);
        std::printf("  %zu %s: median %.1f us p99 %.1f us; %.1fx the echo, %.1fx the two-thread echo\n", q.size(),
                    name.c_str(), percentile(q, 0.5) * 1000, percentile(q, 0.99) * 1000, percentile(q, 0.5) / echo,
                    percentile(q, 0.5) / handover);
        std::string key = name;
        for (char &c : key)
            if (c == ' ')
                c = '_';
        figure("query_" + key, percentile(q, 0.5), echo);
        figure("query_" + key + "_2thr", percentile(q, 0.5), handover);
    }
}

int run(const Inner &in)
{
    signal(SIGPIPE, SIG_IGN);
    RunningSystem sys;
    auto watch = std::make_unique<DevLockWatch>(Clock::now());
    sys.start_core([&watch](pid_t pid) { watch->set_core(pid); });
    sys.start("okl_panel");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const pid_t hub = sys.start("okl_hub");
    const int a = handshake(5000, 180000);
    if (a < 0 || sys.core < 0 || hub < 0) {
        std::fprintf(stderr, "bench_system: the system did not answer on TCP 5000\n");
        sys.stop();
        return 1;
    }
    for (int i = 0; i < 1800 && !watch->released(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (watch->released()) {
        // The core's bring-up, from its taking the device lock to its letting go; the paced
        // line carries every byte of it in turn, so its wire time adds to the waits.
        const double wire = in.paced ? wire_ms(watch->bytes()) : 0;
        const double floor = in.startup_waits_ms + wire;
        const double held = watch->released_ms() - watch->taken_ms();
        // The mandated waits run from the core's taking the lock in its start-up (the lock it
        // holds while it opens the library is a few ms apart from that and not seen here).
        const double logged = logged_startup_ms();
        std::printf("  start-up: the core took the device lock at %.0f ms (an application held it %.0f ms before), "
                    "released it %.0f ms later, %.0f bytes on the card UART; its start-up by its log %.0f ms; floor "
                    "%.0f ms (waits %.0f + wire %.0f); %.3fx\n",
                    watch->taken_ms(), watch->others_ms(), held, watch->bytes(), logged, floor, in.startup_waits_ms,
                    wire, logged / floor);
        figure("startup", logged, floor);
        // From outside, the core holds the lock from its library open on: the crosspoint
        // reset's waits come before the waits of its start-up.
        const double outside = floor + in.reset_waits_ms;
        std::printf("  start-up from outside: held %.0f ms against the waits with the crosspoint reset's %.0f ms: "
                    "%.3fx\n",
                    held, outside, held / outside);
        figure("startup_lock_held", held, outside);
        figure("startup_from_spawn", watch->released_ms(), outside);
    } else {
        std::printf("  start-up: the core did not release the device lock within 3 minutes\n");
    }
    watch.reset();

    const std::string warm = "3>" + std::to_string(in.out);
    std::string abuf;
    bool done = false;
    for (int i = 0; i < 180 && !done; ++i)
        done = ask(a, "#VID " + warm + "\r", "~01@VID " + warm + " \r\n", abuf, 1000) >= 0;
    if (!done) {
        std::fprintf(stderr, "bench_system: no switch carried out within 3 minutes\n");
        sys.stop();
        return 1;
    }
    // The environment monitor's first checks and the hub's start-up queries are under way.
    std::this_thread::sleep_for(std::chrono::seconds(12));
    if (in.memory)
        print_memory("rest");

    std::vector<double> sw;
    const double sw_bytes0 = in.switches > 0 ? uart_bytes() : 0;
    auto holders = std::make_unique<HwLockHolders>();
    std::vector<double> sw_from;  // when each switch was sent, on the holders' clock
    for (int i = 0; i < in.switches; ++i) {
        const std::string text = std::string(i % 2 ? "3" : "1") + ">" + std::to_string(in.out);
        sw_from.push_back(holders->ms_now());
        const double t = ask(a, "#VID " + text + "\r", "~01@VID " + text + " \r\n", abuf, 10000);
        if (t < 0) {
            std::fprintf(stderr, "bench_system: no reply to VID %s\n", text.c_str());
            break;
        }
        sw.push_back(t);
    }
    holders->stop();
    if (!sw.empty()) {
        // Bytes of the whole run (the monitor's and the polling's too) over the switches.
        const double wire = wire_ms((uart_bytes() - sw_bytes0) / static_cast<double>(sw.size()));
        std::printf("  %zu switches: median %.1f ms (%.2fx floor %.1f ms), p99 %.1f ms (%.2fx), max %.1f ms; card UART "
                    "%.1f ms of wire a switch\n",
                    sw.size(), percentile(sw, 0.5), percentile(sw, 0.5) / in.floor_ms, in.floor_ms,
                    percentile(sw, 0.99), percentile(sw, 0.99) / in.floor_ms, percentile(sw, 1.0), wire);
        figure("switch_median", percentile(sw, 0.5), in.floor_ms);
        figure("switch_p99", percentile(sw, 0.99), in.floor_ms);
        // A switch may find another program's transaction under way when it asks for the
        // lock; the longest the others must hold it is a card exchange with its 100 ms wait.
        std::map<std::string, std::vector<double>> by_who;
        for (const auto &h : holders->holds())
            by_who[h.who].push_back(h.to_ms - h.from_ms);
        std::printf("  hardware lock holds meanwhile (sampled every ms):");
        for (const auto &kv : by_who)
            std::printf(" %s %zu, median %.1f, p99 %.1f, max %.1f ms;", kv.first.c_str(), kv.second.size(),
                        percentile(kv.second, 0.5), percentile(kv.second, 0.99), percentile(kv.second, 1.0));
        // The slowest switches, each with the holds in its time in turn (ms).
        std::vector<size_t> order(sw.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return sw[x] > sw[y]; });
        for (size_t k = 0; k < order.size() && k < 4; ++k) {
            const size_t i = order[k];
            std::printf("\n    switch of %.1f ms:", sw[i]);
            for (const auto &h : holders->holds())
                if (h.to_ms > sw_from[i] && h.from_ms < sw_from[i] + sw[i])
                    std::printf(" %s %.0f (from %+.0f)", h.who.c_str(), h.to_ms - h.from_ms, h.from_ms - sw_from[i]);
        }
        std::printf("\n  switch p99 against the floor plus one card exchange's wait (%.1f ms): %.2fx\n",
                    in.floor_ms + kExchangeWaitMs, percentile(sw, 0.99) / (in.floor_ms + kExchangeWaitMs));
        figure("switch_p99_behind_one", percentile(sw, 0.99), in.floor_ms + kExchangeWaitMs);
    }
    holders.reset();

    if (in.queries > 0)
        queries(a, in);

    if (in.memory) {
        // Two rounds of 32 TCP clients (one is the client above; the first round leaves before
        // the second comes, so that what the first left behind shows) and 20 UDP peers, each
        // answered once.
        const std::string q = "#VID? " + std::to_string(in.out) + "\r";
        const std::string qend = ">" + std::to_string(in.out) + "\r\n";
        std::vector<int> clients;
        for (int round = 0; round < 2; ++round) {
            for (int fd : clients)
                close(fd);
            clients.clear();
            for (int i = 1; i < 32; ++i) {
                const int fd = handshake(5000, 10000);
                if (fd >= 0)
                    clients.push_back(fd);
            }
            for (int fd : clients) {
                std::string buf;
                ask(fd, q, qend, buf);
            }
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
        std::printf("  %zu TCP clients, %zu UDP peers\n", clients.size() + 1, peers.size());
        print_memory("clients");
        for (int fd : clients)
            close(fd);
        for (int fd : peers)
            close(fd);
        close(a);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        print_memory("after");
    } else {
        close(a);
    }
    sys.stop();
    // For tracing: the system log kept where BENCH_SYSTEM_LOG names.
    if (const char *keep = getenv("BENCH_SYSTEM_LOG")) {
        std::ifstream from(root_path("/var/log/messages"), std::ios::binary);
        std::ofstream(keep, std::ios::binary) << from.rdbuf();
    }
    return sw.size() == static_cast<size_t>(in.switches) ? 0 : 1;
}

// ---- the outer run ------------------------------------------------------------------------

struct Setup {
    const char *name;
    const char *chassis;
    int out;
    double startup_waits_ms;  // the mandated waits of the chassis's start-up
    double reset_waits_ms;    // those of the crosspoint reset in the core's library open
    bool paced, disk, switches, queries, memory;
};

// Mandated start-up waits: 7.94 s with 17 card slots, 6.86 s with 8; the crosspoint reset
// waits 0.9 s for its one chip on 34 ports, 1.8 s for the two on 16.
const Setup kSetups[] = {
    {"34", "chassis34.json", 17, 7940, 900, false, false, true, true, true},
    {"34paced", "chassis34.json", 17, 7940, 900, true, false, true, false, false},
    {"34disk", "chassis34.json", 17, 7940, 900, false, true, true, false, false},
    {"16", "chassis16.json", 9, 6860, 1800, false, false, false, false, false},
    {"16paced", "chassis16.json", 9, 6860, 1800, true, false, false, false, false},
};

// Runs one set-up in its sandbox; its figures by name (value, floor).
std::map<std::string, std::pair<double, double>> run_setup(const Setup &s, int switches, int queries, double floor_ms)
{
    std::map<std::string, std::pair<double, double>> figs;
    int p[2];
    if (pipe(p) != 0)
        return figs;
    std::vector<std::string> opts;
    if (s.paced)
        opts.insert(opts.end(), {"--sim-arg", "--pace"});
    if (s.disk)
        opts.push_back("--disk-tmp");
    const std::vector<std::string> inner{"--inner",
                                         "--out",
                                         std::to_string(s.out),
                                         "--switches",
                                         std::to_string(s.switches ? switches : 0),
                                         "--queries",
                                         std::to_string(s.queries ? queries : 0),
                                         "--floor-ms",
                                         std::to_string(floor_ms),
                                         "--startup-waits-ms",
                                         std::to_string(s.startup_waits_ms),
                                         "--reset-waits-ms",
                                         std::to_string(s.reset_waits_ms),
                                         s.paced ? "--paced" : "--unpaced",
                                         s.memory ? "--memory" : "--no-memory"};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        exec_args(sandbox_args(std::string(OKL_CHASSIS_DIR) + "/" + s.chassis, opts, inner));
    }
    close(p[1]);
    FILE *in = fdopen(p[0], "r");
    char line[4096];
    while (in != nullptr && fgets(line, sizeof(line), in) != nullptr) {
        char name[256];
        double v = 0, f = 0;
        if (std::sscanf(line, "FIGURE %255s %lf %lf", name, &v, &f) == 3)
            figs[name] = {v, f};
        else {
            std::fputs(line, stdout);
            std::fflush(stdout);
        }
    }
    if (in != nullptr)
        fclose(in);
    waitpid(pid, nullptr, 0);
    return figs;
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char **argv)
{
    Inner in;
    bool inner = false;
    int switches = 400, queries = 3000;
    double floor_ms = 153.6;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string o = argv[i];
        const bool more = i + 1 < argc;
        if (o == "--inner")
            inner = true;
        else if (o == "--switches" && more)
            switches = std::atoi(argv[++i]);
        else if (o == "--queries" && more)
            queries = std::atoi(argv[++i]);
        else if (o == "--floor-ms" && more)
            floor_ms = std::atof(argv[++i]);
        else if (o == "--out" && more)
            in.out = std::atoi(argv[++i]);
        else if (o == "--startup-waits-ms" && more)
            in.startup_waits_ms = std::atof(argv[++i]);
        else if (o == "--reset-waits-ms" && more)
            in.reset_waits_ms = std::atof(argv[++i]);
        else if (o == "--only" && more)
            only = argv[++i];
        else if (o == "--paced" || o == "--unpaced")
            in.paced = o == "--paced";
        else if (o == "--memory" || o == "--no-memory")
            in.memory = o == "--memory";
    }
    if (inner && in_sandbox()) {
        setvbuf(stdout, nullptr, _IOLBF, 0);
        in.switches = switches;
        in.queries = queries;
        in.floor_ms = floor_ms;
        const int rc = run(in);
        std::fflush(stdout);
        return rc;
    }

    std::map<std::string, std::map<std::string, std::pair<double, double>>> all;
    std::map<std::string, std::string> load;
    for (const Setup &s : kSetups) {
        if (!only.empty() && only != s.name)
            continue;
        std::printf("== %s: %s%s%s (load %s)\n", s.name, s.chassis, s.paced ? ", paced card UART" : "",
                    s.disk ? ", /tmp on disk" : ", /tmp in RAM", load_average().c_str());
        std::fflush(stdout);
        all[s.name] = run_setup(s, switches, queries, floor_ms);
        load[s.name] = load_average();
    }

    // Side by side: each figure of each set-up as value / floor.
    std::map<std::string, bool> names;
    for (const auto &kv : all)
        for (const auto &f : kv.second)
            names[f.first] = true;
    std::printf("\n%-30s", "ratio to floor");
    for (const Setup &s : kSetups)
        if (all.count(s.name))
            std::printf(" %12s", s.name);
    std::printf("\n");
    for (const auto &n : names) {
        std::printf("%-30s", n.first.c_str());
        for (const Setup &s : kSetups) {
            if (!all.count(s.name))
                continue;
            const auto &figs = all[s.name];
            const auto it = figs.find(n.first);
            if (it == figs.end())
                std::printf(" %12s", "-");
            else
                std::printf(" %11.2fx", it->second.first / it->second.second);
        }
        std::printf("\n");
    }
    std::printf("%-30s", "load after the set-up");
    for (const Setup &s : kSetups)
        if (load.count(s.name))
            std::printf(" %12s", load[s.name].substr(0, load[s.name].find(' ')).c_str());
    std::printf("\n(memory rows: MB / the bound: PSS 12 MB, RSS 10 MB)\n");
    return 0;
}
