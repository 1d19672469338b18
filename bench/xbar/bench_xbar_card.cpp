// Card firmware update and port EDID transfers of the matrix control library over a card
// UART paced at its real baud rate (okl_sim --pace), beside their floor: the wire time of
// what has to cross the line (10 bits a byte) plus the fixed waits the procedures take.
//
// The process lays out a private root with a paced simulated chassis, then runs itself
// again with that root: once as the core (a link named okl_hwsrv) that drains the events
// it is sent, once as the application that brings the cards up and measures.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "okl_root.h"

#include "xbar_bench_stage.h"

using namespace xbarbench;

namespace {

constexpr char kStageEnv[] = "XBAR_BENCH_STAGE";
constexpr double kBitsPerByte = 10;

// The cards: slot 2 takes main-CPU images, slot 12 sub-chip images, port 5 (slot 3) is an
// HDMI input that keeps its EDID.
constexpr u32 kMainSlot = 2;
constexpr u32 kSubSlot = 12;
constexpr u32 kEdidPort = 5;
constexpr u32 kEdidSlot = 3;

constexpr size_t kMainImage = 64 * 1024;
constexpr size_t kSubImage = 256 * 1024;
constexpr double kMainBaud = 19200;
constexpr double kSubBaud = 230400;
// Packet: 4-byte id, payload, check byte; its acknowledgement is 10 bytes on the line.
constexpr double kPacketExtra = 5;
constexpr double kAckBytes = 10;
// Card-side times of the chassis used here (restart and completion reports).
constexpr double kMainCardRestartS = 0.2;
constexpr double kSubCardS = 0.05 + 0.1;

// ---- core stage: drains the events it is sent ------------------------------------------

int run_core() { return core_loop(); }

// ---- application stage -----------------------------------------------------------------

OBJ_OKL_XBAR_HANDLE *g_app = nullptr;
std::string g_main_image;
std::string g_sub_image;
s16 g_sub_type = -1;
EM_MATRIX_IO_TYPE g_sub_dir = em_matrix_unknown;

void write_file(const std::string &dev_path, const std::vector<u8> &bytes)
{
    std::ofstream(okl_root_path(dev_path), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void put_be(std::vector<u8> &b, u32 v, int n)
{
    for (int i = n - 1; i >= 0; --i)
        b.push_back(static_cast<u8>(v >> (8 * i)));
}

// Sub-chip update file: one descriptor block (chip address 0x80, completion count 30) and
// the program data.
std::vector<u8> subchip_file(size_t data_len)
{
    std::vector<u8> f;
    put_be(f, static_cast<u32>(data_len + 100), 4);
    f.push_back(64 + 4 + 1);
    for (int i = 0; i < 64; ++i)
        f.push_back(static_cast<u8>(i == 17 ? 0x80 : i == 19 ? 30 : (i >= 14 && i <= 18) ? 0 : i + 1));
    f.insert(f.end(), {3, 0x11, 0x22, 0x33, 0});
    put_be(f, static_cast<u32>(data_len), 4);
    for (size_t i = 0; i < data_len; ++i)
        f.push_back(static_cast<u8>(i * 13 + 5));
    return f;
}

// Power, board attributes and normal card records, as the hardware server brings cards up.
bool bring_up(const std::vector<u32> &slots)
{
    if (okl_xbar_set_slot_power(g_app, 0, em_matrix_poweron) != 0)
        return false;
    for (const u32 slot : slots) {
        OKL_XBAR_OBJ_CARD card{};
        int rc = -1;
        for (int i = 0; i < 20 && rc != 0; ++i) {
            card.slot_id = slot;
            rc = okl_xbar_get_card_information_fromHW(g_app, slot, &card);
            if (rc != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (rc != 0)
            return false;
        card.slot_id = slot;
        card.card_status = em_matrix_card_normal;
        okl_xbar_set_card_information(g_app, slot, &card);
        if (slot == kSubSlot) {
            g_sub_type = card.type_id;
            g_sub_dir = card.io_dir;
        }
        if (card.io_dir == em_matrix_in || card.io_dir == em_matrix_out)
            for (u32 port = 2 * slot - 1; port <= 2 * slot; ++port)
                okl_xbar_set_video_pipe_io(g_app, port, card.io_dir, em_matrix_poweron);
    }
    return true;
}

// Runs fn once per iteration, timing it; reports the mean wall time against the floor.
template <typename Fn>
void measure(benchmark::State &state, double wire_s, double fixed_s, double card_s, Fn fn)
{
    if (g_app == nullptr) {
        state.SkipWithError("no library session");
        return;
    }
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = fn();
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        if (rc != 0) {
            state.SkipWithError(("call failed: " + std::to_string(rc)).c_str());
            return;
        }
        total += dt;
        ++n;
    }
    const double wall = n > 0 ? total / static_cast<double>(n) : 0;
    const double floor = wire_s + fixed_s;
    state.counters["wall_s"] = wall;
    state.counters["wire_s"] = wire_s;
    state.counters["fixed_wait_s"] = fixed_s;
    state.counters["floor_s"] = floor;
    state.counters["card_s"] = card_s;
    state.counters["ratio"] = floor > 0 ? wall / floor : 0;
}

double packets_wire_s(size_t image, double payload, double baud)
{
    const double packets = static_cast<double>((image + static_cast<size_t>(payload) - 1) / static_cast<size_t>(payload));
    return packets * (payload + kPacketExtra + kAckBytes) * kBitsPerByte / baud;
}

void BM_MainCpuUpdate64KiB_19200(benchmark::State &state)
{
    // Start 0.01 + 0.05 s, boot settle 3 s, progress 70/80/90 one second each, 1 s at the end.
    const double fixed = 0.06 + 3 + 3 + 1;
    measure(state, packets_wire_s(kMainImage, 507, kMainBaud), fixed, kMainCardRestartS,
            [] { return okl_xbar_iap_card_force_mainCPU(g_app, kMainSlot, g_main_image.c_str()); });
}
BENCHMARK(BM_MainCpuUpdate64KiB_19200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_SubChipUpdate256KiB_230400(benchmark::State &state)
{
    const double fixed = 0.06;
    measure(state, packets_wire_s(kSubImage, 4096, kSubBaud), fixed, kSubCardS, [] {
        return okl_xbar_iap_card_SubChip(g_app, kSubSlot, g_sub_image.c_str(), g_sub_type, g_sub_dir);
    });
}
BENCHMARK(BM_SubChipUpdate256KiB_230400)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PortEdidRead_19200(benchmark::State &state)
{
    // Request (6 bytes), four block frames of 135 bytes; 10 ms pause after the request.
    const double wire = (6 + 4 * 135) * kBitsPerByte / kMainBaud;
    measure(state, wire, 0.01, 0, [] {
        u8 buf[256];
        return okl_xbar_get_port_real_edid(g_app, kEdidPort, em_matrix_edid_in, buf, sizeof(buf));
    });
}
BENCHMARK(BM_PortEdidRead_19200)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PortEdidWrite_19200(benchmark::State &state)
{
    // Four block frames of 135 bytes, each answered with 7 bytes. The 100 ms pause after
    // each block starts when the frame is handed to the UART, so a block costs the longer
    // of the pause and its wire time; the wire counter shows the line alone.
    const double block_wire = (135 + 7) * kBitsPerByte / kMainBaud;
    const double pause = 0.1;
    measure(state, 4 * block_wire, 4 * std::max(0.0, pause - block_wire), 0, [] {
        u8 edid[256];
        std::memcpy(edid, NLV_EDID_DEF_HDMI, sizeof(edid));
        return okl_xbar_set_port_edid(g_app, kEdidPort, em_matrix_edid_in, edid, sizeof(edid));
    });
}
BENCHMARK(BM_PortEdidWrite_19200)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int run_app(int argc, char **argv)
{
    const pid_t core = start_core(kStageEnv);

    g_app = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (g_app != nullptr && !bring_up({kMainSlot, kEdidSlot, kSubSlot})) {
        std::fprintf(stderr, "cards could not be brought up\n");
        okl_xbar_close(g_app);
        g_app = nullptr;
    }
    g_main_image = "/tmp/bench_main.bin";
    std::vector<u8> img(kMainImage);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<u8>(i * 37 + 11);
    write_file(g_main_image, img);
    g_sub_image = "/tmp/bench_sub.bin";
    write_file(g_sub_image, subchip_file(kSubImage));

    return run_benchmarks(argc, argv, g_app, core);
}

// The default 34-port chassis with quick sub-chip reports on slot 12.
std::string write_chassis(const std::string &root)
{
    Json::Value chassis;
    std::ifstream in(OKL_CHASSIS);
    Json::CharReaderBuilder b;
    std::string err;
    if (!Json::parseFromStream(b, in, &chassis, &err))
        return OKL_CHASSIS;
    Json::Value &upd = chassis["slots"][std::to_string(kSubSlot)]["update"];
    upd["restart_ms"] = 50;
    upd["complete_ms"] = 100;
    const std::string path = root + "/bench_chassis.json";
    Json::StreamWriterBuilder w;
    std::ofstream(path) << Json::writeString(w, chassis);
    return path;
}

int run_setup(int argc, char **argv)
{
    PrivateRoot pr;
    pr.make_chassis = write_chassis;
    pr.pace = true;
    pr.env = {std::string(kStageEnv) + "=app"};
    return run_in_private_root(pr, argc, argv);
}

}  // namespace

int main(int argc, char **argv) { return staged_main(argc, argv, kStageEnv, run_setup, run_core, run_app); }
