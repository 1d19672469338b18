// Uploads over TCP through the whole system (hardware server, okl_hub, its control servers
// and okl_ferry started by the protocol library): an image package reaches the card of
// slot 2, every client hears the progress, the uploading client's next handshake gets the
// LOAD answer; a system package installs and the device restarts.
#include "hub_sbx_support.h"
#include "okl_basetool.h"
#include "srv_sbx_support.h"

namespace {

using namespace std::chrono_literals;
using namespace hubtest;

// One LOAD packet: number, length (data and check bytes), data, two check bytes.
std::string packet(u16 id, const std::string &data)
{
    const size_t len = data.size() + 2;
    std::string p;
    p += static_cast<char>(id >> 8);
    p += static_cast<char>(id & 0xFF);
    p += static_cast<char>((len >> 8) & 0xFF);
    p += static_cast<char>(len & 0xFF);
    return p + data + "\x12\x34";
}

// The LOAD exchange of name and bytes on c: READY, then every packet acknowledged.
::testing::AssertionResult upload(srvtest::TcpClient &c, const std::string &name, const std::string &bytes)
{
    const std::string params = name + "," + std::to_string(bytes.size());
    c.send("#LOAD " + params + "\r");
    if (!c.expect("~01@LOAD " + params + " READY\r\n", 10s))
        return ::testing::AssertionFailure() << "no READY: " << c.pending();
    u16 id = 0;
    for (size_t at = 0; at < bytes.size(); at += 1024) {
        ++id;
        c.send(packet(id, bytes.substr(at, 1024)));
        char ack[16];
        std::snprintf(ack, sizeof ack, "~%04X OK\r\n", id);
        if (!c.expect(ack, 10s))
            return ::testing::AssertionFailure() << "packet " << id << " not acknowledged: " << c.pending();
    }
    return ::testing::AssertionSuccess();
}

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
    const std::string stage = okltest::path("/tmp/ferry_stage");
    ASSERT_EQ(0, okltest::run({"mkdir", "-p", stage}));
    const std::string script = "#!/bin/sh\ntouch \"$1/marker\"\n";
    okltest::write_file(stage + "/updatecfg", script);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%X",
                  okl_btool_do_crc16(0, reinterpret_cast<const u8 *>(script.data()), static_cast<u32>(script.size())));
    okltest::write_file(stage + "/info.xml", "<Package>\n  <File name='updatecfg' size='" +
                                                 std::to_string(script.size()) + "' crc='" + crc +
                                                 "'/>\n</Package>\n");
    ASSERT_EQ(0, okltest::run({"sh", "-c", "cd \"$1\" && zip -q -X pkg.zip info.xml updatecfg", "sh", stage}));
    const std::string zip = okltest::read_file(stage + "/pkg.zip");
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
