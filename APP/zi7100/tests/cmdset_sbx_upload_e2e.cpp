// An upload over TCP beside other clients of the same server: the others are refused with
// 006 and still hear notifications, the uploader hears them only once its upload has
// ended, a line being typed is never cut; every packet error ends the upload with the
// device free again and nothing of the refused packet run; the idle limit of packet mode.
#include "cmdset_e2e_support.h"

using namespace cmdsete2e;

namespace {

const std::string kProt = "~01@PROT-VER 7100:03.00\r\n";
const std::string kDoc = "/tmp/CONFIGURATION.JSON";

std::string pattern(size_t n, char first)
{
    std::string s(n, first);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (i + static_cast<size_t>(first)) % 26);
    return s;
}

std::string load_line(size_t total) { return "#LOAD CONFIGURATION.JSON," + std::to_string(total) + "\r"; }
std::string ready(size_t total) { return "~01@LOAD CONFIGURATION.JSON," + std::to_string(total) + " READY\r\n"; }

class UploadEndToEnd : public CmdsetEndToEnd {
protected:
    void SetUp() override
    {
        CmdsetEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        unlink(okltest::path(kDoc).c_str());
        unlink(okltest::path("/tmp/installer.argv").c_str());
        srv_ = std::make_unique<Server>(std::vector<std::string>{bin("okl_streamd"), "-p", "5000"});
        ASSERT_TRUE(tcp_ready(5000));
    }
    std::unique_ptr<TcpClient> client()
    {
        auto c = std::make_unique<TcpClient>(5000);
        EXPECT_TRUE(c->send("#\r") && c->expect(kOk, 10s));
        return c;
    }
    // A notification as the main application writes it (from no client of this server).
    bool notify(const std::string &line) { return srv_->write_stdin("$P0T0" + line); }

    std::unique_ptr<Server> srv_;
};

}  // namespace

TEST_F(UploadEndToEnd, OthersAreBusyAndHearNotificationsTheUploaderAfterItsEnd)
{
    auto u = client();
    auto b = client();
    auto c = client();
    const std::string doc = "{\"card\":[],\"pad\":\"" + std::string(1100, 'd') + "\"}";
    const std::string params = "CONFIGURATION.JSON," + std::to_string(doc.size()) + " ";
    ASSERT_TRUE(u->send(load_line(doc.size())));
    ASSERT_TRUE(u->expect(ready(doc.size()), 10s)) << u->pending();

    // C begins a line; B is refused while the upload runs, its handshake stays silent.
    c->send("#PROT-VER");
    b->send("#VID 1>17\r#PROT-VER?\r#\r#5@VID? 17\r");
    EXPECT_TRUE(b->expect("~01@ ERR 006\r\n~01@ ERR 006\r\n~05@ ERR 006\r\n", 10s)) << b->pending();
    EXPECT_EQ("", b->skipped());

    ASSERT_TRUE(notify("#EXT-ECHO-CMD VID,1>17\r"));
    EXPECT_TRUE(b->expect("~01@VID 1>17 \r\n")) << b->pending();
    EXPECT_EQ("", c->take(300ms)) << "the notification cut into the line being typed";
    c->send("?\r");
    EXPECT_TRUE(c->expect("~01@ ERR 006\r\n~01@VID 1>17 \r\n")) << c->pending();
    EXPECT_EQ("", c->skipped());

    u->send(packet(1, doc.substr(0, 1024)));
    EXPECT_TRUE(u->expect("~0001 OK\r\n")) << u->pending();
    EXPECT_EQ("", u->take(500ms)) << "nothing but the upload's answers reaches the uploader";
    u->send(packet(2, doc.substr(1024)));
    EXPECT_TRUE(u->expect("~0002 OK\r\n~01@LOAD " + params + " OK\r\n~01@VID 1>17 \r\n", 10s)) << u->pending();
    EXPECT_EQ("", u->skipped());
    EXPECT_EQ(doc, okltest::read_file(okltest::path(kDoc)));

    // The device is free again for everybody.
    b->send("#VID 1>17\r");
    EXPECT_TRUE(b->expect("~01@VID 1>17 \r\n", 10s)) << b->pending();
    EXPECT_TRUE(okltest::eventually([] { return routed_input(17) == 1; }));
    c->send("#PROT-VER?\r");
    EXPECT_TRUE(c->expect(kProt));
}

TEST_F(UploadEndToEnd, PacketErrorsEndTheUploadAndNothingOfThePacketRuns)
{
    // Command lines inside refused packets: none of them may ever be answered.
    const std::string lines = "#PROT-VER?\r#VID 3>17\r#PROT-VER?\r";
    struct Case {
        const char *name;
        size_t total;
        std::string wire;
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"packet 2 first", 40, packet(2, lines), "~01@LOAD ERR 022\r\n"},
        {"packet 1 twice", 4000, packet(1, pattern(1024, 1)) + packet(1, lines),
         "~0001 OK\r\n~01@LOAD ERR 022\r\n"},
        {"line feed before packet 2", 4000, packet(1, pattern(1024, 2)) + "\n" + packet(2, lines).substr(1),
         "~0001 OK\r\n~01@LOAD ERR 022\r\n"},
        {"length 1030", 4000, packet(1, lines + pattern(1028 - lines.size(), 3)), "~01@LOAD ERR 023\r\n"},
        {"length 0", 4000, packet(1, "", 0), "~01@LOAD ERR 023\r\n"},
        {"length 1", 4000, packet(1, "", 1), "~01@LOAD ERR 023\r\n"},
        {"more data than announced", 20, packet(1, pattern(20, 4) + lines), "~0001 OK\r\n~01@LOAD ERR 023\r\n"},
    };
    auto other = client();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        auto u = client();
        ASSERT_TRUE(u->send(load_line(k.total)));
        ASSERT_TRUE(u->expect(ready(k.total), 10s)) << u->pending();
        u->send(k.wire);
        EXPECT_TRUE(u->expect(k.reply, 10s)) << u->pending();
        EXPECT_EQ("", u->skipped());
        // Past the pause that ends the dropping of a refused packet's rest.
        EXPECT_EQ("", u->take(1500ms));
        EXPECT_FALSE(exists(okltest::path(kDoc))) << "a partial upload is removed";
        EXPECT_FALSE(exists(okltest::path("/tmp/installer.argv"))) << "no finishing step";
        u->send("#PROT-VER?\r");
        EXPECT_TRUE(u->expect(kProt)) << u->pending();
        other->send("#PROT-VER?\r");
        EXPECT_TRUE(other->expect(kProt)) << "the device is free again: " << other->pending();
        EXPECT_EQ("", other->skipped());
    }
    EXPECT_NE(3, routed_input(17)) << "a line inside a refused packet switched";
}

TEST_F(UploadEndToEnd, SilenceInPacketModeEndsTheUploadAfterFiveSeconds)
{
    auto u = client();
    auto other = client();
    ASSERT_TRUE(u->send(load_line(2000)));
    ASSERT_TRUE(u->expect(ready(2000), 10s));
    u->send(packet(1, pattern(1024, 5)));
    ASSERT_TRUE(u->expect("~0001 OK\r\n"));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(u->expect("~01@ ERR 008\r\n", 9s)) << u->pending();
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 4500ms);
    EXPECT_LT(waited, 7s);
    EXPECT_EQ("", u->skipped());
    // The answer leaves before the session lets the device go.
    EXPECT_TRUE(okltest::eventually([] { return !exists(okltest::path(kDoc)); })) << "a partial upload is removed";
    other->send("#PROT-VER?\r");
    EXPECT_TRUE(other->expect(kProt)) << other->pending();
    u->send("#PROT-VER?\r");
    EXPECT_TRUE(u->expect(kProt)) << u->pending();
}

TEST_F(UploadEndToEnd, CommandsAfterTheUploadInItsLineAreBusyTheUploadGoesOn)
{
    auto u = client();
    const std::string doc = "{\"card\":[]}";
    const std::string params = "CONFIGURATION.JSON," + std::to_string(doc.size()) + " ";
    u->send("#LOAD CONFIGURATION.JSON," + std::to_string(doc.size()) + "|PROT-VER?|VID 1>17|\r");
    EXPECT_TRUE(u->expect(ready(doc.size()) + "~01@ ERR 006\r\n~01@ ERR 006\r\n", 10s)) << u->pending();
    EXPECT_EQ("", u->skipped());
    u->send(packet(1, doc));
    EXPECT_TRUE(u->expect("~0001 OK\r\n~01@LOAD " + params + " OK\r\n", 10s)) << u->pending();
    EXPECT_EQ("", u->skipped());
    EXPECT_EQ(doc, okltest::read_file(okltest::path(kDoc)));
}
