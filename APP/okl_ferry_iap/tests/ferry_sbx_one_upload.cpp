// One upload at a time, through the whole system with two clients: from the moment a LOAD
// is accepted until what it started is over (its installer's end, its configuration
// import's exit), every other LOAD and LDEDID of every server is answered busy, and
// nothing of it touches the running upload. A package keeps the device busy from its last
// packet on (the installer's start left no gap); a configuration import keeps switching.
#include <signal.h>

#include <json/json.h>

#include "ferry_sbx_clients.h"

namespace {

using namespace std::chrono_literals;
using namespace hubtest;
using namespace ferrytest;

constexpr char kOtherPackage[] = "FW[IN2_3_1.2.3]_1.XPKA";
constexpr char kLdedid[] = "#LDEDID 0,0X1,128,0\r";

// The tool's process held stopped (alive) until the object goes.
class Held {
public:
    explicit Held(pid_t pid) : pid_(pid) { stopped_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0; }
    ~Held()
    {
        if (stopped_)
            kill(pid_, SIGCONT);
    }
    bool stopped() const { return stopped_; }

private:
    pid_t pid_;
    bool stopped_ = false;
};

// The device's own configuration document without its card block: an import of it runs
// with okl_hub up and ends without a restart.
std::string configuration_without_cards()
{
    Json::Value doc = parse_json(read_file("/nandflash/webserver/thttpd/www/configuration.json"));
    if (!doc.isObject() || !doc["data"].isObject())
        return "";
    doc["data"].removeMember("card");
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, doc);
}

// A is the uploader, B the other client (on TCP, and on UDP).
class OneUpload : public TwoClients {
protected:
    void SetUp() override
    {
        TwoClients::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_TRUE(greet(udp_, [&](const std::string &s) { udp_.send_to(50000, s); }));
    }
    srvtest::TcpClient &a() { return up(); }
    srvtest::TcpClient &b() { return other(); }

    // B's command is refused busy (the dispatcher's or the upload command's own answer),
    // and no upload starts; notifications may come in between.
    template <typename Peer, typename Send>
    void refused_on(Peer &peer, Send send, const std::string &cmd, const char *when)
    {
        peer.take(0ms);
        send(cmd);
        EXPECT_TRUE(peer.expect("ERR 006\r\n", 10s)) << when << ": " << cmd << " -> " << peer.pending();
        EXPECT_EQ(std::string::npos, peer.skipped().find("READY")) << when << ": " << peer.skipped();
    }
    void refused(const std::string &cmd, const char *when)
    {
        refused_on(b(), [&](const std::string &s) { b().send(s); }, cmd, when);
    }
    void refused_udp(const std::string &cmd, const char *when)
    {
        refused_on(udp_, [&](const std::string &s) { udp_.send_to(50000, s); }, cmd, when);
    }
    // A's LOAD up to its last packet, whose acknowledgement is awaited by the caller.
    void send_all_but_ack(const std::string &name, const std::string &bytes)
    {
        const std::string params = name + "," + std::to_string(bytes.size());
        a().send("#LOAD " + params + "\r");
        ASSERT_TRUE(a().expect("~01@LOAD " + params + " READY\r\n", 10s)) << a().pending();
        u16 id = 0;
        for (size_t at = 0; at < bytes.size(); at += 1024) {
            ++id;
            a().send(packet(id, bytes.substr(at, 1024)));
            if (at + 1024 >= bytes.size())
                break;
            char ack[16];
            std::snprintf(ack, sizeof ack, "~%04X OK\r\n", id);
            ASSERT_TRUE(a().expect(ack, 10s)) << "packet " << id << ": " << a().pending();
        }
        last_ack_ = id;
    }
    std::string last_ack() const
    {
        char ack[16];
        std::snprintf(ack, sizeof ack, "~%04X OK\r\n", last_ack_);
        return ack;
    }

    srvtest::UdpPeer udp_;
    u16 last_ack_ = 0;
};

// A package: B's LDEDID sent with A's last packet and B's LOAD sent the moment A's last
// packet is acknowledged (before A's installer announced itself) are busy; so is every
// upload command and every other command on every server while A's installer runs, held
// alive. A's install then ends as it would alone.
TEST_F(OneUpload, PackageFromItsLastPacketToItsInstallersEnd)
{
    okltest::Log log;
    const std::string bytes = image(20000);
    ASSERT_NO_FATAL_FAILURE(send_all_but_ack(kSlot2Package, bytes));
    b().send(kLdedid);
    ASSERT_TRUE(a().expect(last_ack(), 10s)) << a().pending();
    b().send("#LOAD " + std::string(kOtherPackage) + ",2048\r");
    // Both answered, neither READY.
    ASSERT_TRUE(b().expect("ERR 006", 10s)) << b().pending();
    ASSERT_TRUE(b().expect("ERR 006", 10s)) << b().skipped() << b().pending();
    EXPECT_EQ(std::string::npos, (b().skipped() + b().pending()).find("READY"));

    // The installer runs; held stopped, it lives as long as the test needs.
    pid_t tool = -1;
    ASSERT_TRUE(okltest::eventually([&] { return (tool = find_process({"okl_ferry"})) > 0; }, 30s));
    {
        Held held(tool);
        ASSERT_TRUE(held.stopped());
        refused("#LOAD " + std::string(kOtherPackage) + ",2048\r", "installer runs");
        refused(kLdedid, "installer runs");
        refused("#LOAD CONFIGURATION.JSON,26801\r", "installer runs");
        refused("#VID 1>" + std::to_string(kOut) + "\r", "installer runs");
        refused_udp("#LOAD " + std::string(kOtherPackage) + ",2048\r", "installer runs");
    }
    const std::string done = "~01@LOAD " + std::string(kSlot2Package) + "," + std::to_string(bytes.size()) + " OK";
    EXPECT_TRUE(b().expect(done, 180s)) << b().pending();
    const std::string heard = b().skipped() + a().take(1s);
    EXPECT_EQ(std::string::npos, heard.find("ERR 003")) << heard;
    EXPECT_FALSE(log.contains("without reporting its end"));
    // Over: the next upload is taken (and given up with the connection).
    ASSERT_TRUE(answered_again(b(), [&](const std::string &s) { b().send(s); }, 30s));
    b().send("#LOAD " + std::string(kOtherPackage) + ",2048\r");
    EXPECT_TRUE(b().expect("READY", 10s)) << b().pending();
}

// A configuration import: B's upload commands right after A's last packet and during the
// import are busy while switching goes on; one import runs, A's answer is its own.
TEST_F(OneUpload, ConfigurationImportFromItsLastPacketToItsExit)
{
    const std::string doc = configuration_without_cards();
    ASSERT_FALSE(doc.empty());
    okltest::Log log;
    ASSERT_NO_FATAL_FAILURE(send_all_but_ack("CONFIGURATION.JSON", doc));
    ASSERT_TRUE(a().expect(last_ack(), 10s)) << a().pending();
    const std::string other = "#LOAD CONFIGURATION.JSON," + std::to_string(doc.size()) + "\r";
    refused(other, "right after the last packet");

    pid_t tool = -1;
    ASSERT_TRUE(okltest::eventually([&] { return (tool = find_process({"okl_cfgtool"})) > 0; }, 30s));
    {
        Held held(tool);
        ASSERT_TRUE(held.stopped());
        refused(other, "import runs");
        refused(kLdedid, "import runs");
        refused_udp(other, "import runs");
        const int in = xpt_input(kOut) == 1 ? 2 : 1;
        const std::string route = "VID " + std::to_string(in) + ">" + std::to_string(kOut);
        b().take(0ms);
        b().send("#" + route + "\r");
        EXPECT_TRUE(b().expect("~01@" + route + " \r\n", 10s)) << "switching goes on: " << b().pending();
    }
    const std::string done = "~01@LOAD CONFIGURATION.JSON," + std::to_string(doc.size()) + "  OK\r\n";
    EXPECT_TRUE(a().expect(done, 120s)) << a().pending();
    size_t imports = 0;
    for (const std::string &line : log.lines())
        imports += line.find("remote_file = /tmp/CONFIGURATION.JSON") != std::string::npos ? 1 : 0;
    EXPECT_EQ(1u, imports) << "one import ran";
    b().take(0ms);
    b().send(other);
    EXPECT_TRUE(b().expect("READY", 10s)) << b().pending();
}

}  // namespace
