// Video commit of the matrix control library on a paced simulated chassis (19200 baud):
// one input to 1 output and to every output, beside what the commit cannot avoid.
//
// For each chassis file (the benchmark chassis: one input card, sixteen output cards of
// generations 0, 1 and 2; and chassis34.json) the process lays out a private root, starts
// okl_sim --pace, a core (itself under the name okl_hwsrv, which brings the cards up as the
// hardware server does) and measures as the application. Per commit it reports:
//   waits_ms     the commit's fixed waits: 20 ms per switch-ready group, 20 ms before the
//                unlock, 100 ms after the event, 10 + 200 ms SYNC freeze, 1 ms per seamless
//                output routed (groups counted from the EPLD's UART-mode writes);
//   drain_ms     the frame layer's 10 ms drain before each frame sent;
//   wire_ms      switch-ready bytes sent, 10 bits a byte at 19200 baud;
//   reply_ms     bytes the cards sent back (not waited for, but on the line);
//   bus_ms       EPLD operations counted by the simulator x the measured time of one;
//   x_wire_bus   measured / (wire + bus); x_less_waits (measured - waits) / (wire + bus).
#include <fstream>
#include <map>

#include "okl_basespp.h"

#include "xbar_bench_stage.h"

using namespace xbarbench;

namespace {

constexpr char kStageEnv[] = "XBAR_VBENCH_STAGE";
constexpr char kLabelEnv[] = "XBAR_VBENCH_LABEL";
constexpr double kBaud = 19200.0;
constexpr char kReadyFile[] = "/tmp/vbench_core_ready";

// ---- the core: cards up as the hardware server brings them up, then events drained ----

void store_ports(OBJ_OKL_XBAR_HANDLE *h, u32 slot, EM_MATRIX_IO_TYPE dir)
{
    if (dir == em_matrix_in) {
        OKL_XBAR_OBJ_INPUT_SIGNAL s[2]{};
        s[0].port_id = 2 * slot - 1;
        s[1].port_id = 2 * slot;
        if (okl_xbar_get_card_input_signal_information_fromHW(h, slot, s, 2) == 0)
            for (auto &x : s)
                okl_xbar_set_port_input_signal_information(h, x.port_id, &x);
    } else {
        OKL_XBAR_OBJ_OUTPUT_DISPLAY d[2]{};
        d[0].port_id = 2 * slot - 1;
        d[1].port_id = 2 * slot;
        if (okl_xbar_get_card_output_display_information_fromHW(h, slot, d, 2) == 0)
            for (auto &x : d)
                okl_xbar_set_port_output_display_information(h, x.port_id, &x);
    }
}

void bring_up(OBJ_OKL_XBAR_HANDLE *h)
{
    std::vector<OKL_XBAR_OBJ_PORT> ports;
    std::vector<u32> cards;
    for (u32 slot = 1; slot <= h->slot_number; ++slot) {
        if (okl_xbar_get_slot_online_state(h, slot) != 1 || okl_xbar_set_slot_power(h, slot, em_matrix_poweron) != 0)
            continue;
        OKL_XBAR_OBJ_CARD card{};
        card.slot_id = slot;
        if (okl_xbar_get_card_information_fromHW(h, slot, &card) != 0)
            continue;
        card.slot_id = slot;
        card.card_status = em_matrix_card_normal;
        okl_xbar_set_card_information(h, slot, &card);
        if (card.io_dir != em_matrix_in && card.io_dir != em_matrix_out)
            continue;
        store_ports(h, slot, card.io_dir);
        for (u32 p = 2 * slot - 1; p <= 2 * slot; ++p)
            ports.push_back(OKL_XBAR_OBJ_PORT{p, card.io_dir, em_matrix_poweron});
        cards.push_back(slot);
    }
    okl_xbar_set_video_mutil_pipe_io(h, ports.data(), static_cast<u16>(ports.size()));
    okl_xbar_set_audio_mutil_pipe_io(h, ports.data(), static_cast<u16>(ports.size()));
    for (u32 slot : cards)
        okl_xbar_refresh_card_seamless_information(h, slot);
}

int run_core()
{
    return core_loop([](OBJ_OKL_XBAR_HANDLE *h) {
        bring_up(h);
        std::ofstream(root_dir() + kReadyFile) << "ready\n";
    });
}

// ---- the application: the measurements ----

OBJ_OKL_XBAR_HANDLE *g_app = nullptr;
double g_op_us = 0;  // one EPLD register operation through the socket

struct SimCounts {
    double bytes_in = 0, bytes_out = 0, reg_ops = 0;
};

SimCounts sim_counts()
{
    const Json::Value s = simctl({"status"});
    SimCounts c;
    c.bytes_in = s["uart"]["bytes_in"].asDouble();
    c.bytes_out = s["uart"]["bytes_out"].asDouble();
    c.reg_ops = s["registers"]["reads"].asDouble() + s["registers"]["writes"].asDouble();
    return c;
}

std::vector<u32> active_outputs()
{
    std::vector<u32> out;
    for (u32 p = 1; p <= g_app->devtype; ++p)
        if (okl_xbar_get_active_video_pipe_io(g_app, p) == em_matrix_out)
            out.push_back(p);
    return out;
}

// What of the fixed waits a commit to these outputs has besides its groups: the
// SYNC freeze (a type-0x3A card among them) and the seamless outputs (1 ms route settle
// each, and one frame each).
struct CommitShape {
    bool sync = false;
    int seamless = 0;
};

CommitShape commit_shape(const std::vector<u32> &outs)
{
    CommitShape c;
    for (u32 o : outs) {
        const u32 slot = (o + 1) / 2;
        c.sync = c.sync || okl_xbar_get_card_infor_typeid(g_app, slot) == em_matrix_btype_Y9S;
        const Json::Value sml = simctl({"status", std::to_string(slot)})["card"]["seamless"];
        if (sml["enabled"].asBool() && 2 * slot - 1 + sml["port"].asUInt() == o)
            ++c.seamless;
    }
    return c;
}

// Groups come from the UART-mode register: each route (a broadcast, or the seamless
// output's own) writes it three times (close, open, close).
double fixed_waits_ms(int groups, const CommitShape &c)
{
    return 20.0 * groups + 20.0 + 100.0 + (c.sync ? 210.0 : 0.0) + 1.0 * c.seamless;
}

void BM_VideoCommit(benchmark::State &state)
{
    if (g_app == nullptr)
        return state.SkipWithError("no library session");
    std::vector<u32> outs = active_outputs();
    if (outs.empty())
        return state.SkipWithError("no active output");
    if (state.range(0) == 1)
        outs.resize(1);
    const CommitShape shape = commit_shape(outs);
    double waits = 0, drain = 0, wire = 0, reply = 0, bus = 0, measured = 0;
    int groups_seen = 0;
    u32 input = 1;
    for (auto _ : state) {
        state.PauseTiming();
        input = input == 1 ? 2 : 1;
        for (u32 o : outs)
            ex_okl_xbar_stash_video_switch_data(g_app, input, o);
        simctl({"writes", "clear"});
        const SimCounts before = sim_counts();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const int n = ex_okl_xbar_set_video_switch_done(g_app);
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        if (n < 0) {
            state.SkipWithError("commit failed");
            break;
        }
        const SimCounts after = sim_counts();
        const int groups = static_cast<int>(simctl({"writes", "0x70"})["writes"].size()) / 3 - shape.seamless;
        waits += fixed_waits_ms(groups, shape);
        drain += 10.0 * (groups + shape.seamless);
        groups_seen = groups;
        wire += (after.bytes_in - before.bytes_in) * 10.0 * 1000.0 / kBaud;
        reply += (after.bytes_out - before.bytes_out) * 10.0 * 1000.0 / kBaud;
        bus += (after.reg_ops - before.reg_ops) * g_op_us / 1000.0;
        measured += std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.ResumeTiming();
    }
    const double it = static_cast<double>(state.iterations());
    if (it < 1)
        return;
    const double m = measured / it, w = waits / it, wi = wire / it, b = bus / it;
    state.counters["outputs"] = static_cast<double>(outs.size());
    state.counters["groups"] = groups_seen;
    state.counters["measured_ms"] = m;
    state.counters["waits_ms"] = w;
    state.counters["drain_ms"] = drain / it;
    state.counters["wire_ms"] = wi;
    state.counters["reply_ms"] = reply / it;
    state.counters["bus_ms"] = b;
    state.counters["op_us"] = g_op_us;
    state.counters["x_wire_bus"] = m / (wi + b);
    state.counters["x_less_waits"] = (m - w) / (wi + b);
}

// One register write through the socket, under the hardware lock as the library does it.
double measure_op_us()
{
    constexpr int kOps = 4000;
    okl_xbar_lock(g_app, 0);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kOps; ++i)
        okl_bspp_write_byte(g_app->sppfd, 0, 0x1000, static_cast<u8>(i));
    const auto t1 = std::chrono::steady_clock::now();
    okl_xbar_unlock(g_app);
    return std::chrono::duration<double, std::micro>(t1 - t0).count() / kOps;
}

int run_app(int argc, char **argv)
{
    // The core has brought the cards up once its ready file is there.
    const pid_t core = start_core(kStageEnv, kReadyFile, 60000, 0);
    g_app = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (g_app != nullptr)
        g_op_us = measure_op_us();
    const std::string label = getenv(kLabelEnv) ? getenv(kLabelEnv) : "chassis";
    benchmark::RegisterBenchmark(("BM_VideoCommit/" + label).c_str(), BM_VideoCommit)
        ->ArgName("outputs")
        ->Arg(1)
        ->Arg(32)
        ->Iterations(8)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    return run_benchmarks(argc, argv, g_app, core);
}

// One private root and paced simulator per chassis file; the measuring stage runs in it.
int run_setup(int argc, char **argv)
{
    const std::vector<std::pair<std::string, std::string>> chassis = {{"bench32", OKL_BENCH_CHASSIS},
                                                                     {"chassis34", OKL_CHASSIS}};
    int rc = 0;
    for (const auto &c : chassis) {
        PrivateRoot pr;
        pr.chassis = c.second;
        pr.pace = true;
        pr.sim_log = true;
        pr.env = {std::string(kStageEnv) + "=app", std::string(kLabelEnv) + "=" + c.first};
        if (run_in_private_root(pr, argc, argv) != 0)
            rc = 1;
    }
    return rc;
}

}  // namespace

int main(int argc, char **argv) { return staged_main(argc, argv, kStageEnv, run_setup, run_core, run_app); }
