// LOAD throughput: a 1 MiB system package uploaded over TCP to okl_streamd (real protocol
// library) in packets of 1024 data bytes and 2 check bytes, each acknowledged before the
// next is sent; beside it the same stop-and-wait exchange (1030-byte packet out, "~XXXX OK"
// back) over a bare loopback TCP socket. The ratio x_bare_tcp is the figure to watch.
//
//   bench_load [benchmark options]
// runs itself again inside platform/okl_sandbox, where it plays the core (a session named
// okl_hwsrv with the device state normal); the upload tool is a stand-in that only logs.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "okl_prtl_frame_define.h"
#include "okl_root.h"
#include "okl_xbar_dll.h"
#include "okl_xbar_dll_for_core.h"

#include "bench_servers.h"
#include "bench_stage.h"
#include "bench_support.h"

using namespace benchsupport;

extern char **environ;

namespace {

constexpr char kStageEnv[] = "LOAD_BENCH_STAGE";
constexpr size_t kTotal = 1u << 20;
constexpr size_t kData = 1024;

std::string bin(const std::string &name) { return std::string(OKL_BUILD_DIR_PATH) + "/bin/" + name; }

std::string packet(u16 id, const char *data, size_t n)
{
    const size_t len = n + 2;
    std::string p;
    p += static_cast<char>(id >> 8);
    p += static_cast<char>(id & 0xFF);
    p += static_cast<char>((len >> 8) & 0xFF);
    p += static_cast<char>(len & 0xFF);
    p.append(data, n);
    p += "\x12\x34";
    return p;
}

std::string ack(u16 id)
{
    char b[16];
    std::snprintf(b, sizeof(b), "~%04X OK\r\n", id);
    return b;
}

bool send_all(int fd, const std::string &s)
{
    size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// The client side of one upload's packets: each sent, its acknowledgement awaited.
bool stop_and_wait(int fd, const std::string &data, std::string &buf)
{
    u16 id = 0;
    for (size_t at = 0; at < data.size(); at += kData) {
        ++id;
        if (!send_all(fd, packet(id, data.data() + at, std::min(kData, data.size() - at))) ||
            !wait_text(fd, ack(id), 5000, buf))
            return false;
    }
    return true;
}

double g_bare_ms = 0;

void BM_BareTcpStopAndWait(benchmark::State &state)
{
    LoopbackServer peer([](int c) {
        std::string in;
        char b[4096];
        for (ssize_t n; (n = recv(c, b, sizeof(b), 0)) > 0;) {
            in.append(b, static_cast<size_t>(n));
            // Whole packets: number, length, data and check bytes.
            while (in.size() >= 4) {
                const size_t len = static_cast<u8>(in[2]) << 8 | static_cast<u8>(in[3]);
                if (in.size() < 4 + len)
                    break;
                const u16 id = static_cast<u16>(static_cast<u8>(in[0]) << 8 | static_cast<u8>(in[1]));
                in.erase(0, 4 + len);
                const std::string r = ack(id);
                send(c, r.data(), r.size(), MSG_NOSIGNAL);
            }
        }
    });
    const int fd = tcp_connect(peer.port());
    const std::string data(kTotal, 'B');
    std::string buf;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!stop_and_wait(fd, data, buf)) {
            state.SkipWithError("bare exchange lost");
            break;
        }
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    close(fd);
    g_bare_ms = total / static_cast<double>(state.iterations());
    state.counters["ms_per_MiB"] = g_bare_ms;
}
BENCHMARK(BM_BareTcpStopAndWait)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_LoadOverTcp(benchmark::State &state)
{
    FifoProgram srv({bin("okl_streamd"), "-p", "5000"}, SIGKILL);
    const int fd = handshake(5000, 10000, 1000, 20);
    std::string buf;
    if (fd < 0) {
        state.SkipWithError("okl_streamd did not answer");
    } else {
        const std::string data(kTotal, 'L');
        const std::string line = "#LOAD BENCH.XPKB," + std::to_string(kTotal) + "\r";
        double total = 0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            if (!send_all(fd, line) || !wait_text(fd, "READY\r\n", 5000, buf) || !stop_and_wait(fd, data, buf)) {
                state.SkipWithError("upload failed");
                break;
            }
            total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            // The next upload starts once this one is over: its tool (the stand-in) has
            // ended, and the device answers a handshake again.
            for (int i = 0; i < 100; ++i) {
                buf.clear();
                send_all(fd, "#\r");
                if (wait_text(fd, "OK\r\n", 100, buf))
                    break;
            }
            wait_text(fd, "\n", 100, buf);
            buf.clear();
        }
        const double ms = total / static_cast<double>(state.iterations());
        state.counters["ms_per_MiB"] = ms;
        if (g_bare_ms > 0)
            state.counters["x_bare_tcp"] = ms / g_bare_ms;
        close(fd);
    }
}
BENCHMARK(BM_LoadOverTcp)->Iterations(5)->Unit(benchmark::kMillisecond);

// The protocol library's own share: the same upload fed to a session in this process,
// every acknowledgement captured by the writer.
struct Capture {
    char clinfo[OKL_PRTL_CLINFO_LEN] = "okl_streamd 1 2 127.0.0.1 4000";
    std::string out;
};

int capture(const u8 *b, int n, void *ctx)
{
    static_cast<Capture *>(ctx)->out.append(reinterpret_cast<const char *>(b), static_cast<size_t>(n));
    return n;
}

void BM_LoadInProcess(benchmark::State &state)
{
    void *dl = dlopen("libokl_cmdset.so", RTLD_NOW);
    auto *obj = dl ? static_cast<OBJ_OKL_PTRL_FRAME *>(dlsym(dl, "g_okl_prtl_obj")) : nullptr;
    OBJ_OKL_XBAR_HANDLE *h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (obj == nullptr || h == nullptr) {
        state.SkipWithError("library or session not opened");
        return;
    }
    okl_xbar_set_devstat(h, em_matrix_dev_normal);
    double t_line = 0;
    Capture port;
    void *s = obj->init(capture, &port);
    obj->init_dll(s, h);
    obj->timeout_set(s, 3000);
    auto feed = [&](const std::string &bytes) {
        for (char c : bytes) {
            const u8 b = static_cast<u8>(c);
            if (obj->unpacks(s, &b, 1) == 0)
                obj->handle_packs(s, capture);
        }
    };
    const std::string data(kTotal, 'P');
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        port.out.clear();
        feed("#LOAD BENCH.XPKB," + std::to_string(kTotal) + "\r");
        t_line += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        u16 id = 0;
        for (size_t at = 0; at < data.size(); at += kData)
            feed(packet(++id, data.data() + at, kData));
        total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (port.out.find(ack(id)) == std::string::npos) {
            state.SkipWithError("upload failed");
            break;
        }
        // The next upload starts once this one is over (its stand-in tool has ended).
        for (int i = 0; i < 500 && okl_xbar_get_devstat(h) != em_matrix_dev_normal; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        feed("#\r");
    }
    obj->destory(s);
    okl_xbar_close(h);
    const double ms = total / static_cast<double>(state.iterations());
    state.counters["ms_per_MiB"] = ms;
    state.counters["ms_command"] = t_line / static_cast<double>(state.iterations());
    if (g_bare_ms > 0)
        state.counters["x_bare_tcp"] = ms / g_bare_ms;
}
BENCHMARK(BM_LoadInProcess)->Iterations(5)->Unit(benchmark::kMillisecond);

int run_core() { return session_core(true); }

void prepare()
{
    // The upload tool: a stand-in that only logs.
    const std::string ferry = okl_root_path("/nandflash/bin/okl_ferry");
    unlink(ferry.c_str());
    {
        std::ofstream f(ferry);
        f << "#!/bin/sh\necho \"okl_ferry $*\" >>\"$OKL_ROOT/tmp/standin.log\"\n";
    }
    chmod(ferry.c_str(), 0755);
}

}  // namespace

int main(int argc, char **argv)
{
    return staged_main(argc, argv, {kStageEnv, run_core, prepare, OKL_SANDBOX_BIN, OKL_BUILD_DIR_PATH});
}
