// okl_sentry in steady state on the 34-port chassis, over one minute: its CPU time (user +
// system, from /proc), and the card-link time its exchanges occupy (from the simulator's
// frame log and routing-register writes: route opened before the frame, closed after it)
// beside the Parts' own wait of 100 ms per exchange.
//
//   bench_sentry [benchmark options]
// runs itself again inside platform/okl_sandbox, starts okl_hwsrv, waits for its cards,
// starts okl_sentry, lets it settle and measures the next minute.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "bench_support.h"

using namespace benchsupport;

extern char **environ;

namespace {

using namespace std::chrono_literals;

// Starts argv[0], found through PATH, with standard output truncated into out and standard error
// appended to the log. Returns -1 when the start fails; otherwise the caller owns the child and
// has to wait for it. OKL_ROOT must be set, because a std::string cannot be built from a null
// getenv result.
pid_t spawn(const std::vector<std::string> &argv, const char *out = "/dev/null")
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Program logs go where the sandbox keeps them.
    const std::string log = std::string(getenv("OKL_ROOT")) + "/var/log/messages";
    posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<char *> a;
    for (const std::string &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs okl_simctl to its end and parses what it printed. The wait comes before the read because
// the file is complete only once the child has exited. Every call truncates the same file, so
// calls must not overlap.
Json::Value simctl(const std::vector<std::string> &args)
{
    const std::string out = std::string(getenv("OKL_ROOT")) + "/tmp/bench_simctl.json";
    std::vector<std::string> argv{"okl_simctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = spawn(argv, out.c_str());
    int st = 0;
    waitpid(pid, &st, 0);
    std::ifstream in(out);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string err;
    Json::parseFromStream(b, in, &v, &err);
    return v;
}

// utime + stime of a process, in milliseconds.
double cpu_ms(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // The command name in field 2 may itself hold spaces or parentheses, so the search takes the
    // last one. Skipping it and the blank after it lands on field 3, which is why the count below
    // starts at 3.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream f(text.substr(close + 2));
    std::string field;
    unsigned long long ut = 0, st = 0;
    for (int i = 3; f >> field; ++i) {
        if (i == 14)
            ut = std::stoull(field);
        if (i == 15) {
            st = std::stoull(field);
            break;
        }
    }
    // Clock ticks become milliseconds: at 100 ticks per second, 250 ticks give 2500 ms.
    return static_cast<double>(ut + st) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The monitor's own queries and commands: parameter service (0x80) of the fan (35),
// temperature (125), voltage (126), type-version (170) and PoE (171) codes.
bool monitor_frame(const std::string &hex)
{
    // Seven blank-separated hex bytes are needed, so a shorter frame is rejected by the conversion
    // count and anything after the seventh is ignored. For example, "EB 5F 80 02 00 A5 23" matches
    // through 80, 00 and 23.
    unsigned b[7] = {0};
    if (std::sscanf(hex.c_str(), "%x %x %x %x %x %x %x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6]) != 7)
        return false;
    return b[2] == 0x80 && (b[4] == 0 || b[4] == 1) &&
           (b[6] == 0x23 || b[6] == 0x7D || b[6] == 0x7E || b[6] == 0xAA || b[6] == 0xAB);
}

void BM_SentrySteadyMinute(benchmark::State &state)
{
    for (auto _ : state) {
        const pid_t server = spawn({"okl_hwsrv"});
        std::this_thread::sleep_for(30s);
        const pid_t sentry = spawn({"okl_sentry"});
        std::this_thread::sleep_for(25s);
        // Clearing here drops the routing writes of the start-up, so the list read after the
        // minute begins with the window. Frames are cut to the same window further down, by the
        // times of the first and last routing write.
        simctl({"writes", "clear"});
        const double cpu0 = cpu_ms(sentry);
        const auto w0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(60s);
        // CPU and wall time are both taken before okl_simctl runs again, so the log queries stay
        // out of the measurement. The wall time is measured because a sleep may last longer than
        // asked.
        const double cpu1 = cpu_ms(sentry);
        const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();

        // Routing writes of the window, oldest first.
        std::vector<std::pair<long long, int>> routes;
        const Json::Value writes = simctl({"writes"});
        for (const Json::Value &w : writes["writes"]) {
            const std::string a = w["addr"].asString();
            if (a == "0x0030" || a == "0x0050" || a == "0x0060")
                routes.emplace_back(w["t_ms"].asInt64(), w["value"].asInt());
        }
        const long long first = routes.empty() ? 0 : routes.front().first;
        const long long last = routes.empty() ? 0 : routes.back().first;
        int exchanges = 0;
        double link_ms = 0;
        for (int slot : {1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 14, 15, 17, 19, 20}) {
            const Json::Value heard = simctl({"frames", std::to_string(slot)});
            for (const Json::Value &f : heard["frames"]) {
                const long long t = f["t_ms"].asInt64();
                if (f["broadcast"].asBool() || t < first || t > last || !monitor_frame(f["hex"].asString()))
                    continue;
                // The large second value sorts after any register value of the same millisecond,
                // so this finds the first write strictly later than t, and the one before it is
                // the latest at or before t. With writes at 1000 and 1040, a frame at 1010 adds 40
                // ms. This relies on the writes being in time order.
                auto after = std::upper_bound(routes.begin(), routes.end(), std::make_pair(t, 1 << 30));
                if (after == routes.begin() || after == routes.end())
                    continue;
                ++exchanges;
                link_ms += static_cast<double>(after->first - std::prev(after)->first);
            }
        }
        // Exchange rates use the span between the first and last routing write: 40 exchanges over
        // 30000 ms give 80 per minute. A zero span reports zero rates. The CPU figures are scaled
        // by wall_ms instead.
        const double span_min = static_cast<double>(last - first) / 60000.0;
        const double per_min = span_min > 0 ? 1.0 / span_min : 0;
        state.counters["cpu_ms_per_min"] = (cpu1 - cpu0) * 60000.0 / wall_ms;
        state.counters["cpu_share"] = (cpu1 - cpu0) / wall_ms;
        state.counters["exchanges_per_min"] = exchanges * per_min;
        state.counters["link_ms_per_min"] = link_ms * per_min;
        state.counters["wait_floor_ms_per_min"] = exchanges * 100.0 * per_min;
        state.counters["link_to_floor"] = exchanges > 0 ? link_ms / (exchanges * 100.0) : 0;
        kill(sentry, SIGTERM);
        kill(server, SIGTERM);
        waitpid(sentry, nullptr, 0);
        waitpid(server, nullptr, 0);
    }
}
BENCHMARK(BM_SentrySteadyMinute)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    // Unless both variables are set, the process replaces itself with the sandbox, passing its own
    // path and options along. execv returns only on failure, so the lines after it are the error
    // path.
    if (getenv("OKL_SANDBOX_INNER") == nullptr || getenv("OKL_ROOT") == nullptr) {
        std::vector<std::string> a{OKL_SANDBOX_BIN, "--build", OKL_BUILD_DIR_PATH, "--", self_exe()};
        for (int i = 1; i < argc; ++i)
            a.push_back(argv[i]);
        std::vector<char *> v;
        for (std::string &s : a)
            v.push_back(s.data());
        v.push_back(nullptr);
        execv(v[0], v.data());
        std::perror("okl_sandbox");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
