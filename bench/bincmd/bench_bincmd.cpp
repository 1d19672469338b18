// Binary protocol on the simulated RS-232 port: the time from the last byte of a frame
// written on the client end to the last byte of its answer, for identify (no library
// call) and a one-route video switch, beside the ASCII "#VID" switch through okl_seriald
// with libokl_cmdset on the USB serial port. Floors: a plain echo of four bytes on the
// same simulated line (no server), and the library's stash and commit called directly.
//
//   bench_bincmd [benchmark options]
// runs itself again inside platform/okl_sandbox, with the hardware server on the default
// 34-port chassis and port directions set as the main application sets them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "okl_root.h"
#include "okl_xbar_dll_for_app.h"

#include "bench_running_system.h"
#include "bench_support.h"

using namespace benchsupport;

extern char **environ;

namespace {

std::string bin(const std::string &name) { return std::string(OKL_BUILD_DIR_PATH) + "/bin/" + name; }

int open_raw(const std::string &abs)
{
    const int fd = open(okl_root_path(abs).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        tcflush(fd, TCIOFLUSH);
    }
    return fd;
}

// Writes the request, then reads until the answer ends with `tail`; the time from the
// write's return to the answer's last byte, or a negative value on time-out.
double round_trip(int fd, const std::string &req, const std::string &tail, std::string &got)
{
    got.clear();
    if (write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size()))
        return -1;
    const auto t0 = Clock::now();
    while (got.size() < tail.size() || got.compare(got.size() - tail.size(), tail.size(), tail) != 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return -1;
        char b[256];
        const ssize_t n = read(fd, b, sizeof(b));
        if (n <= 0)
            return -1;
        got.append(b, static_cast<size_t>(n));
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

struct Rig {
    OBJ_OKL_XBAR_HANDLE *h = nullptr;
    int bin_fd = -1;    // client end of ttyPSC2 (binary server)
    int ascii_fd = -1;  // client end of ttyPSC6 (ASCII server)
    int in1 = 0, in2 = 0, out = 0;
    std::vector<pid_t> pids;
};
Rig g;

std::string frame(int a, int b, int c, int d = 0x81)
{
    return std::string{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}

void BM_BinaryIdentify(benchmark::State &state)
{
    std::string got;
    for (auto _ : state) {
        const double us = round_trip(g.bin_fd, frame(0x3D, 0x81, 0x8A), frame(0x7D, 0xD1, 0xCA), got);
        if (us < 0) {
            state.SkipWithError("no answer");
            return;
        }
        state.SetIterationTime(us / 1e6);
    }
}

void BM_BinaryVideoSwitch(benchmark::State &state)
{
    std::string got;
    int i = 0;
    for (auto _ : state) {
        const int in = (i++ % 2) ? g.in2 : g.in1;
        const std::string f = frame(0x01, 0x80 | in, 0x80 | g.out);
        const double us = round_trip(g.bin_fd, f, frame(0x41, 0x80 | in, 0x80 | g.out), got);
        if (us < 0) {
            state.SkipWithError("no answer");
            return;
        }
        state.SetIterationTime(us / 1e6);
    }
}

void BM_AsciiVidSwitch(benchmark::State &state)
{
    if (g.ascii_fd < 0) {
        state.SkipWithError("no ASCII library");
        return;
    }
    std::string got;
    int i = 0;
    for (auto _ : state) {
        const int in = (i++ % 2) ? g.in2 : g.in1;
        const std::string line = "#VID " + std::to_string(in) + ">" + std::to_string(g.out) + "\r";
        const double us = round_trip(g.ascii_fd, line, "\r\n", got);
        if (us < 0) {
            state.SkipWithError("no answer");
            return;
        }
        state.SetIterationTime(us / 1e6);
    }
}

bool start_binary_server();

// Floor of a round trip: four bytes echoed by a thread on the server end of the line.
void BM_FloorLineEcho(benchmark::State &state)
{
    const int srv = open_raw("/dev/ttyPSC2");
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        char b[64];
        while (!stop) {
            pollfd p{srv, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = read(srv, b, sizeof(b));
            if (n > 0 && write(srv, b, static_cast<size_t>(n)) < 0) {
            }
        }
    });
    std::string got;
    for (auto _ : state) {
        const double us = round_trip(g.bin_fd, frame(0x3D, 0x81, 0x8A), frame(0x3D, 0x81, 0x8A), got);
        if (us < 0) {
            state.SkipWithError("no echo");
            break;
        }
        state.SetIterationTime(us / 1e6);
    }
    stop = true;
    echo.join();
    close(srv);
    // From here on the line is the binary server's.
    if (!start_binary_server())
        std::fprintf(stderr, "bench_bincmd: the binary server does not answer\n");
}

// Floor of a switch: the library's stash and commit of one route, called directly.
void BM_FloorLibrarySwitch(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        const int in = (i++ % 2) ? g.in2 : g.in1;
        const auto t0 = Clock::now();
        okl_xbar_stash_video_switch_data(g.h, static_cast<u32>(in), static_cast<u32>(g.out));
        okl_xbar_set_video_switch_done(g.h);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

// The hardware server, the directions of a started device, and the two serial servers.
bool set_up()
{
    // The hardware server's log goes to the sandbox log, where its start is read.
    const pid_t core = spawn({"okl_hwsrv"});
    g.pids.push_back(core);
    if (!wait_log("INIT over", 120))
        return false;
    g.h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (g.h == nullptr || okl_xbar_set_devlock(g.h, 1, 1) != 0)
        return false;
    std::vector<OKL_XBAR_OBJ_PORT> list;
    const int n = okl_xbar_get_device_type(g.h);
    for (int slot = 1; slot <= n / 2; ++slot) {
        const int dir = okl_xbar_get_card_infor_direction(g.h, static_cast<u32>(slot));
        if (okl_xbar_get_card_infor_workstatus(g.h, static_cast<u32>(slot)) != em_matrix_card_normal ||
            (dir != em_matrix_in && dir != em_matrix_out))
            continue;
        for (int p = 2 * slot - 1; p <= 2 * slot; ++p)
            list.push_back(OKL_XBAR_OBJ_PORT{static_cast<u32>(p), static_cast<EM_MATRIX_IO_TYPE>(dir), em_matrix_poweron});
    }
    okl_xbar_set_video_mutil_pipe_io(g.h, list.data(), static_cast<u16>(list.size()));
    okl_xbar_set_devlock(g.h, 0, 0);
    okl_xbar_set_devstat(g.h, em_matrix_dev_normal);
    for (int p = 1; p <= n; ++p) {
        const int d = okl_xbar_get_active_video_pipe_io(g.h, static_cast<u32>(p));
        if (d == em_matrix_in && g.in1 == 0)
            g.in1 = p;
        else if (d == em_matrix_in && g.in2 == 0)
            g.in2 = p;
        else if (d == em_matrix_out && g.out == 0)
            g.out = p;
    }
    if (g.in1 == 0 || g.in2 == 0 || g.out == 0)
        return false;
    g.bin_fd = open_raw("/dev/client-ttyPSC2");
    if (access((std::string(OKL_BUILD_DIR_PATH) + "/lib/libokl_cmdset.so").c_str(), F_OK) == 0) {
        g.ascii_fd = open_raw("/dev/client-ttyPSC6");
        g.pids.push_back(spawn({bin("okl_seriald"), "-m", "libokl_cmdset.so", "/dev/ttyPSC6"}, Output::none));
    }
    return true;
}

bool start_binary_server()
{
    g.pids.push_back(spawn({bin("okl_seriald"), "-m", "libokl_bincmd.so", "/dev/ttyPSC2"}, Output::none));
    std::string got;
    for (int i = 0; i < 40; ++i)
        if (round_trip(g.bin_fd, frame(0x3D, 0x81, 0x8A), frame(0x7D, 0xD1, 0xCA), got) >= 0)
            return true;
    return false;
}

void tear_down()
{
    for (auto it = g.pids.rbegin(); it != g.pids.rend(); ++it)
        if (*it > 0) {
            // The serial servers end on SIGINT only; SIGTERM is not theirs to act on.
            kill(*it, SIGINT);
            waitpid(*it, nullptr, 0);
        }
    if (g.h != nullptr)
        okl_xbar_close(g.h);
}

int run_bench(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (!set_up()) {
        std::fprintf(stderr, "bench_bincmd: set-up failed\n");
        tear_down();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // The echo floor first: the line's server end is the benchmark's own until it starts
    // the binary server.
    benchmark::RegisterBenchmark("BM_FloorLineEcho", BM_FloorLineEcho)
        ->UseManualTime()
        ->Iterations(2000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_BinaryIdentify", BM_BinaryIdentify)
        ->UseManualTime()
        ->Iterations(2000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_BinaryVideoSwitch", BM_BinaryVideoSwitch)
        ->UseManualTime()
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AsciiVidSwitch", BM_AsciiVidSwitch)
        ->UseManualTime()
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FloorLibrarySwitch", BM_FloorLibrarySwitch)
        ->UseManualTime()
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tear_down();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (in_sandbox())
        return run_bench(argc, argv);
    reexec_in_sandbox(argc, argv);
}
