// Key press to LCD update on the front panel: 50 MENU presses on a running okl_panel, each
// timed from the simulator time at which the key report left the simulated key board to
// the simulator time of the last LCD change it caused (both on the simulator's clock),
// beside the panel's 100 ms key poll, its floor.
//
// The program runs itself inside okl_sandbox (fresh root, okl_sim on the 34-port chassis)
// and starts okl_hwsrv and okl_panel there; it plays okl_hub for the panel: it holds the
// hub's pid-file lock until the port directions are set.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "okl_basetool.h"
#include "okl_root.h"
#include "okl_sandbox_chassis.h"
#include "okl_xbar_dll_for_app.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPresses = 50;
constexpr double kKeyPollMs = 100.0;
// The LCD counts as settled after a key when it has not changed for this long.
constexpr auto kSettle = 400ms;

Json::Value simctl(const std::vector<std::string> &args)
{
    std::vector<std::string> all = {"okl_simctl", "--root", okl_root()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char *> argv;
    for (const auto &a : all)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::vector<char> out(64 * 1024);
    if (okl_btool_run_argv_back(argv.data(), out.data(), static_cast<int>(out.size()), nullptr) <= 0)
        return Json::Value();
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::istringstream in(out.data());
    Json::parseFromStream(b, in, &v, &errs);
    return v;
}

pid_t start_program(const char *name)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(okl_root_path("/var/log/messages").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execlp(name, name, static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// okl_hwsrv and okl_panel up, the port directions set as okl_hub sets them, the panel home.
struct System {
    pid_t hwsrv = -1, panel = -1;
    OBJ_OKL_XBAR_HANDLE *h = nullptr;
    bool ok = false;

    System()
    {
        // okl_hub's start-up barrier, held until the directions are set.
        const int hub = open(okl_root_path("/var/run/okl_hub.pid").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (hub < 0 || fcntl(hub, F_SETLK, &fl) != 0)
            return;
        hwsrv = start_program("okl_hwsrv");
        if (!wait_until([] { return access(okl_root_path("/var/run/okl_xbar_dll.pid").c_str(), F_OK) == 0; }, 20s))
            return;
        panel = start_program("okl_panel");
        h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
        if (h == nullptr)
            return;
        bool held = false;
        wait_until(
            [&] {
                const int lock = okl_xbar_get_devlock(h);
                held = held || lock == 1;
                return held && lock == 0;
            },
            70s);
        std::vector<OKL_XBAR_OBJ_PORT> ports;
        for (u32 slot = 1; slot <= h->slot_number; ++slot) {
            const int dir = okl_xbar_get_card_infor_direction(h, slot);
            if (dir == em_matrix_in || dir == em_matrix_out)
                for (u32 p = 2 * slot - 1; p <= 2 * slot; ++p)
                    ports.push_back({p, static_cast<EM_MATRIX_IO_TYPE>(dir), em_matrix_poweron});
        }
        if (!ports.empty()) {
            okl_xbar_set_video_mutil_pipe_io(h, ports.data(), static_cast<u16>(ports.size()));
            okl_xbar_set_audio_mutil_pipe_io(h, ports.data(), static_cast<u16>(ports.size()));
        }
        close(hub);
        ok = wait_until([] { return simctl({"lcd"})["rows"][0].asString().rfind("VOSW: ", 0) == 0; }, 60s);
    }
    ~System()
    {
        if (h != nullptr)
            okl_xbar_close(h);
        for (pid_t p : {panel, hwsrv})
            if (p > 0) {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
    }
};

System *g_sys = nullptr;

int keys_waiting() { return simctl({"status"})["keyboard"]["reports_waiting"].asInt(); }

// One MENU press: from its first report leaving the key board to the last LCD change it
// caused, in milliseconds; negative when the LCD did not change.
double one_press()
{
    wait_until([] { return keys_waiting() == 0; }, 5s);
    const Json::UInt64 before = simctl({"lcd"})["changed_us"].asUInt64();
    const Json::UInt64 sent = simctl({"key", "MENU"})["sent_us"].asUInt64();
    Json::UInt64 changed = before;
    auto last_change = std::chrono::steady_clock::now();
    const auto end = last_change + 5s;
    while (std::chrono::steady_clock::now() < end) {
        const Json::UInt64 now = simctl({"lcd"})["changed_us"].asUInt64();
        if (now != changed) {
            changed = now;
            last_change = std::chrono::steady_clock::now();
        } else if (changed > sent && changed != before && std::chrono::steady_clock::now() - last_change > kSettle) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (changed <= sent || changed == before)
        return -1.0;
    return static_cast<double>(changed - sent) / 1000.0;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

void BM_MenuKeyToLcd(benchmark::State &state)
{
    if (g_sys == nullptr || !g_sys->ok) {
        state.SkipWithError("the panel did not come up");
        return;
    }
    std::vector<double> ms;
    int missed = 0;
    for (auto _ : state) {
        const double t = one_press();
        if (t < 0) {
            ++missed;
            state.SetIterationTime(0);
            continue;
        }
        ms.push_back(t);
        state.SetIterationTime(t / 1000.0);
    }
    const double median = percentile(ms, 0.5), p95 = percentile(ms, 0.95);
    state.counters["median_ms"] = median;
    state.counters["p95_ms"] = p95;
    state.counters["poll_ms"] = kKeyPollMs;
    state.counters["median_per_poll"] = median / kKeyPollMs;
    state.counters["p95_per_poll"] = p95 / kKeyPollMs;
    state.counters["missed"] = missed;
}
BENCHMARK(BM_MenuKeyToLcd)->Iterations(kPresses)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (!oklsbx::in_sandbox())
        oklsbx::reexec_in_sandbox(OKL_SANDBOX_BIN, OKL_BENCH_BUILD_DIR, argc, argv);
    benchmark::Initialize(&argc, argv);
    System sys;
    g_sys = &sys;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sys = nullptr;
    return 0;
}
