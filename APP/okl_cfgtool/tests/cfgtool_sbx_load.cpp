// LOAD of a configuration document over TCP port 5000 with the real control servers: a
// refused document is answered ERR 003 at once; an accepted one first gives the other
// clients (UDP and TCP alike) the configuration-import notice, and after the restart the
// uploader's handshake gets the LOAD answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "cfgtool_sbx_support.h"

using namespace cfgsbx;

namespace {

class Client {
public:
    Client()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(5000);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 100 && connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0; ++i) {
            close(fd_);
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            std::this_thread::sleep_for(100ms);
        }
    }
    ~Client() { close(fd_); }
    void send(const std::string &s) { ASSERT_EQ(static_cast<ssize_t>(s.size()), ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL)); }
    // Everything received until `needle` shows (or the time is up).
    std::string until(const std::string &needle, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p {fd_, POLLIN, 0};
            if (poll(&p, 1, 100) == 1) {
                char b[4096];
                const ssize_t n = recv(fd_, b, sizeof b, 0);
                if (n <= 0)
                    break;
                got_.append(b, static_cast<size_t>(n));
            }
        }
        return got_;
    }

private:
    int fd_ = -1;
    std::string got_;
};

// A UDP client of port 50000: known to the server once it has sent a line.
class UdpClient {
public:
    UdpClient()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(50000);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~UdpClient() { close(fd_); }
    void send(const std::string &s)
    {
        sendto(fd_, s.data(), s.size(), 0, reinterpret_cast<const sockaddr *>(&to_), sizeof to_);
    }
    std::string until(const std::string &needle, std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got_.find(needle) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p {fd_, POLLIN, 0};
            if (poll(&p, 1, 100) == 1) {
                char b[4096];
                const ssize_t n = recv(fd_, b, sizeof b, 0);
                if (n > 0)
                    got_.append(b, static_cast<size_t>(n));
            }
        }
        return got_;
    }

private:
    int fd_ = -1;
    sockaddr_in to_ {};
    std::string got_;
};

std::string packet(u16 id, const std::string &data)
{
    const u32 len = static_cast<u32>(data.size() + 2);
    std::string p;
    p += static_cast<char>(id >> 8);
    p += static_cast<char>(id & 0xFF);
    p += static_cast<char>((len >> 8) & 0xFF);
    p += static_cast<char>(len & 0xFF);
    p += data;
    p += "\x12\x34";
    return p;
}

void upload(Client &c, const std::string &data)
{
    c.send("#LOAD CONFIGURATION.JSON," + std::to_string(data.size()) + "\r");
    ASSERT_NE(std::string::npos, c.until("READY", 10s).find("READY"));
    u16 id = 1;
    for (size_t at = 0; at < data.size(); at += 1024) {
        c.send(packet(id++, data.substr(at, 1024)));
        std::this_thread::sleep_for(20ms);
    }
}

TEST(CfgtoolSbxLoad, RefusedThenAccepted)
{
    HUB_REQUIRE_CHASSIS();
    hubtest::HubSystem sys(false);
    ASSERT_TRUE(sys.start());
    const std::string a = settled_configuration(chassis_card_slots());
    ASSERT_FALSE(a.empty());
    Json::Value refused = hubtest::parse_json(a);
    refused["manufacturer"] = "OTHER";
    {
        Client up;
        const auto t0 = std::chrono::steady_clock::now();
        upload(up, compact(refused));
        const std::string r = up.until("ERR 003", 20s);
        EXPECT_NE(std::string::npos, r.find("ERR 003")) << r;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, okltest::patient(15s));
        EXPECT_EQ(std::string::npos, hubtest::standin_log().find("kill_matrix_app.sh"));
    }

    // The other clients: one over UDP and two more on the uploader's own TCP server, one
    // connected before the uploader and one after it (a later slot than the uploader's).
    // The tool runs inside the uploader's command, so the notice must not wait for it.
    UdpClient other;
    other.send("#\r");
    other.until("\n", 5s);
    Client before;
    before.send("#\r");
    before.until("\n", 5s);
    Client up;
    up.send("#\r");
    up.until("\n", 5s);
    Client after;
    after.send("#\r");
    after.until("\n", 5s);
    const std::string doc = a;
    upload(up, doc);
    for (const auto &[who, heard] : {std::pair<const char *, std::string>{"udp", other.until("EXT-CFGFILE", 30s)},
                                     {"tcp before", before.until("EXT-CFGFILE", 10s)},
                                     {"tcp after", after.until("EXT-CFGFILE", 10s)}})
        EXPECT_NE(std::string::npos, heard.find("~01@EXT-CFGFILE 2")) << who << ": " << heard;
    ASSERT_TRUE(okltest::eventually([] { return hubtest::exists("/etc/okl/reboot.request"); }, 120s))
        << hubtest::standin_log();

    ASSERT_TRUE(sys.reboot_and_start());
    Client again;
    again.send("#\r");
    const std::string answer = again.until("LOAD", 20s);
    EXPECT_NE(std::string::npos, answer.find("LOAD CONFIGURATION.JSON," + std::to_string(doc.size()) + " OK"))
        << answer;
}

}  // namespace
