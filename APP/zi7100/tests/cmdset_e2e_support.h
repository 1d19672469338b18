// End to end with the real hardware server on the simulated chassis and the real control
// servers loading libokl_cmdset: the chassis brought up once per binary, a session playing
// the main application (directions restored, device state normal), installers replaced
// under the root so that uploads finish without touching anything else.
#ifndef CMDSET_E2E_SUPPORT_H
#define CMDSET_E2E_SUPPORT_H

#include <sys/stat.h>

#include <memory>
#include <string>

#include "hwsrv_sbx_support.h"
#include "srv_sbx_support.h"

namespace cmdsete2e {

using namespace srvtest;

const std::string kOk = "~01@ OK\r\n";

// One upload packet: number, length (data and two check bytes), data, check bytes.
inline std::string packet(u16 id, const std::string &data, int len_override = -1)
{
    const size_t len = len_override >= 0 ? static_cast<size_t>(len_override) : data.size() + 2;
    std::string p;
    p += static_cast<char>(id >> 8);
    p += static_cast<char>(id & 0xFF);
    p += static_cast<char>((len >> 8) & 0xFF);
    p += static_cast<char>(len & 0xFF);
    p += data;
    if (len_override < 0)
        p += "\x12\x34";
    return p;
}

inline void script(const std::string &file, const std::string &body)
{
    okltest::write_file(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
}

// The video input the switch chips route to an output.
inline int routed_input(int out) { return okltest::simctl({"xpt"})["routes"][out - 1]["input"].asInt(); }

class CmdsetEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || !exists(bin("okl_hwsrv")) || !exists(bin("okl_streamd")))
            return;
        // Installers replaced under the root; the configuration tool is looked up on the
        // search path the servers inherit.
        const std::string standin = okltest::path("/tmp/standin-bin");
        mkdir(standin.c_str(), 0755);
        script(standin + "/okl_cfgtool", "echo \"okl_cfgtool $*\" >>\"$OKL_ROOT/tmp/installer.argv\"\nexit 0\n");
        setenv("PATH", (standin + ":" + getenv("PATH")).c_str(), 1);
        const std::string ferry = okltest::path("/nandflash/bin/okl_ferry");
        unlink(ferry.c_str());
        script(ferry, "echo \"okl_ferry $*\" >>\"$OKL_ROOT/tmp/installer.argv\"\n");
        Log log;
        hwsrv_ = std::make_unique<okltest::Program>(std::vector<std::string>{bin("okl_hwsrv")});
        ready_ = !log.wait_for("INIT over time =", 90s).empty();
        app_ = std::make_unique<hwsrvtest::App>("okl_hub", false);
        ready_ = ready_ && app_->opened() && app_->ask("setdirs") != "0" && app_->ask("setstat 1") == "0";
    }
    static void TearDownTestSuite()
    {
        app_.reset();
        hwsrv_.reset();
    }
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (!exists(bin("okl_hwsrv")) || !exists(bin("okl_streamd")))
            GTEST_SKIP() << "okl_hwsrv or the servers are not built";
        ASSERT_TRUE(ready_) << "okl_hwsrv did not bring the chassis up";
    }

    static inline std::unique_ptr<okltest::Program> hwsrv_;
    static inline std::unique_ptr<hwsrvtest::App> app_;
    static inline bool ready_ = false;
};

}  // namespace cmdsete2e

#endif
