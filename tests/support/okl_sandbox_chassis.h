// Programs that drive a library session on the simulated chassis from inside a sandbox
// (fuzz harnesses, benchmarks): starting themselves again inside one, and the port
// directions the main application restores at its start. Header only, no test framework.
#ifndef OKL_SANDBOX_CHASSIS_H
#define OKL_SANDBOX_CHASSIS_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "okl_root.h"
#include "okl_xbar_dll_for_app.h"

namespace oklsbx {

// True inside a sandbox (okl_sandbox sets OKL_SANDBOX_INNER and the root).
inline bool in_sandbox() { return std::getenv("OKL_SANDBOX_INNER") != nullptr && okl_root()[0] != '\0'; }

// Starts this program again inside a sandbox (okl_sim on a fresh root, the stand-ins of
// the device's tools first on PATH, own pid and user namespaces), with the same arguments.
[[noreturn]] inline void reexec_in_sandbox(const char *sandbox, const char *build, int argc, char **argv)
{
    char self[4096] = {0};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        std::abort();
    std::vector<std::string> args = {sandbox, "--build", build, "--", self};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    std::vector<char *> av;
    for (auto &a : args)
        av.push_back(&a[0]);
    av.push_back(nullptr);
    execv(av[0], av.data());
    std::perror("okl_sandbox");
    _exit(127);
}

// Every port of a card takes the card's direction (lanes powered), as the main
// application restores them at its start.
inline void set_port_directions(OBJ_OKL_XBAR_HANDLE *h)
{
    std::vector<OKL_XBAR_OBJ_PORT> ports;
    for (u32 slot = 1; slot <= h->slot_number; ++slot) {
        const int dir = okl_xbar_get_card_infor_direction(h, slot);
        if (dir != em_matrix_in && dir != em_matrix_out)
            continue;
        for (u32 p = 2 * slot - 1; p <= 2 * slot; ++p)
            ports.push_back(OKL_XBAR_OBJ_PORT{p, static_cast<EM_MATRIX_IO_TYPE>(dir), em_matrix_poweron});
    }
    if (ports.empty())
        return;
    okl_xbar_set_video_mutil_pipe_io(h, ports.data(), static_cast<u16>(ports.size()));
    okl_xbar_set_audio_mutil_pipe_io(h, ports.data(), static_cast<u16>(ports.size()));
}

}  // namespace oklsbx

#endif
