// The chassis size a session takes from the EPLD's device-type register, each code on a
// simulated chassis of its own: the larger codes are chassis sizes of their own (no
// plug-in drives them here, so the session is refused for the missing plug-in), and the
// fallback file is read only when the register gives no answer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "okl_test_support.h"
#include "xbar_agent.h"

namespace {

using xbartest::Agent;
using namespace std::chrono_literals;

struct TypeCase {
    unsigned code;
    const char *opened;   // the agent's answer to "open", up to the port count
    const char *logged;   // a line the open logs
    bool fallback_read;
};

TEST(DeviceType, CodesGiveTheirPortCountsAndTheFallbackOnlyWithoutAnAnswer)
{
    OKL_REQUIRE_SANDBOX();
    const std::string src = okltest::source_dir();
    const std::string sim = okltest::build_dir() + "/bin/okl_sim";
    if (access(sim.c_str(), X_OK) != 0)
        GTEST_SKIP() << "okl_sim missing";
    Json::Value chassis;
    {
        Json::CharReaderBuilder b;
        std::string errs;
        std::istringstream in(okltest::read_file(src + "/sim/chassis/chassis34.json"));
        ASSERT_TRUE(Json::parseFromStream(b, in, &chassis, &errs)) << errs;
    }
    const TypeCase cases[] = {
        {2, "null", "libokl_xpt_68qz.so", false},
        {3, "null", "libokl_xpt_102qz.so", false},
        {4, "null", "libokl_xpt_136qz.so", false},
        {1, "ok 34", "Device Type ID = 34", false},
        // No answer: the fallback file names the size.
        {0xFF, "ok 34", "lib debug file:type=34", true},
    };
    for (const TypeCase &c : cases) {
        const std::string tag = "code " + std::to_string(c.code);
        const std::string root = okltest::root() + "/type" + std::to_string(c.code);
        ASSERT_EQ(0, okltest::run({src + "/platform/okl_layout", root})) << tag;
        // The fallback file says 34: a session that opens with 34 read it.
        okltest::write_file(root + "/nandflash/lib/.libokl_xbar.debug", "34\n");
        chassis["device_type_code"] = c.code;
        Json::StreamWriterBuilder w;
        const std::string file = root + "/chassis.json";
        okltest::write_file(file, Json::writeString(w, chassis));
        okltest::Program chassis_sim({sim, "--root", root, "--chassis", file});
        ASSERT_TRUE(okltest::eventually([&] { return access((root + "/dev/sppchar.sock").c_str(), F_OK) == 0; }, 30s))
            << tag << ": the simulated chassis did not start";

        const std::string log = root + "/var/log/messages";
        Agent core("okl_hwsrv", root);
        const std::string answer = core.ask("open");
        EXPECT_EQ(c.opened, answer.substr(0, std::string(c.opened).size())) << tag << ": " << answer;
        const std::string lines = okltest::read_file(log);
        EXPECT_NE(std::string::npos, lines.find(c.logged)) << tag << ", log:\n" << lines;
        EXPECT_EQ(c.fallback_read, lines.find("MainBoard init Error!") != std::string::npos) << tag << ":\n" << lines;
        if (answer.rfind("ok", 0) == 0)
            core.ask("close");
    }
}

}  // namespace
