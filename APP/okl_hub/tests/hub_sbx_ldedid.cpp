// An EDID loaded over TCP through the whole system (hardware server, okl_hub and the real
// control servers): the LDEDID command, its upload in one numbered packet, the card
// settling pauses, and the EDID read back with GEDID over another connection.
#include "hub_sbx_support.h"
#include "srv_sbx_support.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

std::string edid_two_blocks(unsigned char seed)
{
    std::string e(256, '\0');
    const unsigned char head[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i)
        e[static_cast<size_t>(i)] = static_cast<char>(head[i]);
    for (int i = 8; i < 126; ++i)
        e[static_cast<size_t>(i)] = static_cast<char>(seed + i * 3);
    e[54] = 0x02;
    e[55] = 0x3A;
    e[126] = 1;
    e[128] = 0x02;
    e[129] = 0x03;
    e[130] = 4;
    e[131] = 0x01;
    for (int block = 0; block < 2; ++block) {
        unsigned sum = 0;
        for (int i = 0; i < 127; ++i)
            sum += static_cast<unsigned char>(e[static_cast<size_t>(block * 128 + i)]);
        e[static_cast<size_t>(block * 128 + 127)] = static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF);
    }
    return e;
}

TEST(EdidOverTcp, LoadedAndReadBack)
{
    HUB_REQUIRE_CHASSIS();
    ASSERT_NE(nullptr, shared_system(false)) << "okl_hub did not start";
    ASSERT_TRUE(srvtest::tcp_ready(5000, 30s));
    srvtest::TcpClient a(5000), b(5000);
    ASSERT_TRUE(a.connected() && b.connected());
    a.take(1500ms);
    b.take(1500ms);

    // Input 3 is in use once okl_hub has restored the port directions.
    EXPECT_TRUE(okltest::eventually(
        [&] {
            b.send("#PORT-DIRECTION? 3\r");
            return b.expect("~01@PORT-DIRECTION 3,0\r\n", 1s);
        },
        30s));
    const std::string edid = edid_two_blocks(0x5C);
    ASSERT_TRUE(a.send("#LDEDID 0,0X4,256,0\r"));
    ASSERT_TRUE(a.expect("~01@LDEDID 0,0x04,256,0 READY\r\n", 10s)) << a.pending();
    std::string packet = {0, 1, 1, 2};  // number 1, 256 bytes and two check bytes
    ASSERT_TRUE(a.send(packet + edid + "\x12\x34"));
    EXPECT_TRUE(a.expect("~0001 OK\r\n", 10s)) << a.pending();
    // The cards settle 3 s after the odd and after the even inputs.
    EXPECT_TRUE(a.expect("~01@LDEDID 0,0x4,256,0 OK\r\n", 30s)) << a.pending();

    EXPECT_NE(std::string::npos, read_file("/tmp/standin.log").find("okl_echo_ldedid 256 3 0\n"));
    ASSERT_TRUE(b.send("#GEDID 0,3\r"));
    const std::string head = "~01@GEDID 0,3,256\r\n";
    ASSERT_TRUE(b.expect(head, 10s)) << b.pending();
    ASSERT_TRUE(b.expect("~01@GEDID 0,3 OK\r\n", 10s)) << b.pending();
    EXPECT_EQ(edid + "\r\n", b.skipped());
}

}  // namespace
