// The same rows asked on every kind of control port: TCP, UDP, the RS-232 and the USB
// serial port each answer byte for byte what a protocol session answers.
#include <functional>

#include "cmdset_e2e_support.h"

using namespace cmdsete2e;

namespace {

const std::string kProt = "~01@PROT-VER 7100:03.00\r\n";

// One question with its expected answer. The line is sent exactly as written, so it brings its own
// CR and may hold noise ahead of the '#'.
struct Row {
    const char *name;
    std::string line;
    const char *reply;  // nullptr: whatever the TCP port answered
};

const std::vector<Row> &rows()
{
    // Built on the first call and kept. 4294967297 is 2^32 + 1 and would become address 1 if cut
    // to 32 bits, so it has to be refused like 256. The row with an empty reply expects silence.
    // Refused VID rows come after the accepted switch and must leave its route alone.
    static const std::vector<Row> r = {
        {"handshake", "#\r", "~01@ OK\r\n"},
        {"address 5", "#5@PROT-VER?\r", "~05@PROT-VER 7100:03.00\r\n"},
        {"address 256", "#256@PROT-VER?\r", "~01@ ERR 002\r\n"},
        {"address that wraps to 1", "#4294967297@PROT-VER?\r", "~01@ ERR 002\r\n"},
        {"unknown word", "#NOSUCH\r", "~01@ ERR 002\r\n"},
        {"two commands", "#PROT-VER?|X\r", "~01@PROT-VER 7100:03.00\r\n~01@ ERR 002\r\n"},
        {"blank before bar silences the line", "#PROT-VER? |PROT-VER?\r", ""},
        {"lower case, noise and LF", "xyz\n#prot-ver?\r\n", "~01@PROT-VER 7100:03.00\r\n"},
        {"switch", "#VID 4>21\r", "~01@VID 4>21 \r\n"},
        {"route read", "#VID? 21\r", "~01@VID 4>21\r\n"},
        {"inputs as outputs", "#VID 1>2,3>4\r", "~01@VID ERR 003\r\n"},
        {"'*' not first", "#VID 1>17,2>*\r", "~01@VID ERR 003\r\n"},
        {"route missing its layer", "#ROUTE 1,17\r", "~01@ROUTE ERR 001\r\n"},
        {"help with parameters", "#HELP X\r", "~01@HELP ERR 003\r\n"},
        {"notification", "#ext-echo-cmd x,1,2!a!b\r", "~01@X 1,2 A!B \r\n"},
        {"model", "#MODEL?\r", nullptr},
        {"serial number", "#SN?\r", nullptr},
        {"name", "#NAME?\r", nullptr},
        {"port counts", "#INFO-IO?\r", nullptr},
        {"preset list", "#PRST-LST?\r", nullptr},
        {"version", "#VERSION?\r", nullptr},
    };
    return r;
}

// What a port answers to one row: the reply up to a closing handshake of address 5.
using Send = std::function<bool(const std::string &)>;
// The closing handshake marks where the row's answer ends, so a silent row needs no waiting time
// and yields an empty string. Address 5 keeps the marker apart from the "~01@ OK" that the
// handshake row itself produces.
bool ask(Reader &r, const Send &send, const std::string &line, std::string &reply)
{
    if (!send(line) || !send("#5@\r") || !r.expect("~05@ OK\r\n", 5s))
        return false;
    reply = r.skipped();
    return true;
}

}  // namespace

TEST_F(CmdsetEndToEnd, EveryPortAnswersTheSameRows)
{
    Server tcp({bin("okl_streamd"), "-p", "5000"});
    Server udp({bin("okl_dgramd"), "-p", "50000"});
    // These are the far ends of the two serial lines, opened before the servers that use the near
    // ends.
    SerialPeer rs232("/dev/client-ttyPSC2"), usb("/dev/client-ttyPSC6");
    ASSERT_TRUE(rs232.ok() && usb.ok());
    Server s2({bin("okl_seriald"), "-s", "115200", "-m", "libokl_cmdset.so", "/dev/ttyPSC2"});
    Server s6({bin("okl_seriald"), "-s", "115200", "-m", "libokl_cmdset.so", "/dev/ttyPSC6"});
    ASSERT_TRUE(tcp_ready(5000));
    ASSERT_TRUE(udp_bound(50000));
    TcpClient t(5000);
    UdpPeer u;
    struct Port {
        const char *name;
        Reader *r;
        Send send;
    };
    // The senders capture the clients by reference. TCP has to stay first, because the loop below
    // takes its answers as the model for the other ports.
    const std::vector<Port> ports = {
        {"TCP", &t, [&](const std::string &s) { return t.send(s); }},
        {"UDP", &u, [&](const std::string &s) { return u.send_to(50000, s); }},
        {"RS-232", &rs232, [&](const std::string &s) { return rs232.send(s); }},
        {"USB serial", &usb, [&](const std::string &s) { return usb.send(s); }},
    };
    // Every port answers its first handshake (the serial servers open their ports first).
    for (const Port &p : ports) {
        bool up = false;
        // Handshakes sent before a server has opened its port may go unanswered, so they are
        // repeated, up to 40 times 250 ms or about ten seconds.
        for (int i = 0; i < 40 && !up; ++i) {
            p.send("#\r");
            up = p.r->expect(kOk, 250ms);
        }
        ASSERT_TRUE(up) << p.name;
        // Late answers to repeated handshakes are thrown away here. Left in place, they would be
        // counted as part of the first row's reply.
        p.r->take(200ms);
    }
    for (const Row &row : rows()) {
        std::string want;
        for (const Port &p : ports) {
            std::string got;
            ASSERT_TRUE(ask(*p.r, p.send, row.line, got)) << row.name << " on " << p.name << ": " << p.r->pending();
            if (&p == &ports.front())
                want = row.reply != nullptr ? std::string(row.reply) : got;
            EXPECT_EQ(want, got) << row.name << " on " << p.name;
        }
        // For rows without a fixed text TCP is compared with itself, which cannot fail. This check
        // at least demands that the answer starts with the device's reply header.
        if (row.reply == nullptr)
            EXPECT_EQ(0u, want.find("~01@")) << row.name << ": " << want;
    }
    // The switch row sent 4>21 on every port, and the refused rows after it left that route in
    // place.
    EXPECT_EQ(4, routed_input(21));
}
