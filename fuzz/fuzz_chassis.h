// Harnesses that run in the sandbox on the simulated chassis: starting the harness again
// inside a sandbox, stand-ins for the programs that commands start, and the port
// directions the main application would restore.
#ifndef OKL_FUZZ_CHASSIS_H
#define OKL_FUZZ_CHASSIS_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "okl_root.h"
#include "okl_xbar_dll_for_app.h"

namespace oklfuzz {

// The library session the harness drives.
inline OBJ_OKL_XBAR_HANDLE *g_h = nullptr;

inline bool in_sandbox() { return std::getenv("OKL_SANDBOX_INNER") != nullptr && okl_root()[0] != '\0'; }

// Starts this program again inside a sandbox (okl_sim on a fresh root, the stand-ins of
// the device's tools first on PATH, own pid and user namespaces).
[[noreturn]] inline void reexec_in_sandbox(const char *sandbox, const char *build, int argc, char **argv)
{
    char self[4096] = {0};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
        abort();
    std::vector<std::string> args = {sandbox, "--build", build, "--", self};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    std::vector<char *> av;
    for (auto &a : args)
        av.push_back(&a[0]);
    av.push_back(nullptr);
    execv(av[0], av.data());
    perror("okl_sandbox");
    _exit(127);
}

// The port directions the main application restores at its start: every port of a card
// takes the card's direction (lanes powered).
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

// Programs the commands start (installers, card programming, the key test) are replaced
// under the root by stand-ins that only log: nothing a fuzzed line starts acts on the
// sandbox's chassis or the host.
inline void replace_starters()
{
    const std::string bin = okl_root_path("/tmp/fuzz-bin");
    mkdir(bin.c_str(), 0755);
    const std::string body = "#!/bin/sh\necho \"$0 $*\" >>\"$OKL_ROOT/tmp/standin.log\"\nexit 0\n";
    std::vector<std::string> files = {bin + "/okl_cfgtool"};
    for (const char *p : {"okl_ferry", "okl_flashnet", "okl_flasher", "okl_padcheck"})
        files.push_back(okl_root_path(std::string("/nandflash/bin/") + p));
    for (const std::string &f : files) {
        unlink(f.c_str());
        if (FILE *fp = std::fopen(f.c_str(), "w")) {
            std::fputs(body.c_str(), fp);
            std::fclose(fp);
            chmod(f.c_str(), 0755);
        }
    }
    const char *path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + (path ? path : "")).c_str(), 1);
}

}  // namespace oklfuzz

#endif
