// Network commands through a protocol session: the controller's settings through the
// okl_ifcfg stand-in (its argument lists in the stand-in log), the eth1 rules, the control
// ports against sockets this test holds, ping, and the network cards of the simulated
// chassis (slots 2 and 11).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmdset_fixture.h"

namespace {

using cmdsettest::Session;

// Each test sends command lines through a session and compares the full reply text, error code
// included. The effects are then checked from outside the protocol: stored values are read back
// with the tool, its calls are searched for in the log, and announcements are taken one by one
// from the core's events. The fixture resets the stored settings and the log first, so the
// expected defaults hold at the start of each test. Within a test the steps build on each other,
// because a changed address, port or MAC decides how later commands are answered. Pending events
// are drained before the first event check.
struct Case {
    const char *in;
    std::string out;
};

// Supplies the reset and the helpers for the three kinds of check. The handle h_ that the sessions
// use comes from the base fixture.
class CmdsetNet : public cmdsettest::Chassis {
protected:
    void SetUp() override
    {
        cmdsettest::Chassis::SetUp();
        // Every test starts from the stand-in's defaults.
        okltest::run({"rm", "-rf", okltest::path("/etc/okl/ifcfg")});
        // logged() searches the entire file, so lines written before this point could satisfy a
        // check or spoil an EXPECT_FALSE.
        okltest::write_file(log_file(), "");
    }
    // The cases run in order on one session, so an earlier case can set up the state a later one
    // reads. A mismatch names its command and the remaining cases still run.
    void run(Session &s, const std::vector<Case> &cases)
    {
        for (const auto &c : cases)
            EXPECT_EQ(c.out, s.send(std::string("#") + c.in + "\r")) << c.in;
    }
    static std::string log_file() { return okltest::path("/tmp/standin.log"); }
    // The added newline ties the match to the end of a log line: "okl_ifcfg eth0 TCP_PORT" is not
    // found in "okl_ifcfg eth0 TCP_PORT 5123". That is how a read is told from a change.
    static bool logged(const std::string &line)
    {
        const std::string log = okltest::read_file(log_file());
        return log.find(line + "\n") != std::string::npos;
    }
    // Reads the stored value through the tool itself, not through the protocol. The trailing
    // newline is stripped so that the result compares with plain text; the exit status is not
    // looked at.
    static std::string ifcfg(const std::string &iface, const std::string &key)
    {
        std::string out;
        okltest::run({"okl_ifcfg", iface, key}, &out);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // Builds the event text: the code in the upper 16 bits, the low 16 bits of this process's id
    // below it, then " 2000". With code 4 and process id 1234 that is 262144 + 1234, so "263378
    // 2000". The mask keeps a larger process id from running into the code.
    static std::string sys_event(u32 code) { return std::to_string(code << 16 | (getpid() & 0xFFFF)) + " 2000"; }
    // A socket of this process bound to the port (and listening for TCP); -1 on failure.
    static int hold_port(int type, int port)
    {
        const int fd = socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        // Binding to every local address makes the port busy whichever address another bind would
        // use.
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        // The descriptor is tested first so that bind is not called with -1. Only a stream socket
        // can listen; for a datagram socket the bind alone holds the port.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 ||
            (type == SOCK_STREAM && listen(fd, 1) != 0)) {
            if (fd >= 0)
                close(fd);
            return -1;
        }
        // The caller owns the descriptor, and the port stays taken until it is closed.
        return fd;
    }
};

TEST_F(CmdsetNet, ReadsRunTheToolWithTwoArguments)
{
    Session s(h_);
    // Ids 0 and 100 both answer for eth0 and 101 for eth1. The large numbers guard against 32-bit
    // wrapping: 4294967298 is 2^32 + 2 and would pass for slot 2, 4294967296 would pass for 0. A
    // number with trailing letters, such as 1X, is ERR 001 instead of ERR 003.
    run(s, {
               {"NET-IP?", "~01@NET-IP 192.168.1.39\r\n"},
               {"NET-MASK?", "~01@NET-MASK 255.255.255.0\r\n"},
               {"NET-GATE?", "~01@NET-GATE 192.168.1.1\r\n"},
               {"NET-DHCP?", "~01@NET-DHCP 0\r\n"},
               {"NET-MAC?", "~01@NET-MAC 00-1A-2B-3C-4D-5E\r\n"},
               {"NET-IP? 1", "~01@NET-IP ERR 001\r\n"},
               {"NET-MAC? 0", "~01@NET-MAC ERR 001\r\n"},
               {"NET-CONFIG? 0", "~01@NET-CONFIG 0,192.168.1.39,255.255.255.0,192.168.1.1\r\n"},
               {"NET-CONFIG? 100", "~01@NET-CONFIG 100,192.168.1.39,255.255.255.0,192.168.1.1\r\n"},
               {"NET-CONFIG? 101", "~01@NET-CONFIG 101,192.168.2.39,255.255.255.0,192.168.2.1\r\n"},
               {"NET-CONFIG? 18", "~01@NET-CONFIG ERR 003\r\n"},
               {"NET-CONFIG? 4294967298", "~01@NET-CONFIG ERR 003\r\n"},
               {"EXT-NET-MAC? 4294967298", "~01@EXT-NET-MAC ERR 003\r\n"},
               {"EXT-ETH-PORT? TCP,4294967296", "~01@EXT-ETH-PORT ERR 003\r\n"},
               {"NET-CONFIG? 1X", "~01@NET-CONFIG ERR 001\r\n"},
               {"NET-CONFIG?", "~01@NET-CONFIG ERR 001\r\n"},
               {"EXT-NET-MAC? 101", "~01@EXT-NET-MAC 101,00-1A-2B-3C-4D-60\r\n"},
               {"EXT-NET-MAC? 0", "~01@EXT-NET-MAC 0,00-1A-2B-3C-4D-5E\r\n"},
               {"EXT-NET-MAC? 102", "~01@EXT-NET-MAC ERR 003\r\n"},
               {"ETH-PORT? TCP", "~01@ETH-PORT TCP,5000\r\n"},
               {"ETH-PORT? udp", "~01@ETH-PORT UDP,50000\r\n"},
               {"ETH-PORT?", "~01@ETH-PORT ERR 001\r\n"},
               {"ETH-PORT? TCP,1", "~01@ETH-PORT ERR 003\r\n"},
               {"EXT-ETH-PORT? UDP,0", "~01@EXT-ETH-PORT UDP,0,50000\r\n"},
               {"EXT-ETH-PORT? TCP,100", "~01@EXT-ETH-PORT TCP,100,5000\r\n"},
               {"EXT-ETH-PORT? UDP,18", "~01@EXT-ETH-PORT ERR 003\r\n"},
               {"EXT-ETH-PORT? 3,UDP", "~01@EXT-ETH-PORT ERR 003\r\n"},
               {"EXT-ETH-PORT? UDP,X", "~01@EXT-ETH-PORT ERR 001\r\n"},
           });
    // These lines carry only interface and key, so finding them with logged() shows that the tool
    // was called without a value.
    for (const char *line : {"okl_ifcfg eth0 IP", "okl_ifcfg eth0 MASK", "okl_ifcfg eth0 GATEWAY", "okl_ifcfg eth0 DHCP",
                             "okl_ifcfg eth0 MAC", "okl_ifcfg eth1 IP", "okl_ifcfg eth1 MAC", "okl_ifcfg eth0 TCP_PORT",
                             "okl_ifcfg eth0 UDP_PORT"})
        EXPECT_TRUE(logged(line)) << line;
    // A tool that prints nothing is a failed read.
    okltest::write_file(okltest::path("/etc/okl/ifcfg/eth0/IP"), "");
    EXPECT_EQ("~01@NET-IP ERR 034\r\n", s.send("#NET-IP?\r"));
    // NET-CONFIG needs the address as well, so one failed read turns the whole reply into an error
    // and no partial list is sent.
    EXPECT_EQ("~01@NET-CONFIG ERR 034\r\n", s.send("#NET-CONFIG? 0\r"));
}

TEST_F(CmdsetNet, AddressMaskAndGatewayChecks)
{
    Session s(h_);
    run(s, {
               {"NET-IP 127.0.0.1", "~01@NET-IP ERR 003\r\n"},
               {"NET-IP 255.1.1.1", "~01@NET-IP ERR 003\r\n"},
               {"NET-IP 0.0.0.0", "~01@NET-IP ERR 003\r\n"},
               {"NET-IP 224.0.0.1", "~01@NET-IP ERR 003\r\n"},
               {"NET-IP 192.168.1.1", "~01@NET-IP ERR 003\r\n"},
               {"NET-IP 192.168.1.256", "~01@NET-IP ERR 003\r\n"},
               {"NET-IP 192.168.1.4294967297", "~01@NET-IP ERR 003\r\n"},
               {"NET-IP 192.168.1", "~01@NET-IP ERR 001\r\n"},
               {"NET-IP 192.168.1.5X", "~01@NET-IP ERR 001\r\n"},
               {"NET-MASK 255.255.255.254", "~01@NET-MASK ERR 003\r\n"},
               {"NET-MASK 128.0.0.0", "~01@NET-MASK ERR 003\r\n"},
               {"NET-MASK 255.0.255.0", "~01@NET-MASK ERR 003\r\n"},
               {"NET-GATE 192.168.1.39", "~01@NET-GATE ERR 003\r\n"},
               {"NET-GATE 127.0.0.1", "~01@NET-GATE ERR 003\r\n"},
               {"NET-CONFIG 0,10.0.0.5,255.255.255.0,10.0.1.1", "~01@NET-CONFIG ERR 003\r\n"},
               {"NET-CONFIG 0,10.0.0.5,255.255.255.0,10.0.0.5", "~01@NET-CONFIG ERR 003\r\n"},
               {"NET-CONFIG 101,10.0.0.5,255.255.255.0,10.0.0.1", "~01@NET-CONFIG ERR 003\r\n"},
               {"NET-CONFIG 0,10.0.0.5,255.255.255.0", "~01@NET-CONFIG ERR 001\r\n"},
           });
    EXPECT_EQ("192.168.1.39", ifcfg("eth0", "IP")) << "refused changes store nothing";
    EXPECT_EQ("255.255.255.0", ifcfg("eth0", "MASK"));

    // Clears earlier events so that the next core_event() belongs to the command that follows.
    drain_core();
    EXPECT_EQ("~01@NET-MASK 224.0.0.0\r\n", s.send("#NET-MASK 224.0.0.0\r"));
    EXPECT_TRUE(logged("okl_ifcfg eth0 MASK 224.0.0.0"));
    EXPECT_EQ(sys_event(4), core_event());
    EXPECT_EQ("192.168.1.1", ifcfg("eth0", "GATEWAY")) << "still inside the subnet";

    EXPECT_EQ("~01@NET-CONFIG 0,10.0.0.5,255.255.0.0,10.0.9.1\r\n",
              s.send("#NET-CONFIG 0,10.0.0.5,255.255.0.0,10.0.9.1\r"));
    // Setting all three values together is announced with code 1, not with the separate codes 3, 4
    // and 5.
    EXPECT_EQ(sys_event(1), core_event());
    EXPECT_EQ("10.0.0.5", ifcfg("eth0", "IP"));
    EXPECT_EQ("255.255.0.0", ifcfg("eth0", "MASK"));
    EXPECT_EQ("10.0.9.1", ifcfg("eth0", "GATEWAY"));
}

// NET-GATE takes a gateway outside eth0's subnet, which NET-CONFIG refuses. The test uses this to
// reach the state that a later NET-MASK has to repair.
TEST_F(CmdsetNet, MaskChangeMovesAGatewayOutsideTheSubnet)
{
    Session s(h_);
    drain_core();
    EXPECT_EQ("~01@NET-IP 192.168.1.50\r\n", s.send("#NET-IP 192.168.1.50\r"));
    EXPECT_EQ(sys_event(3), core_event());
    // eth1's gateway is 192.168.2.1: eth0 takes it, eth1's moves to another third octet.
    EXPECT_EQ("~01@NET-GATE 192.168.2.1\r\n", s.send("#NET-GATE 192.168.2.1\r"));
    // The order matters: the event for eth1's moved gateway comes before the one for eth0's new
    // gateway.
    EXPECT_EQ(sys_event(13), core_event());
    EXPECT_EQ(sys_event(5), core_event());
    const std::string gw1 = ifcfg("eth1", "GATEWAY");
    int a = 0, b = 0, c = 0, d = 0;
    // The test does not fix the third octet, so the address is taken apart and only the excluded
    // values are checked. All four numbers must be read before they can be compared.
    ASSERT_EQ(4, std::sscanf(gw1.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d)) << gw1;
    EXPECT_EQ(192, a);
    EXPECT_EQ(168, b);
    EXPECT_EQ(1, d);
    EXPECT_NE(2, c) << "neither the new gateway's nor eth1's third octet";
    EXPECT_NE(1, c) << "nor eth0's";

    EXPECT_EQ("~01@NET-MASK 255.255.255.0\r\n~01@NET-GATE 192.168.1.1\r\n", s.send("#NET-MASK 255.255.255.0\r"));
    EXPECT_EQ("192.168.1.1", ifcfg("eth0", "GATEWAY"));
    EXPECT_EQ(sys_event(4), core_event());
}

TEST_F(CmdsetNet, AddressOfEth1MovesEth1)
{
    Session s(h_);
    drain_core();
    EXPECT_EQ("~01@NET-IP 192.168.2.39\r\n", s.send("#NET-IP 192.168.2.39\r"));
    EXPECT_EQ(sys_event(11), core_event()) << "eth1 moved first";
    EXPECT_EQ(sys_event(3), core_event());
    EXPECT_EQ("192.168.2.39", ifcfg("eth0", "IP"));
    // eth1's new address is not known beforehand, so it is read back and checked by its parts.
    const std::string ip1 = ifcfg("eth1", "IP");
    int a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(4, std::sscanf(ip1.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d)) << ip1;
    EXPECT_EQ("192.168.2", ip1.substr(0, ip1.rfind('.')));
    // In eth1's subnet 0 and 255 are the network and broadcast addresses, 39 now belongs to eth0,
    // and 1 is eth1's gateway.
    for (int x : {0, 39, 1, 255})
        EXPECT_NE(x, d) << ip1;
    EXPECT_TRUE(logged("okl_ifcfg eth1 IP " + ip1));
    EXPECT_TRUE(logged("okl_ifcfg eth0 IP 192.168.2.39"));
    // An address eth1 does not hold leaves it alone.
    EXPECT_EQ("~01@NET-IP 192.168.1.77\r\n", s.send("#NET-IP 192.168.1.77\r"));
    EXPECT_EQ(sys_event(3), core_event());
    EXPECT_EQ(ip1, ifcfg("eth1", "IP"));
}

TEST_F(CmdsetNet, DhcpMode)
{
    Session s(h_);
    drain_core();
    EXPECT_EQ("~01@NET-DHCP 0\r\n", s.send("#NET-DHCP 0\r"));
    EXPECT_EQ("none", core_event(300)) << "unchanged: nothing stored or sent";
    // The command is still answered with the value; only the tool call and the event are left out.
    EXPECT_FALSE(logged("okl_ifcfg eth0 DHCP 0"));
    run(s, {{"NET-DHCP 2", "~01@NET-DHCP ERR 003\r\n"}, {"NET-DHCP", "~01@NET-DHCP ERR 001\r\n"}});
    EXPECT_EQ("~01@NET-DHCP 1\r\n", s.send("#NET-DHCP 1\r"));
    EXPECT_TRUE(logged("okl_ifcfg eth0 DHCP 1"));
    EXPECT_EQ(sys_event(8), core_event());
    EXPECT_EQ("~01@NET-DHCP 1\r\n", s.send("#NET-DHCP?\r"));
}

TEST_F(CmdsetNet, DhcpThatCannotBeSwitchedOnIsReported)
{
    // A tool that refuses every change (as it would when no DHCP client can start).
    const std::string bin = okltest::path("/tmp/refusing-bin");
    okltest::run({"mkdir", "-p", bin});
    // Three arguments mean interface, key and value, so a change exits with 2. Reads have two and
    // are handed on to the regular tool with their arguments unchanged, so current values stay
    // readable.
    okltest::write_file(bin + "/okl_ifcfg", "#!/bin/sh\n[ $# -eq 3 ] && exit 2\nexec \"" + okltest::source_dir() +
                                                 "/platform/bin/okl_ifcfg\" \"$@\"\n");
    okltest::run({"chmod", "755", bin + "/okl_ifcfg"});
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string path = std::getenv("PATH");
    // The directory goes in front so that a lookup of okl_ifcfg by name finds the refusing script
    // first.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    Session s(h_);
    drain_core();
    // The reply has two lines: the requested mode, then the 0 that remains in force after the
    // refusal.
    EXPECT_EQ("~01@NET-DHCP 1\r\n~01@NET-DHCP 0\r\n", s.send("#NET-DHCP 1\r"));
    EXPECT_EQ("none", core_event(300)) << "nothing changed";
    // Switching off is announced even when the tool fails.
    okltest::write_file(okltest::path("/etc/okl/ifcfg/eth0/DHCP"), "1\n");
    // The mode was written straight to the file because the script refuses changes. It has to be 1
    // here, since asking for 0 while 0 is stored sends no event.
    EXPECT_EQ("~01@NET-DHCP 0\r\n", s.send("#NET-DHCP 0\r"));
    EXPECT_EQ(sys_event(8), core_event());
    // Only EXPECT checks stand between the two setenv calls, so a failed one still gets here and
    // later tests in this process see the old PATH.
    setenv("PATH", path.c_str(), 1);
}

TEST_F(CmdsetNet, MacAddresses)
{
    Session s(h_);
    drain_core();
    // The first case repeats the stored MAC and is accepted without an event. 01 and FF have the
    // lowest bit of the first byte set, which marks a group address, and 100 is hexadecimal for
    // 256, too large for a byte. A missing byte or colons as separators give ERR 001.
    run(s, {
               {"FCT-MAC 00-1A-2B-3C-4D-5E", "~01@FCT-MAC 00-1A-2B-3C-4D-5E\r\n"},
               {"FCT-MAC 01-1A-2B-3C-4D-5E", "~01@FCT-MAC ERR 003\r\n"},
               {"FCT-MAC FF-FF-FF-FF-FF-FF", "~01@FCT-MAC ERR 003\r\n"},
               {"FCT-MAC 00-1A-2B-3C-4D-100", "~01@FCT-MAC ERR 003\r\n"},
               {"FCT-MAC 00-1A-2B-3C-4D", "~01@FCT-MAC ERR 001\r\n"},
               {"FCT-MAC 00:1A:2B:3C:4D:5E", "~01@FCT-MAC ERR 001\r\n"},
               {"EXT-FCT-MAC 101,02-00-00-00-00-01", "~01@EXT-FCT-MAC ERR 003\r\n"},
               {"EXT-FCT-MAC 100,02-00-00-00-00", "~01@EXT-FCT-MAC ERR 001\r\n"},
           });
    EXPECT_EQ("none", core_event(300));
    // eth0 takes eth1's MAC: eth1's last byte moves on.
    EXPECT_EQ("~01@FCT-MAC 00-1A-2B-3C-4D-60\r\n", s.send("#FCT-MAC 0-1a-2b-3c-4d-60\r"));
    // eth1 gives up the address before eth0 takes it, so its event comes first.
    EXPECT_EQ(sys_event(10), core_event());
    EXPECT_EQ(sys_event(2), core_event());
    // The tool gets the bytes with colons while the protocol uses dashes. The last byte moves from
    // 60 to 61, and input such as "0-1a" is stored as two upper-case digits.
    EXPECT_TRUE(logged("okl_ifcfg eth1 MAC 00:1A:2B:3C:4D:61"));
    EXPECT_TRUE(logged("okl_ifcfg eth0 MAC 00:1A:2B:3C:4D:60"));
    run(s, {
               {"NET-MAC?", "~01@NET-MAC 00-1A-2B-3C-4D-60\r\n"},
               {"EXT-NET-MAC? 101", "~01@EXT-NET-MAC 101,00-1A-2B-3C-4D-61\r\n"},
               {"EXT-FCT-MAC 100,02-00-00-00-00-01", "~01@EXT-FCT-MAC 100,02-00-00-00-00-01\r\n"},
               {"EXT-NET-MAC? 100", "~01@EXT-NET-MAC 100,02-00-00-00-00-01\r\n"},
           });
    // The wrap of a last byte 0xFF goes down to 0xFE.
    okltest::write_file(okltest::path("/etc/okl/ifcfg/eth1/MAC"), "02:00:00:00:00:FF\n");
    EXPECT_EQ("~01@FCT-MAC 02-00-00-00-00-FF\r\n", s.send("#FCT-MAC 02-00-00-00-00-FF\r"));
    EXPECT_EQ("02:00:00:00:00:FE", ifcfg("eth1", "MAC"));
}

TEST_F(CmdsetNet, ControlPorts)
{
    Session s(h_);
    drain_core();
    // Port 0 and 65536 are outside the valid range, and UDP,5000 names the port TCP already has.
    // Repeating TCP,5000 is accepted, but as nothing changes no event follows.
    run(s, {
               {"ETH-PORT TCP,6000", "~01@ETH-PORT ERR 003\r\n"},
               {"ETH-PORT TCP,0", "~01@ETH-PORT ERR 003\r\n"},
               {"ETH-PORT TCP,65536", "~01@ETH-PORT ERR 003\r\n"},
               {"ETH-PORT UDP,5000", "~01@ETH-PORT ERR 003\r\n"},
               {"ETH-PORT TCP5001", "~01@ETH-PORT ERR 001\r\n"},
               {"ETH-PORT TCP,", "~01@ETH-PORT ERR 001\r\n"},
               {"ETH-PORT SCTP,5001", "~01@ETH-PORT ERR 001\r\n"},
               {"ETH-PORT TCP,5000", "~01@ETH-PORT TCP,5000\r\n"},
               {"EXT-ETH-PORT TCP,101,7000", "~01@EXT-ETH-PORT ERR 003\r\n"},
               {"EXT-ETH-PORT TCP,0,0", "~01@EXT-ETH-PORT ERR 003\r\n"},
               {"EXT-ETH-PORT XYZ,0,7000", "~01@EXT-ETH-PORT ERR 001\r\n"},
           });
    EXPECT_EQ("none", core_event(300));

    // The test takes the ports itself so that the commands below find them busy, one for each
    // protocol.
    const int tcp = hold_port(SOCK_STREAM, 5123);
    const int udp = hold_port(SOCK_DGRAM, 5124);
    ASSERT_GE(tcp, 0);
    ASSERT_GE(udp, 0);
    EXPECT_EQ("~01@ETH-PORT ERR 031\r\n", s.send("#ETH-PORT TCP,5123\r"));
    EXPECT_EQ("~01@ETH-PORT ERR 031\r\n", s.send("#ETH-PORT UDP,5124\r"));
    EXPECT_EQ("~01@EXT-ETH-PORT ERR 031\r\n", s.send("#EXT-ETH-PORT TCP,0,5123\r"));
    EXPECT_TRUE(logged("okl_ifcfg eth0 TCP_PORT")) << "only read";
    // ERR 031 has to come before anything is stored, so no call with the new port may be in the
    // log.
    EXPECT_FALSE(logged("okl_ifcfg eth0 TCP_PORT 5123"));
    close(tcp);
    close(udp);
    // The same command succeeds once the listener is closed, so the earlier refusal came from the
    // busy port and not from the number.
    EXPECT_EQ("~01@ETH-PORT TCP,5123\r\n", s.send("#ETH-PORT TCP,5123\r"));
    EXPECT_TRUE(logged("okl_ifcfg eth0 TCP_PORT 5123"));
    EXPECT_EQ(sys_event(6), core_event());
    EXPECT_EQ("~01@ETH-PORT TCP,5123\r\n", s.send("#ETH-PORT? TCP\r"));
    EXPECT_EQ("~01@EXT-ETH-PORT UDP,100,5124\r\n", s.send("#EXT-ETH-PORT UDP,100,5124\r"));
    EXPECT_EQ(sys_event(7), core_event());
    // ETH-PORT refused TCP port 6000 above; the extended form accepts it.
    EXPECT_EQ("~01@EXT-ETH-PORT TCP,0,6000\r\n", s.send("#EXT-ETH-PORT TCP,0,6000\r")) << "no relay rule";

    // The device's own ports are free whatever listens there.
    const int own = hold_port(SOCK_STREAM, 5000);
    // The stored TCP port is 6000 by now, so going back to 5000 is a real change. The listener on
    // it still does not cause ERR 031.
    ASSERT_GE(own, 0);
    EXPECT_EQ("~01@ETH-PORT TCP,5000\r\n", s.send("#ETH-PORT TCP,5000\r"));
    close(own);
}

TEST_F(CmdsetNet, Ping)
{
    // command is a shell builtin, so the lookup has to go through sh.
    if (okltest::run({"sh", "-c", "command -v ping"}) != 0)
        GTEST_SKIP() << "ping is not installed (iputils-ping)";
    Session s(h_);
    run(s, {
               {"EXT-PING 127.0.0.1", "~01@EXT-PING ERR 003\r\n"},
               {"EXT-PING 224.0.0.1", "~01@EXT-PING ERR 003\r\n"},
               {"EXT-PING 192.0.2", "~01@EXT-PING ERR 001\r\n"},
               {"EXT-PING 192.0.2.1", "~01@EXT-PING ERR 008\r\n"},
           });
    // The sandbox's private network has only its loopback: an address of its own there
    // answers (never done where other interfaces exist).
    std::string links;
    okltest::run({"ip", "-o", "link", "show"}, &links);
    // ip -o prints one line per interface, so exactly one line that names lo means a private
    // namespace. If ip cannot run, the count is 0 and the test is skipped too.
    if (std::count(links.begin(), links.end(), '\n') != 1 || links.find(": lo:") == std::string::npos)
        GTEST_SKIP() << "not in a private network namespace";
    ASSERT_EQ(0, okltest::run({"ip", "addr", "add", "10.9.8.7/32", "dev", "lo"}));
    const std::string r = s.send("#EXT-PING 10.9.8.7\r");
    // rfind with position 0 only matches at the start, so this is a prefix check. The ttl and the
    // time vary and are left open.
    EXPECT_EQ(0u, r.rfind("~01@EXT-PING 64 bytes from 10.9.8.7: icmp_seq=1 ttl=", 0)) << r;
    EXPECT_EQ("ms\n\r\n", r.substr(r.size() - 5)) << "the line as ping printed it, then the reply's end";
}

TEST_F(CmdsetNet, NetworkCards)
{
    Session s(h_);
    // The order matters: slot 2 takes the address, MAC and TCP port first, and later cases collide
    // with them. Slots 3 and 4 hold no network card and give ERR 034 for valid values. 03 as first
    // byte is a group address, and UDP may not reuse the card's TCP port 5100.
    run(s, {
               {"NET-CONFIG 2,10.0.0.2,255.255.255.0,10.0.0.1", "~01@NET-CONFIG 2,10.0.0.2,255.255.255.0,10.0.0.1\r\n"},
               {"NET-CONFIG? 2", "~01@NET-CONFIG 2,10.0.0.2,255.255.255.0,10.0.0.1\r\n"},
               // The library sums the three results into -1: another card's address is a failure.
               {"NET-CONFIG 11,10.0.0.2,255.255.255.0,10.0.0.1", "~01@NET-CONFIG ERR 034\r\n"},
               {"NET-CONFIG 3,10.0.0.3,255.255.255.0,10.0.0.1", "~01@NET-CONFIG ERR 034\r\n"},
               {"NET-CONFIG? 3", "~01@NET-CONFIG ERR 034\r\n"},
               {"NET-CONFIG? 4", "~01@NET-CONFIG ERR 034\r\n"},
               {"EXT-FCT-MAC 2,02-1C-91-00-00-22", "~01@EXT-FCT-MAC 2,02-1C-91-00-00-22\r\n"},
               {"EXT-NET-MAC? 2", "~01@EXT-NET-MAC 2,02-1C-91-00-00-22\r\n"},
               {"EXT-FCT-MAC 11,02-1C-91-00-00-22", "~01@EXT-FCT-MAC ERR 003\r\n"},
               {"EXT-FCT-MAC 2,03-1C-91-00-00-22", "~01@EXT-FCT-MAC ERR 003\r\n"},
               {"EXT-FCT-MAC 3,02-1C-91-00-00-23", "~01@EXT-FCT-MAC ERR 034\r\n"},
               {"EXT-NET-MAC? 3", "~01@EXT-NET-MAC ERR 034\r\n"},
               {"EXT-ETH-PORT TCP,2,5100", "~01@EXT-ETH-PORT TCP,2,5100\r\n"},
               {"EXT-ETH-PORT? TCP,2", "~01@EXT-ETH-PORT TCP,2,5100\r\n"},
               {"EXT-ETH-PORT UDP,2,5100", "~01@EXT-ETH-PORT ERR 003\r\n"},
               {"EXT-ETH-PORT UDP,2,65536", "~01@EXT-ETH-PORT ERR 003\r\n"},
               {"EXT-ETH-PORT UDP,3,5101", "~01@EXT-ETH-PORT ERR 034\r\n"},
               {"EXT-ETH-PORT? UDP,3", "~01@EXT-ETH-PORT ERR 034\r\n"},
           });
    // The simulator is asked directly, so the values are known to have reached the card and not
    // just the reply.
    const Json::Value net = okltest::simctl({"status", "2"})["card"]["net"];
    EXPECT_EQ("10.0.0.2", net["ip"].asString()) << net;
    EXPECT_EQ("02-1C-91-00-00-22", net["mac"].asString()) << net;
    EXPECT_EQ(5100, net["tcp"].asInt()) << net;

    // Taken after the single-card commands, so the comparison at the end covers just the automatic
    // configuration and the reads after it.
    const std::string before = okltest::read_file(log_file());
    // Each card gets the base values plus its slot number less one. Slot 2 gets 250 + 1 = 251 and
    // F0 + 1 = F1. Slot 11 gets F0 + 10 = FA, while 250 + 10 = 260 passes the end of the byte and
    // becomes 4.
    run(s, {
               {"EXT-AUTO-NETCFG 02-00-00-00-00-F0,192.168.1.250,255.255.255.0,192.168.1.1", "~01@EXT-AUTO-NETCFG OK\r\n"},
               {"NET-CONFIG? 2", "~01@NET-CONFIG 2,192.168.1.251,255.255.255.0,192.168.1.1\r\n"},
               {"NET-CONFIG? 11", "~01@NET-CONFIG 11,192.168.1.4,255.255.255.0,192.168.1.1\r\n"},
               {"EXT-NET-MAC? 2", "~01@EXT-NET-MAC 2,02-00-00-00-00-F1\r\n"},
               {"EXT-NET-MAC? 11", "~01@EXT-NET-MAC 11,02-00-00-00-00-FA\r\n"},
               {"EXT-AUTO-NETCFG 02-00-00-00-00-F0,192.168.1.250,255.255.255.0", "~01@EXT-AUTO-NETCFG ERR 001\r\n"},
           });
    EXPECT_EQ("192.168.1.4", okltest::simctl({"status", "11"})["card"]["net"]["ip"].asString());
    EXPECT_EQ(before, okltest::read_file(log_file())) << "cards only: the controller's tool is not run";
}

}  // namespace
