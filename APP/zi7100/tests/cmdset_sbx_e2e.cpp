// End to end with the real hardware server and control servers: LOAD of a configuration
// document and of a package over TCP (the package answered at the client's next
// handshake), and the upload, service and clock queries answered on TCP, UDP and the
// RS-232 port.
#include "cmdset_e2e_support.h"
#include "okl_upload_record.h"

using namespace cmdsete2e;

TEST_F(CmdsetEndToEnd, LoadOverTcp)
{
    const std::string argv = okltest::path("/tmp/installer.argv");
    unlink(argv.c_str());
    Server srv({bin("okl_streamd"), "-p", "5000"});
    ASSERT_TRUE(tcp_ready(5000));
    std::string doc = "{\"card\":[],\"pad\":\"" + std::string(1100, 'd') + "\"}";
    {
        TcpClient c(5000);
        const std::string params = "CONFIGURATION.JSON," + std::to_string(doc.size()) + " ";
        c.send("#LOAD CONFIGURATION.JSON," + std::to_string(doc.size()) + "\r");
        ASSERT_TRUE(c.expect("~01@LOAD " + params + "READY\r\n", 10s)) << c.pending();
        c.send(packet(1, doc.substr(0, 1024)));
        EXPECT_TRUE(c.expect("~0001 OK\r\n")) << c.pending();
        c.send(packet(2, doc.substr(1024)));
        EXPECT_TRUE(c.expect("~0002 OK\r\n~01@LOAD " + params + " OK\r\n", 10s)) << c.pending();
        EXPECT_EQ("okl_cfgtool -R /tmp/CONFIGURATION.JSON\n", okltest::read_file(argv));
        EXPECT_EQ(doc, okltest::read_file(okltest::path("/tmp/CONFIGURATION.JSON")));
        c.send("#\r");
        EXPECT_TRUE(c.expect(kOk));
        EXPECT_EQ("", c.take(300ms)) << "answered once";
    }
    unlink(argv.c_str());
    {
        TcpClient c(5000);
        c.send("#LOAD PACK.XPKB,10\r");
        ASSERT_TRUE(c.expect("~01@LOAD PACK.XPKB,10 READY\r\n", 10s)) << c.pending();
        c.send(packet(1, "0123456789"));
        EXPECT_TRUE(c.expect("~0001 OK\r\n"));
        EXPECT_EQ("", c.take(300ms)) << "the package tool answers later";
    }
    EXPECT_TRUE(okltest::eventually([&] { return okltest::read_file(argv) == "okl_ferry /tmp/PACK.XPKB\n"; }));
    // The tool's end, as okl_hub takes it when the tool reports it: the record stands.
    unlink(okltest::path(OKL_UPLOAD_RUNNING).c_str());
    // The next handshake from the same address gets the deferred answer (the device is busy,
    // and answers no handshake, until the tool has gone).
    TcpClient again(5000);
    EXPECT_TRUE(okltest::eventually(
        [&] {
            again.send("#\r");
            return again.expect(kOk, 1s);
        },
        10s));
    EXPECT_TRUE(again.expect("~01@LOAD PACK.XPKB,10 OK\r\n", 10s)) << again.pending();
}

TEST_F(CmdsetEndToEnd, QueriesOnTcpUdpAndSerial)
{
    okltest::write_file(okltest::path("/tmp/welbroadcast.txt"), "Welcome to the matrix\r\n");
    okltest::write_file(okltest::path("/nandflash/webserver/thttpd/bin/security.json"),
                        "{\"security\":1,\"password\":\"pw-1\"}");
    unlink(okltest::path("/nandflash/config/.okl_lock_fp").c_str());
    const std::string lines = "#EXT-WELCOME?\r#LOCK-FP?\r#EXT-SECUR?\r#EXT-CFGFILE?\r#EXT-PASSWORD?\r";
    const std::string common = "Welcome to the matrix\r\n~01@LOCK-FP UNLOCK\r\n~01@EXT-SECUR ON\r\n~01@EXT-CFGFILE 1\r\n";

    Server tcp({bin("okl_streamd"), "-p", "5000"});
    ASSERT_TRUE(tcp_ready(5000));
    TcpClient c(5000);
    c.send(lines);
    EXPECT_TRUE(c.expect(common + "~01@EXT-PASSWORD ERR 014\r\n", 10s)) << c.pending();

    Server udp({bin("okl_dgramd"), "-p", "50000"});
    ASSERT_TRUE(udp_bound(50000));
    UdpPeer p;
    std::string got;
    for (const std::string &l : {std::string("#EXT-WELCOME?\r"), std::string("#EXT-PASSWORD?\r")}) {
        p.send_to(50000, l);
        std::string d;
        ASSERT_TRUE(p.next(d, 5s)) << l;
        got += d;
    }
    EXPECT_EQ("Welcome to the matrix\r\n~01@EXT-PASSWORD ERR 014\r\n", got);

    SerialPeer peer("/dev/client-ttyPSC2");
    ASSERT_TRUE(peer.ok());
    Server ser({bin("okl_seriald"), "-s", "115200", "-m", "libokl_cmdset.so", "/dev/ttyPSC2"});
    bool up = false;
    for (int i = 0; i < 40 && !up && ser.running(); ++i) {
        peer.send("#\r");
        up = peer.expect(kOk, 250ms);
    }
    ASSERT_TRUE(up);
    peer.take(100ms);
    peer.send(lines);
    EXPECT_TRUE(peer.expect(common + "~01@EXT-PASSWORD pw-1\r\n", 10s)) << peer.pending();
}
