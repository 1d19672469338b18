// okl_sim (with fake cards) through its real interfaces: the register socket, the ttys,
// okl_simctl, its command line and its end.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "fake_card.h"
#include "okl_test_support.h"
#include "sim_process.h"
#include "text_util.h"

using oklsim::Bytes;
using oklsimtest::FakeCard;
using oklsimtest::RegClient;
using oklsimtest::SimProcess;
using oklsimtest::Tty;
using namespace std::chrono_literals;

namespace {

// The expected values below follow from this text: 34 ports, backboard 128 (0x80), and slots 1, 2
// and 19 occupied, which leaves slots 3 and 5 free for the tests that need an empty one.
const char *kChassis = R"({"ports": 34, "backboard_version": 128,
  "keyboard": {"version": "1.0.2"},
  "slots": {"1": {"kind": "fake"}, "2": {"kind": "fake"}, "19": {"kind": "fake"}}})";
const Bytes kBoardAttr{0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5};

// lstat looks at the name itself, so a link whose target has gone still counts as existing. The
// checks after shutdown would otherwise miss a link left behind.
bool exists(const std::string &abs)
{
    struct stat st;
    return lstat(okltest::path(abs).c_str(), &st) == 0;
}

// GoogleTest builds a new fixture for each test, so each one gets its own simulator with the
// registers, faults and frame history of a fresh start. The order in SetUp matters: start()
// returns once the register socket is there, and only then can the client connect.
class Sim : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        ASSERT_TRUE(sim.start(kChassis));
        ASSERT_TRUE(reg.connect_socket());
    }
    // Runs one control command and checks its exit status. A mismatch is recorded but the test
    // goes on, so the returned value may come from a command that failed.
    Json::Value ctl(const std::vector<std::string> &args, int expect_status = 0)
    {
        int st = -1;
        Json::Value v = okltest::simctl(args, &st);
        EXPECT_EQ(st, expect_status) << args[0];
        return v;
    }
    SimProcess sim;
    RegClient reg;
};

// A request is four bytes: operation (1 reads, 2 writes), the address with its high byte first,
// and a value. A reply is two bytes, status and value, and a write's reply repeats the value
// written.
TEST_F(Sim, RegisterProtocolIsByteExact)
{
    using V = std::vector<uint8_t>;
    EXPECT_EQ(reg.request(1, 0x0E30), (V{0x00, 0x01}));
    EXPECT_EQ(reg.request(1, 0x0FF0), (V{0x00, 0x80}));
    // Slots 1 and 2 clear bits 0 and 1, which gives 0xFC. Slot 19 belongs to the third presence
    // register and does not show here.
    EXPECT_EQ(reg.request(1, 0x0210), (V{0x00, 0xFC}));
    EXPECT_EQ(reg.request(2, 0x1234, 0x42), (V{0x00, 0x42}));
    EXPECT_EQ(reg.request(1, 0x1234), (V{0x00, 0x42}));
    EXPECT_EQ(reg.request(1, 0x4321), (V{0x00, 0xFF})) << "nothing answers 0x4321";

    // The fault is used up by a single access: the first read fails and the second gets the usual
    // value again.
    ctl({"fault", "reg", "0x210", "fail", "count", "1"});
    EXPECT_NE(reg.request(1, 0x0210)[0], 0x00);
    EXPECT_EQ(reg.request(1, 0x0210), (V{0x00, 0xFC}));

    // Malformed requests get a failure status and the connection stays usable.
    ASSERT_TRUE(reg.send_raw({1, 0x02, 0x10}));
    EXPECT_EQ(reg.recv_reply(), (V{0x02, 0x00}));
    ASSERT_TRUE(reg.send_raw({1, 0x02, 0x10, 0x00, 0x00}));
    EXPECT_EQ(reg.recv_reply(), (V{0x02, 0x00}));
    ASSERT_TRUE(reg.send_raw({9, 0x02, 0x10, 0x00}));
    EXPECT_EQ(reg.recv_reply(), (V{0x02, 0x00}));

    // Requests sent back to back are answered in order; writes apply before their reply.
    ASSERT_TRUE(reg.send_raw({2, 0x12, 0x34, 0x01}));
    ASSERT_TRUE(reg.send_raw({1, 0x12, 0x34, 0x00}));
    ASSERT_TRUE(reg.send_raw({2, 0x12, 0x34, 0x02}));
    ASSERT_TRUE(reg.send_raw({1, 0x12, 0x34, 0x00}));
    EXPECT_EQ(reg.recv_reply(), (V{0x00, 0x01}));
    EXPECT_EQ(reg.recv_reply(), (V{0x00, 0x01}));
    EXPECT_EQ(reg.recv_reply(), (V{0x00, 0x02}));
    EXPECT_EQ(reg.recv_reply(), (V{0x00, 0x02}));

    // A second connection sees the same registers.
    RegClient other;
    ASSERT_TRUE(other.connect_socket());
    EXPECT_EQ(other.request(1, 0x1234), (V{0x00, 0x02}));

    Json::Value w = ctl({"writes", "0x1234"});
    // The log holds the three accepted writes to this address, 0x42, 0x01 and 0x02, oldest first.
    // Reads are not in it.
    ASSERT_EQ(w["writes"].size(), 3u);
    EXPECT_EQ(w["writes"][2]["value"].asInt(), 2);
}

TEST_F(Sim, CardUartReachesTheRoutedCardOnly)
{
    Tty uart;
    ASSERT_TRUE(uart.open_path(okltest::path("/dev/ttyPSC4")));
    // Bits 0 and 1 stand for slots 1 and 2; both cards have to be on for the exchanges below.
    ASSERT_TRUE(reg.write(0x110, 0x03));
    reg.open_pipe(1);
    ASSERT_TRUE(uart.write_all(kBoardAttr));
    EXPECT_EQ(uart.read_n(7), FakeCard::reply_to(0x00, 1));

    // Route, send, close at once: the frame is still heard by slot 2, not by slot 1.
    reg.open_pipe(2);
    ASSERT_TRUE(uart.write_all({0xEB, 0x5F, 0x12, 0x01, 0x00, 0xA5}));
    reg.close_pipes();
    Json::Value f = ctl({"frames", "2"});
    ASSERT_EQ(f["frames"].size(), 1u);
    EXPECT_EQ(f["frames"][0]["hex"].asString(), "EB 5F 12 01 00 A5");
    EXPECT_FALSE(f["frames"][0]["broadcast"].asBool());
    // Still only the frame from the first exchange, so nothing meant for slot 2 reached slot 1.
    EXPECT_EQ(ctl({"frames", "1"})["frames"].size(), 1u);
    // Whatever slot 2 answered before the route closed is stale now, as on the line.
    uart.read_n(7, 200ms);

    // Broadcast to slots 1 and 2: both hear it, nobody answers.
    reg.open_broadcast(0x03, 0, 0);
    ASSERT_TRUE(uart.write_all({0xEB, 0x5F, 0x0D, 0x02, 0x00, 0x01, 0xA5}));
    reg.close_pipes();
    // Silence can only be shown by waiting, so this read uses its full 300 ms when the test
    // passes.
    EXPECT_TRUE(uart.read_n(1, 300ms).empty());
    for (const char *s : {"1", "2"}) {
        Json::Value h = ctl({"frames", s});
        ASSERT_GE(h["frames"].size(), 1u) << s;
        // The last frame is the one to look at, since both cards still hold the unicast frames
        // from before.
        EXPECT_TRUE(h["frames"][h["frames"].size() - 1]["broadcast"].asBool()) << s;
    }

    // Nothing routed: bytes are lost.
    ASSERT_TRUE(uart.write_all(kBoardAttr));
    EXPECT_TRUE(uart.read_n(1, 200ms).empty());
    // The six bytes of kBoardAttr must be in the count; other bytes may have been lost as well, so
    // this is a lower bound.
    EXPECT_GE(ctl({"status"})["uart"]["bytes_lost"].asInt(), 6);
}

TEST_F(Sim, FaultsShapeWhatTheCardSends)
{
    Tty uart;
    ASSERT_TRUE(uart.open_path(okltest::path("/dev/ttyPSC4")));
    ASSERT_TRUE(reg.write(0x110, 0x01));
    reg.open_pipe(1);
    // The status is the fifth byte of the reply, index 4, where the fake card normally puts 0xFA.
    // Count 1 limits the fault to the next answer.
    ctl({"fault", "1", "status", "0xF7", "count", "1"});
    Bytes r;
    ASSERT_TRUE(uart.write_all(kBoardAttr));
    r = uart.read_n(7);
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[4], 0xF7);
    // Only the first of the next two requests goes unanswered. The second gets the plain reply,
    // which also shows that the status fault above is spent.
    ctl({"fault", "1", "silence", "count", "1"});
    ASSERT_TRUE(uart.write_all(kBoardAttr));
    EXPECT_TRUE(uart.read_n(1, 300ms).empty());
    ASSERT_TRUE(uart.write_all(kBoardAttr));
    EXPECT_EQ(uart.read_n(7), FakeCard::reply_to(0x00, 1));
    // Used-up faults leave the list, so no slot is named any more.
    EXPECT_EQ(ctl({"fault"})["slots"].size(), 0u);
}

// SetUp has already started a simulator without pacing. It must be stopped before another can
// serve the same root, and the register client has to connect again because its old connection
// ended with that process.
TEST_F(Sim, PacingFollowsThePortSpeed)
{
    sim.stop();
    ASSERT_TRUE(sim.start(kChassis, {"--pace"}));
    ASSERT_TRUE(reg.connect_socket());
    Tty uart;
    ASSERT_TRUE(uart.open_path(okltest::path("/dev/ttyPSC4")));
    Json::Value st = ctl({"status"});
    EXPECT_TRUE(st["uart"]["paced"].asBool());
    // open_path() has set the port to 19200, and the simulator reads the speed from the tty
    // itself.
    EXPECT_EQ(st["uart"]["baud"].asInt(), 19200);
    termios t;
    ASSERT_EQ(tcgetattr(uart.fd(), &t), 0);
    // Changing the speed on the open port is enough: the next status shows the new rate without a
    // restart or a reopened tty.
    cfsetspeed(&t, B115200);
    ASSERT_EQ(tcsetattr(uart.fd(), TCSANOW, &t), 0);
    EXPECT_EQ(ctl({"status"})["uart"]["baud"].asInt(), 115200);
    ASSERT_TRUE(reg.write(0x110, 0x01));
    reg.open_pipe(1);
    ASSERT_TRUE(uart.write_all(kBoardAttr));
    EXPECT_EQ(uart.read_n(7), FakeCard::reply_to(0x00, 1));
}

// What is written at the firmware's end must come out at the client's end and the other way round,
// byte for byte.
TEST_F(Sim, ControlPortsAreLinkedPairs)
{
    for (const char *port : {"ttyPSC2", "ttyPSC6"}) {
        SCOPED_TRACE(port);
        Tty fw, client;
        ASSERT_TRUE(fw.open_path(okltest::path(std::string("/dev/") + port)));
        ASSERT_TRUE(client.open_path(okltest::path(std::string("/dev/client-") + port)));
        const Bytes cmd{'#', 'V', 'I', 'D', ' ', '1', '>', '2', 0x0D};
        ASSERT_TRUE(client.write_all(cmd));
        EXPECT_EQ(fw.read_n(cmd.size()), cmd);
        // These bytes are the ones a tty in a cooked mode would alter or swallow: 0x11 and 0x13
        // are flow control, while 0x0D and 0x0A are subject to line-end translation.
        const Bytes reply{'~', '0', '1', 0x00, 0x11, 0x13, 0xFF, 0x0D, 0x0A};
        ASSERT_TRUE(fw.write_all(reply));
        EXPECT_EQ(client.read_n(reply.size()), reply) << "raw: no translation, no flow control";
    }
}

TEST_F(Sim, KeyBoardTalksOverItsTty)
{
    Tty kb;
    ASSERT_TRUE(kb.open_path(okltest::path("/dev/ttyPSC3")));
    std::string text = "Welcome                                 ";
    // Length 43 is the three bytes 04 00 00 plus 40 characters of text; the closing 0x0F is not
    // counted.
    Bytes lcd{0xEB, 0x5F, 0x21, 43, 0x04, 0x00, 0x00};
    lcd.insert(lcd.end(), text.begin(), text.end());
    lcd.push_back(0x0F);
    ASSERT_TRUE(kb.write_all(lcd));
    // The four bytes after 0x01 are the lamp mask, highest byte first: 80 00 00 04 reads back as
    // 0x80000004.
    ASSERT_TRUE(kb.write_all({0xEB, 0x5F, 0x21, 0x05, 0x01, 0x80, 0x00, 0x00, 0x04, 0x0F}));
    ASSERT_TRUE(kb.write_all({0xEB, 0x5F, 0x21, 0x02, 0x00, 0x00, 0x0F}));
    // The display and lamp frames get no answer, so the version reply must be the first thing to
    // arrive. Its data holds 01 00 02, the version 1.0.2 from the chassis text.
    EXPECT_EQ(kb.read_n(11), (Bytes{0xEB, 0x5F, 0x21, 0x06, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x0F}));
    EXPECT_EQ(ctl({"lcd"})["rows"][0].asString(), text);
    EXPECT_EQ(ctl({"leds"})["lit"]["mask"].asString(), "0x80000004");

    // Holding for 2 gives two pressed reports and one release. At ten bytes each that makes the 30
    // bytes read below.
    Json::Value k = ctl({"key", "MENU", "hold", "2"});
    EXPECT_EQ(k["reports"].asInt(), 3);
    Bytes reports = kb.read_n(30);
    const Bytes menu{0xEB, 0x5F, 0x21, 0x05, 0x07, 0x00, 0x00, 0x80, 0x00, 0x0F};
    const Bytes release{0xEB, 0x5F, 0x21, 0x05, 0x07, 0x00, 0x00, 0x00, 0x00, 0x0F};
    ASSERT_EQ(reports.size(), 30u);
    EXPECT_EQ(Bytes(reports.begin(), reports.begin() + 10), menu);
    EXPECT_EQ(Bytes(reports.begin() + 10, reports.begin() + 20), menu);
    EXPECT_EQ(Bytes(reports.begin() + 20, reports.end()), release);

    ctl({"fault", "kbd", "silence"});
    ASSERT_TRUE(kb.write_all({0xEB, 0x5F, 0x21, 0x02, 0x00, 0x00, 0x0F}));
    EXPECT_TRUE(kb.read_n(1, 300ms).empty());
}

// Both registers are active low and slot 3 is bit 2: presence goes from 0xFC to 0xF8, and the
// request register from 0xFF to 0xFB. Removing the card restores both.
TEST_F(Sim, HotPlugThroughSimctl)
{
    Json::Value v = ctl({"insert", "3", R"({"kind": "fake"})"});
    EXPECT_TRUE(v["present"].asBool());
    EXPECT_EQ(reg.read(0x210), 0xF8);
    EXPECT_EQ(reg.read(0x300), 0xFB) << "slot 3 requests attention";
    ctl({"remove", "3"});
    EXPECT_EQ(reg.read(0x210), 0xFC);
    EXPECT_EQ(reg.read(0x300), 0xFF);
    // The fake factory accepts no other kind, so slot 3 stays empty, and that is why the removal
    // after it must fail too.
    ctl({"insert", "3", R"({"kind": "toaster"})"}, 1);
    ctl({"remove", "3"}, 1);
}

// Exit status 1 means that the command was refused or nobody serves the root; 2 means that the
// command line or the root itself is unusable. Scripts can tell the two apart, so both values are
// checked.
TEST_F(Sim, SimctlRefusesMalformedCommandsWithNonZeroStatus)
{
    // Each entry has one thing wrong with it, for example 256, which does not fit a register byte,
    // or slot 5, which has no card in kChassis.
    const std::vector<std::vector<std::string>> refused = {
        {"bogus"}, {"status", "x"}, {"insert", "3", "not json"}, {"signal", "99", "on"},
        {"fault", "1", "delay"}, {"key", "FOO"}, {"reg", "0x30", "256"}, {"frames", "5"},
    };
    for (const auto &args : refused) {
        std::vector<std::string> argv{"okl_simctl", "--root", okltest::root()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(okltest::run(argv, &out), 1) << args[0];
        EXPECT_TRUE(out.empty()) << "errors go to standard error: " << out;
    }
    EXPECT_EQ(okltest::run({"okl_simctl", "--root", okltest::root()}), 2);
    EXPECT_EQ(okltest::run({"okl_simctl", "--bogus", "status"}), 2);
    EXPECT_EQ(okltest::run({"okl_simctl", "--root", "/nonexistent-root", "status"}), 2);
    std::string out;
    EXPECT_EQ(okltest::run({"okl_simctl", "status"}, &out), 0) << "the root comes from OKL_ROOT";
    EXPECT_NE(out.find("\"ports\""), std::string::npos);
    // The simulator is still there and unchanged.
    EXPECT_EQ(reg.read(0x210), 0xFC);
    // The root directory still exists after the stop, so this gives 1, unlike the nonexistent root
    // above.
    sim.stop();
    EXPECT_EQ(okltest::run({"okl_simctl", "status"}), 1) << "nobody serves the root";
}

// A control connection of its own: the request is sent whole, the answer read to the end.
class CtlClient {
public:
    bool connect_socket()
    {
        std::string path = okltest::path("/var/run/okl_sim.ctl");
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        // The extra byte copies the closing zero; path and zero together have to fit in sun_path.
        memcpy(sa.sun_path, path.c_str(), path.size() + 1);
        fd_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        return fd_.valid() && connect(fd_.get(), reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
    }
    // A stream socket may take only part of the text at a time, so the loop continues from what
    // was sent. MSG_NOSIGNAL turns a closed peer into a false return where SIGPIPE would end the
    // whole test program.
    bool send_request(const std::string &text)
    {
        size_t off = 0;
        while (off < text.size()) {
            ssize_t n = send(fd_.get(), text.data() + off, text.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += static_cast<size_t>(n);
        }
        // A stream has no message borders, so closing the sending half marks the end of the
        // request. The receiving half stays open for the answer.
        return shutdown(fd_.get(), SHUT_WR) == 0;
    }
    // Collects text until the simulator closes the connection or ten seconds have passed. The
    // short polls let the loop look at the deadline even when nothing arrives.
    Json::Value answer()
    {
        std::string text;
        auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buf[4096];
            ssize_t n = recv(fd_.get(), buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            text.append(buf, static_cast<size_t>(n));
        }
        Json::Value v;
        std::string err;
        oklsim::parse_json(text, v, err);
        return v;
    }

private:
    oklsim::Fd fd_;
};

TEST_F(Sim, ManyConnectionsOpenAtOnceAreAllAnswered)
{
    // Connections come while the simulator serves the ones before them.
    constexpr int kEach = 40;
    std::vector<RegClient> regs(kEach);
    std::vector<CtlClient> ctls(kEach);
    for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(regs[i].connect_socket()) << i;
        // Connection i writes the value i to register 0x1000 + i, so a reply delivered to the
        // wrong client shows up as a wrong value.
        ASSERT_TRUE(regs[i].send_raw({2, 0x10, static_cast<uint8_t>(i), static_cast<uint8_t>(i)})) << i;
        ASSERT_TRUE(ctls[i].connect_socket()) << i;
        // The control side uses its own range. For i = 5 the request is ["reg", "8197", "5"], and
        // the answer must name 0x2005 with the value 5.
        ASSERT_TRUE(ctls[i].send_request(R"(["reg", ")" + std::to_string(0x2000 + i) + "\", \"" + std::to_string(i) +
                                         "\"]"))
            << i;
    }
    // Replies are read only after all connections are open and all requests sent, so none of them
    // can depend on an earlier client having finished.
    for (int i = 0; i < kEach; ++i) {
        EXPECT_EQ(regs[i].recv_reply(), (std::vector<uint8_t>{0x00, static_cast<uint8_t>(i)})) << i;
        Json::Value a = ctls[i].answer();
        EXPECT_TRUE(a["ok"].asBool()) << i;
        EXPECT_EQ(a["result"]["addr"].asString(), oklsim::hex16(0x2000 + i)) << i;
        EXPECT_EQ(a["result"]["value"].asInt(), i) << "each connection gets its own answer: " << i;
    }
    // Every register connection is still open and served, each on its own.
    for (int i = kEach - 1; i >= 0; --i)
        EXPECT_EQ(regs[i].read(static_cast<uint16_t>(0x1000 + i)), i) << i;
    // Only the 40 writes from the register socket are counted; the 40 values set over the control
    // socket are not.
    EXPECT_EQ(ctl({"status"})["registers"]["writes"].asInt(), kEach);
}

TEST_F(Sim, DeeplyNestedRequestsGetAnErrorAndTheSimulatorServesOn)
{
    // 5000 levels against a limit of kJsonMaxDepth = 1000. The brackets balance, so depth is the
    // only reason to refuse the text.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    CtlClient raw;
    ASSERT_TRUE(raw.connect_socket());
    ASSERT_TRUE(raw.send_request(deep));
    Json::Value a = raw.answer();
    EXPECT_FALSE(a["ok"].asBool());
    EXPECT_NE(a["error"].asString().find("nested deeper than 1000"), std::string::npos) << a["error"].asString();

    // The same text once more, now as the card description of an insert command. The checks after
    // it show that the process lives, still serves registers and has put nothing into slot 3.
    std::vector<std::string> argv{"okl_simctl", "--root", okltest::root(), "insert", "3", deep};
    EXPECT_EQ(okltest::run(argv), 1);
    EXPECT_TRUE(sim.program().running());
    EXPECT_EQ(reg.read(0x0E30), 1);
    EXPECT_FALSE(ctl({"status", "3"})["present"].asBool());
}

// At ten bits a byte, 19200 baud carries 1920 bytes a second, so 4000 bytes would occupy the line
// for about 2.1 s. The test shows that changing the route discards the rest instead of sending it
// out.
TEST_F(Sim, PacedReplyCutByARouteChangeFreesTheLineAtOnce)
{
    sim.stop();
    ASSERT_TRUE(sim.start(kChassis, {"--pace"}));
    ASSERT_TRUE(reg.connect_socket());
    Tty uart;
    ASSERT_TRUE(uart.open_path(okltest::path("/dev/ttyPSC4")));
    ASSERT_TRUE(reg.write(0x110, 0x03));
    // Slot 1's answer takes about 2 s on the line; the controller gives up on it early.
    ctl({"fault", "1", "overlong", "4000", "count", "1"});
    reg.open_pipe(1);
    ASSERT_TRUE(uart.write_all(kBoardAttr));
    // Getting the first bytes proves that the long answer is under way before the route changes.
    ASSERT_EQ(uart.read_n(4).size(), 4u);
    reg.open_pipe(2);
    uart.read_n(100000, 50ms);  // what came before the route changed
    ASSERT_TRUE(uart.write_all(kBoardAttr));
    // The limit of 1 s is shorter than what was left of slot 1's answer, so a line that stayed
    // busy would fail here.
    EXPECT_EQ(uart.read_n(7, 1s), FakeCard::reply_to(0x00, 2)) << "slot 2's short exchange waited for slot 1";
    // Only a small part of the 4000 bytes can have gone out in the short time before the change,
    // so well over 3000 must be counted as cut.
    EXPECT_GT(ctl({"status"})["uart"]["bytes_cut"].asInt(), 3000);
}

TEST_F(Sim, EndsCleanlyOnSigterm)
{
    // Checking first that the names exist gives the later check for their absence its meaning.
    for (const char *f : {"/dev/sppchar.sock", "/var/run/okl_sim.ctl", "/dev/sppchar", "/dev/ttyPSC4", "/dev/ttyPSC3",
                          "/dev/ttyPSC2", "/dev/ttyPSC6", "/dev/client-ttyPSC2", "/dev/client-ttyPSC6"})
        EXPECT_TRUE(exists(f)) << f;
    int st = sim.stop();
    // True only if the process ended by itself; a death by the signal would fail here.
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    for (const char *f : {"/dev/sppchar.sock", "/var/run/okl_sim.ctl", "/dev/ttyPSC4", "/dev/client-ttyPSC2"})
        EXPECT_FALSE(exists(f)) << f;
}

// The refused process must exit with 1 and leave the socket name of the first one in place, or new
// clients could no longer reach it.
TEST_F(Sim, ASecondSimulatorOnTheSameRootIsRefused)
{
    okltest::write_file(okltest::path("/tmp/second.json"), kChassis);
    EXPECT_EQ(oklsimtest::run_fake_sim({"--root", okltest::root(), "--chassis", okltest::path("/tmp/second.json")}), 1);
    EXPECT_EQ(reg.read(0x0E30), 1) << "the first one still serves";
    EXPECT_TRUE(exists("/dev/sppchar.sock"));
}

// Uses no fixture, so no simulator is running and a socket found after a run would come from the
// refused start. In order, the texts are empty, cut off, a wrong port count, an unknown card kind,
// slot 12 in a 16-port chassis, and a register value above 0xFF.
TEST(SimCommandLine, MalformedChassisFilesAndOptionsExitNonZero)
{
    OKL_REQUIRE_SANDBOX();
    const char *files[] = {
        "",
        "{\"ports\": 34,",
        "{\"ports\": 33}",
        "{\"ports\": 34, \"slots\": {\"1\": {\"kind\": \"toaster\"}}}",
        "{\"ports\": 16, \"slots\": {\"12\": {\"kind\": \"fake\"}}}",
        "{\"ports\": 34, \"epld\": {\"0x30\": \"0x100\"}}",
    };
    std::string file = okltest::path("/tmp/bad-chassis.json");
    for (const char *text : files) {
        okltest::write_file(file, text);
        EXPECT_EQ(oklsimtest::run_fake_sim({"--root", okltest::root(), "--chassis", file}), 2) << text;
        EXPECT_FALSE(exists("/dev/sppchar.sock")) << text;
    }
    // From here on the chassis text is valid, so each exit status of 2 is owed to the options or
    // paths alone.
    okltest::write_file(file, kChassis);
    EXPECT_EQ(oklsimtest::run_fake_sim({"--root", okltest::root()}), 2) << "no chassis";
    EXPECT_EQ(oklsimtest::run_fake_sim({"--root", okltest::root(), "--chassis", "/nonexistent.json"}), 2);
    EXPECT_EQ(oklsimtest::run_fake_sim({"--root", okltest::root(), "--chassis", file, "--speed"}), 2);
    EXPECT_EQ(oklsimtest::run_fake_sim({"--root", okltest::root(), "--chassis", file, "extra"}), 2);
    EXPECT_EQ(oklsimtest::run_fake_sim({"--root", "/nonexistent-root", "--chassis", file}), 2);
}

TEST(SimCommandLine, ADeeplyNestedChassisFileExitsTwoWithAReason)
{
    OKL_REQUIRE_SANDBOX();
    std::string file = okltest::path("/tmp/deep-chassis.json");
    // The deep value sits in an extra field of slot 1's card, inside a chassis that is otherwise
    // well formed, so the depth limit has to hold for nested parts too.
    okltest::write_file(file, R"({"ports": 34, "slots": {"1": {"kind": "fake", "x": )" + std::string(5000, '[') +
                                  std::string(5000, ']') + "}}}");
    okltest::Log log;
    EXPECT_EQ(oklsimtest::run_fake_sim({"--root", okltest::root(), "--chassis", file}), 2);
    EXPECT_NE(log.wait_for("nested deeper than 1000", 5s), "") << "the reason is on standard error";
    EXPECT_FALSE(exists("/dev/sppchar.sock"));
}

}  // namespace
