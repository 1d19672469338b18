// The simulated chassis as the firmware sees it: what one EPLD register operation costs
// through the socket backend, against the same register map in process; and what one
// card frame exchange costs through the routed pty, unpaced and paced, beside the time
// its bytes take on a real 19200-baud line.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "chassis.h"
#include "okl_basespp.h"
#include "okl_baseuart.h"
#include "okl_inner_prtl.h"
#include "sim_instance.h"

namespace {

SimInstance &unpaced()
{
    static SimInstance s;
    return s;
}

SimInstance &paced()
{
    static SimInstance s({"--pace"});
    return s;
}

// Registers of the board functions: device type, a plain register, slot power, pipes.
constexpr u16 kDeviceType = 0xE30;
constexpr u16 kScratch = 0x1000;

void BM_RegisterRead_Socket(benchmark::State &state)
{
    if (!unpaced().ok())
        return state.SkipWithError("okl_sim did not start");
    unpaced().select();
    int fd = okl_bspp_open();
    if (fd < 0)
        return state.SkipWithError("okl_bspp_open failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(okl_bspp_read_byte(fd, 0, kDeviceType, 0xFF));
    if (okl_bspp_read_byte(fd, 0, kDeviceType, 0xFF) != 1)
        state.SkipWithError("unexpected device type");
    okl_bspp_close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterRead_Socket)->UseRealTime();

void BM_RegisterWrite_Socket(benchmark::State &state)
{
    if (!unpaced().ok())
        return state.SkipWithError("okl_sim did not start");
    unpaced().select();
    int fd = okl_bspp_open();
    if (fd < 0)
        return state.SkipWithError("okl_bspp_open failed");
    u8 v = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(okl_bspp_write_byte(fd, 0, kScratch, v++));
    okl_bspp_close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterWrite_Socket)->UseRealTime();

std::unique_ptr<oklsim::Chassis> in_process_chassis()
{
    oklsim::ChassisConfig cfg;
    std::string err;
    oklsim::parse_chassis("{\"ports\": 34}", cfg, err);
    oklsim::Factories f;
    f.card = [](int, const Json::Value &, std::string &e) -> std::unique_ptr<oklsim::Card> {
        e = "no cards here";
        return nullptr;
    };
    return oklsim::Chassis::create(cfg, f, false, err);
}

void BM_RegisterRead_InProcess(benchmark::State &state)
{
    auto c = in_process_chassis();
    for (auto _ : state)
        benchmark::DoNotOptimize(c->reg_access(oklsim::kRegOpRead, kDeviceType, 0, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterRead_InProcess);

void BM_RegisterWrite_InProcess(benchmark::State &state)
{
    auto c = in_process_chassis();
    u8 v = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(c->reg_access(oklsim::kRegOpWrite, kScratch, v++, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterWrite_InProcess);

// Board attributes of the card in slot 1 (order 0x00), as the library asks for them.
const u8 kRequest[] = {0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5};

void card_exchange(benchmark::State &state, SimInstance &sim)
{
    if (!sim.ok())
        return state.SkipWithError("okl_sim did not start");
    sim.select();
    int spp = okl_bspp_open();
    int uart = -1;
    if (spp < 0 || okl_buart_open(5, &uart) != 0)
        return state.SkipWithError("cannot open the EPLD or the card UART");
    okl_buart_set_param_string(uart, std::string("19200;N;8;1;").data());
    okl_buart_set_block(uart, 1);
    okl_inprtl_class_init(uart);
    okl_inprtl_set_line_speed(19200);
    // Slot 1 powered and routed, as the board functions do it.
    okl_bspp_write_byte(spp, 0, 0x110, 0x01);
    okl_bspp_write_byte(spp, 0, 0x70, 0);
    okl_bspp_write_byte(spp, 0, 0x30, 0xFE);
    okl_bspp_write_byte(spp, 0, 0x50, 0xFF);
    okl_bspp_write_byte(spp, 0, 0x60, 0xFF);

    u8 reply[256];
    int len = 0;
    for (auto _ : state) {
        len = okl_inprtl_cmd_process(kRequest, sizeof(kRequest), reply, sizeof(reply), 500);
        if (len <= 0) {
            state.SkipWithError("no reply from the card");
            break;
        }
    }
    okl_inprtl_class_init(-1);
    okl_buart_close(uart);
    okl_bspp_close(spp);
    if (len > 0) {
        // 10 bit times per byte, request and reply, at 19200 baud.
        state.counters["wire_ms"] = (sizeof(kRequest) + static_cast<size_t>(len)) * 10 * 1000.0 / 19200;
        state.counters["reply_bytes"] = len;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CardExchange_Pty(benchmark::State &state) { card_exchange(state, unpaced()); }
BENCHMARK(BM_CardExchange_Pty)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CardExchange_PtyPaced(benchmark::State &state) { card_exchange(state, paced()); }
BENCHMARK(BM_CardExchange_PtyPaced)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
