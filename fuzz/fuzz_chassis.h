// Harnesses that run in the sandbox on the simulated chassis: the sandbox helpers they share
// with the benchmarks (okl_sandbox_chassis.h) and stand-ins for the programs that commands
// start.
#ifndef OKL_FUZZ_CHASSIS_H
#define OKL_FUZZ_CHASSIS_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "okl_root.h"
#include "okl_sandbox_chassis.h"
#include "okl_xbar_dll_for_app.h"

namespace oklfuzz {

// The library session the harness drives.
inline OBJ_OKL_XBAR_HANDLE *g_h = nullptr;

using oklsbx::in_sandbox;
using oklsbx::reexec_in_sandbox;
using oklsbx::set_port_directions;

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
