// A 64 KiB main-CPU image through the paced card UART (10 bits a byte at the card UART's
// baud rate): okl_ferry run as the protocol library starts it, against the input card of
// slot 2 with the hardware server up. Wall time beside its floor: the pauses on the path
// (2 s before the run, 3 s boot settle, the three 1-s finish steps, 1 s end settle, the
// first 3-s poll for the card to be normal again, the card's own restart report delay)
// plus the wire time of the 507-byte packets (512 bytes framed) and their 9-byte replies.
// The binary starts itself again inside platform/okl_sandbox.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "okl_test_support.h"

#include "bench_running_system.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kImage = 64 * 1024;
constexpr size_t kPayload = 507;
constexpr size_t kPacketBytes = kPayload + 5;
constexpr size_t kReplyBytes = 9;
// okl_ferry 2 s; library 3 s + 3 x 1 s + 1 s; okl_ferry's first normal poll 3 s.
constexpr double kPausesS = 2.0 + 3.0 + 3.0 + 1.0 + 3.0;
constexpr double kCardRestartS = 0.2;  // the card model's restart_ms
constexpr int kRuns = 2;

}  // namespace

int main(int argc, char **argv)
{
    if (!benchsupport::in_sandbox())
        benchsupport::reexec_in_sandbox(argc, argv, OKL_CHASSIS, {"--sim-arg", "--pace"});
    okltest::Program core({"okl_hwsrv"});
    okltest::Log start;
    if (start.wait_for("INIT over time =", 240s).empty()) {
        std::fprintf(stderr, "okl_hwsrv did not come up\n");
        return 1;
    }
    std::vector<char> image(kImage);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 31 + 7);
    const size_t packets = (kImage + kPayload - 1) / kPayload;
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The card normal again before the next run.
        okltest::eventually([] { return okltest::simctl({"status", "2"})["card"]["update"]["boot"].asBool() == false; },
                            60s);
        std::this_thread::sleep_for(4s);
        const std::string pkg = "/tmp/FW_[IN2_54_2.2.0]_2.xpka";
        okltest::write_file(okltest::path(pkg), std::string(image.begin(), image.end()));
        const auto t0 = std::chrono::steady_clock::now();
        const int st = okltest::run({OKL_BUILD_DIR_PATH "/bin/okl_ferry", pkg, "1"}, nullptr, 600s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const Json::Value s = okltest::simctl({"status"});
        const long baud = s["uart"]["baud"].asInt64();
        const Json::Value u = okltest::simctl({"status", "2"})["card"]["update"];
        const double byte_s = baud > 0 ? 10.0 / static_cast<double>(baud) : 0.0;
        const double wire = static_cast<double>(packets * (kPacketBytes + kReplyBytes)) * byte_s;
        const double floor_s = kPausesS + kCardRestartS + wire;
        std::printf("run %d: okl_ferry exit %d (status %d), card got %u packets, %u bytes, result %s\n", run + 1,
                    WIFEXITED(st) ? WEXITSTATUS(st) : -1, st, u["packets"].asUInt(), u["received"].asUInt(),
                    u["last_result"].toStyledString().c_str());
        std::printf("  %zu packets at %ld baud: wire %.2f s; pauses %.2f s; floor %.2f s; wall %.2f s; ratio %.3f\n",
                    packets, baud, wire, kPausesS + kCardRestartS, floor_s, wall, wall / floor_s);
        if (best == 0 || wall / floor_s < best)
            best = wall / floor_s;
    }
    std::printf("best ratio to the floor: %.3f\n", best);
    core.stop(SIGINT);
    return 0;
}
