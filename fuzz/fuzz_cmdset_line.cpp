// One protocol session of libokl_cmdset on the whole system: the hardware server runs as
// its own process in the sandbox, on the simulated chassis, as on the device. Slow (a few
// inputs a second): it only replays the corpus under CTest, with seeded variants; the
// fuzzer runs cmdset_session, which shares the input format and the oracle
// (fuzz_cmdset_session.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "fuzz_cmdset_session.h"

using namespace oklfuzz;
using namespace oklfuzz::cmdset;

namespace {

void start_hardware_server()
{
    const std::string log = okl_root_path("/var/log/messages");
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execlp("okl_hwsrv", "okl_hwsrv", static_cast<char *>(nullptr));
        _exit(127);
    }
    // The server's library session comes first; then it holds the device lock while it
    // brings the cards up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_h == nullptr && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (access(okl_root_path("/var/run/okl_xbar_dll.pid").c_str(), F_OK) == 0)
            g_h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    }
    if (g_h == nullptr) {
        fprintf(stderr, "fuzz_cmdset_line: the hardware server did not come up\n");
        abort();
    }
    bool held = false;
    const auto cards = std::chrono::steady_clock::now() + std::chrono::seconds(70);
    while (std::chrono::steady_clock::now() < cards) {
        const int lock = okl_xbar_get_devlock(g_h);
        held = held || lock == 1;
        if (held && lock == 0)
            break;
        if (!held && std::chrono::steady_clock::now() > cards - std::chrono::seconds(60))
            break;  // never saw it held: the server was done before we looked
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    set_port_directions(g_h);
    okl_xbar_set_devstat(g_h, em_matrix_dev_normal);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (!in_sandbox())
        reexec_in_sandbox(OKL_FUZZ_SANDBOX, OKL_FUZZ_BUILD_DIR, argc ? *argc : 0, argv ? *argv : nullptr);
    okl_cmdset_set_pacing(0);
    signal(SIGPIPE, SIG_IGN);
    replace_starters();
    start_hardware_server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_h == nullptr)
        return 0;
    run_with_variants(data, size, OKL_FUZZ_REPLAY_VARIANTS);
    return 0;
}
