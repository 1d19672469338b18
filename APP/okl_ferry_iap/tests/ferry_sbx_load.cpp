// Uploads over TCP through the whole system (hardware server, okl_hub, its control servers
// and okl_ferry started by the protocol library): an image package reaches the card of
// slot 2, every client hears the progress, the uploading client's next handshake gets the
// LOAD answer; a system package installs and the device restarts.
#include "ferry_sbx_upload.h"
#include "hub_sbx_support.h"
#include "srv_sbx_support.h"

namespace {

using namespace std::chrono_literals;
using namespace hubtest;
using ferrytest::upload;

Json::Value card_update(int slot) { return okltest::simctl({"status", std::to_string(slot)})["card"]["update"]; }

class FerryLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        sys_ = shared_system(false);
        ASSERT_NE(nullptr, sys_) << "okl_hub did not start";
        ASSERT_TRUE(srvtest::tcp_ready(5000, 30s));
    }
    HubSystem *sys_ = nullptr;
};

TEST_F(FerryLoad, ImagePackageReachesTheCardAndEveryClientHearsIt)
{
    std::string image(20000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 31 + 7);
    const std::string name = "FW_[IN2_54_2.2.0]_2.XPKA";
    const unsigned before = card_update(2)["updates"].asUInt();
    srvtest::TcpClient up(5000), other(5000);
    ASSERT_TRUE(up.connected() && other.connected());
    other.take(1500ms);
    up.take(300ms);
    ASSERT_TRUE(upload(up, name, image));
    // okl_ferry's progress line, then the end of the run, reach every client.
    const std::string progress = "~01@LOAD 2,1,1 OK";
    const std::string done = "~01@LOAD " + name + "," + std::to_string(image.size()) + " OK";
    EXPECT_TRUE(other.expect(progress, 120s)) << other.pending();
    EXPECT_TRUE(other.expect(done, 60s)) << other.pending();
    EXPECT_TRUE(up.expect(progress, 10s)) << up.pending();
    EXPECT_TRUE(up.expect(done, 10s)) << up.pending();
    EXPECT_TRUE(okltest::eventually([&] { return card_update(2)["updates"].asUInt() == before + 1; }, 30s));
    const Json::Value u = card_update(2);
    EXPECT_EQ("main", u["path"].asString());
    EXPECT_EQ(image.size(), u["received"].asUInt());
    EXPECT_FALSE(exists("/tmp/" + name));
    // The uploading client's next handshake gets the LOAD answer.
    srvtest::TcpClient again(5000);
    again.take(1500ms);
    again.send("#\r");
    EXPECT_TRUE(again.expect("~01@ OK\r\n", 10s)) << again.pending();
    EXPECT_TRUE(again.expect(done, 10s)) << again.pending();
}

// Last: the device restarts.
TEST_F(FerryLoad, SystemPackageInstallsAndTheDeviceRestarts)
{
    const std::string zip = ferrytest::system_package("/tmp/ferry_stage", "#!/bin/sh\ntouch \"$1/marker\"\n");
    ASSERT_FALSE(zip.empty());

    srvtest::TcpClient up(5000);
    up.take(1500ms);
    ASSERT_TRUE(upload(up, "SYS_PPC32_1.0.2.XPKB", zip));
    EXPECT_TRUE(okltest::eventually([] { return exists("/tmp/okl_ferry_xpkb/marker"); }, 60s));
    EXPECT_TRUE(okltest::eventually([] { return exists("/nandflash/run.d/A00precdel.sh"); }, 10s));
    const int st = sys_->wait_hub(60s);
    ASSERT_NE(-1, st) << "okl_hub did not restart the device";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_NE(std::string::npos, standin_log().find("shutdown '-r' 'now'")) << standin_log();
}

}  // namespace
