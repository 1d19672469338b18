// Idle limits over TCP, waited out side by side: a line left unfinished ends with ERR 008
// after the servers' three seconds, an upload whose first packet never comes after ten;
// both clients are served again afterwards.
#include "cmdset_e2e_support.h"

using namespace cmdsete2e;

TEST_F(CmdsetEndToEnd, UnfinishedLineAndMissingFirstPacketTimeOut)
{
    Server srv({bin("okl_streamd"), "-p", "5000"});
    ASSERT_TRUE(tcp_ready(5000));
    TcpClient line(5000), upload(5000);
    for (TcpClient *c : {&line, &upload})
        ASSERT_TRUE(c->send("#\r") && c->expect(kOk, 10s));
    upload.send("#LOAD CONFIGURATION.JSON,100\r");
    ASSERT_TRUE(upload.expect("~01@LOAD CONFIGURATION.JSON,100 READY\r\n", 10s)) << upload.pending();
    const auto t0 = std::chrono::steady_clock::now();
    line.send("#VI");

    EXPECT_TRUE(line.expect("~01@ ERR 008\r\n", 8s)) << line.pending();
    const auto line_waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(line_waited, 2500ms);
    EXPECT_LT(line_waited, 5s);
    EXPECT_EQ("", line.skipped());
    line.send("#VID? 17\r");
    EXPECT_TRUE(line.expect("~01@ ERR 006\r\n")) << "the upload still holds the device: " << line.pending();

    EXPECT_TRUE(upload.expect("~01@ ERR 008\r\n", 15s)) << upload.pending();
    const auto upload_waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(upload_waited, 9s);
    EXPECT_LT(upload_waited, 13s);
    EXPECT_EQ("", upload.skipped());

    for (TcpClient *c : {&line, &upload}) {
        c->send("#PROT-VER?\r");
        EXPECT_TRUE(c->expect("~01@PROT-VER 7100:03.00\r\n")) << c->pending();
        EXPECT_EQ("", c->skipped());
    }
}
