// Card probing of the whole 34-port chassis: the board attributes of every card and board,
// then the signal (input card) or display (output card) state of each card, as the
// hardware server reads them, on an unpaced simulator and on one pacing the card UART at
// 19200 baud.
//
// Beside the wall time per round the benchmark reports what the round cannot go below:
// the wire time of the bytes on the card UART (10 bits a byte, counted by the simulator),
// the frame layer's 10 ms drain before each send (frames counted by the cards) and the
// 1 ms settling pause of each read after its route; expected_ms is their sum, ratio is
// measured / expected and ratio_pauses measured / pauses (the floor without pacing).
//
// Stages: the first lays out a private root per mode and starts okl_sim there (with --pace
// for the paced mode), then runs this program again in that root as the core (argv[0]
// okl_hwsrv), which powers the present slots and measures.
#include <array>

#include "xbar_bench_stage.h"

using namespace xbarbench;

namespace {

constexpr char kStageEnv[] = "XBAR_PROBE_BENCH_STAGE";
constexpr char kModeEnv[] = "XBAR_PROBE_BENCH_MODE";
constexpr double kBaud = 19200.0;
constexpr double kDrainMs = 10.0;
constexpr double kSettleMs = 1.0;

// ---- simulator counters ------------------------------------------------------------------

// Sum of every number that follows "key" in the status text.
double sum_of(const std::string &text, const std::string &key)
{
    const std::string k = "\"" + key + "\"";
    double sum = 0;
    for (size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + k.size())) {
        const size_t colon = text.find(':', at + k.size());
        if (colon != std::string::npos)
            sum += std::strtod(text.c_str() + colon + 1, nullptr);
    }
    return sum;
}

struct Counters {
    double bytes = 0;   // both directions on the card UART
    double frames = 0;  // frames the cards heard
};

Counters read_counters()
{
    const std::string s = simctl_text({"status"});
    return {sum_of(s, "bytes_in") + sum_of(s, "bytes_out"), sum_of(s, "frames_heard")};
}

// ---- the measured round -------------------------------------------------------------------

OBJ_OKL_XBAR_HANDLE *g_h = nullptr;
std::vector<u32> g_slots;                // slots read, cards and boards
std::vector<EM_MATRIX_IO_TYPE> g_dirs;  // their directions

// One round; returns the number of reads (each has its settling pause), or -1.
int probe_round()
{
    int reads = 0;
    for (size_t i = 0; i < g_slots.size(); ++i) {
        const u32 slot = g_slots[i];
        OKL_XBAR_OBJ_CARD card{};
        card.slot_id = slot;
        if (okl_xbar_get_card_information_fromHW(g_h, slot, &card) != 0)
            return -1;
        ++reads;
        if (g_dirs[i] == em_matrix_in) {
            std::array<OKL_XBAR_OBJ_INPUT_SIGNAL, 2> s{};
            if (okl_xbar_get_card_input_signal_information_fromHW(g_h, slot, s.data(), 2) != 0)
                return -1;
            ++reads;
        } else if (g_dirs[i] == em_matrix_out) {
            std::array<OKL_XBAR_OBJ_OUTPUT_DISPLAY, 2> d{};
            if (okl_xbar_get_card_output_display_information_fromHW(g_h, slot, d.data(), 2) != 0)
                return -1;
            ++reads;
        }
    }
    return reads;
}

void BM_ProbeChassis34(benchmark::State &state)
{
    if (g_h == nullptr || g_slots.empty()) {
        state.SkipWithError("no library session or no card");
        return;
    }
    const Counters before = read_counters();
    int reads = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int r = probe_round();
        if (r < 0) {
            state.SkipWithError("a card did not answer");
            return;
        }
        reads += r;
    }
    const double measured_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const Counters after = read_counters();
    const double n = static_cast<double>(state.iterations());
    const double wire_ms = (after.bytes - before.bytes) / n * 10.0 * 1000.0 / kBaud;
    const double sends = (after.frames - before.frames) / n;
    const double pauses_ms = sends * kDrainMs + reads / n * kSettleMs;
    state.counters["slots"] = static_cast<double>(g_slots.size());
    state.counters["reads"] = reads / n;
    state.counters["sends"] = sends;
    state.counters["bytes"] = (after.bytes - before.bytes) / n;
    state.counters["wire_ms"] = wire_ms;
    state.counters["pauses_ms"] = pauses_ms;
    state.counters["expected_ms"] = wire_ms + pauses_ms;
    state.counters["ratio"] = measured_ms / n / (wire_ms + pauses_ms);
    // Without pacing the bytes take no line time: the pauses are the floor.
    state.counters["ratio_pauses"] = measured_ms / n / pauses_ms;
}

// The core of the private root: powers the present slots, learns the directions once.
int run_measure(int argc, char **argv)
{
    const std::string mode = getenv(kModeEnv) ? getenv(kModeEnv) : "unpaced";
    g_h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (g_h != nullptr) {
        for (u32 s = 1; s <= g_h->slot_number; ++s) {
            if (okl_xbar_get_slot_online_state(g_h, s) == 1 && okl_xbar_set_slot_power(g_h, s, em_matrix_poweron) == 0)
                g_slots.push_back(s);
        }
        g_slots.insert(g_slots.end(), {18, 19, 20});
        for (u32 s : g_slots) {
            OKL_XBAR_OBJ_CARD c{};
            c.slot_id = s;
            okl_xbar_get_card_information_fromHW(g_h, s, &c);
            g_dirs.push_back(c.io_dir);
        }
    }
    benchmark::RegisterBenchmark(("BM_ProbeChassis34/" + mode).c_str(), BM_ProbeChassis34)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(mode == "paced" ? 3 : 5);
    return run_benchmarks(argc, argv, g_h, -1);
}

// One private root and simulator per mode; the measuring stage runs in each as the core.
int run_setup(int argc, char **argv)
{
    int result = 0;
    for (const std::string mode : {"unpaced", "paced"}) {
        PrivateRoot pr;
        pr.chassis = OKL_CHASSIS;
        pr.pace = mode == "paced";
        pr.argv0 = "okl_hwsrv";
        pr.env = {std::string(kStageEnv) + "=measure", std::string(kModeEnv) + "=" + mode};
        if (run_in_private_root(pr, argc, argv) != 0)
            result = 1;
    }
    return result;
}

}  // namespace

int main(int argc, char **argv)
{
    if (getenv(kStageEnv) == nullptr)
        return run_setup(argc, argv);
    return run_measure(argc, argv);
}
