// The port-name CGI through the web server on the web root (port 80 of the sandbox's
// private network), with curl and with raw HTTP requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "labelweb_support.h"

namespace {

using namespace labelwebtest;
using okltest::read_file;

// Sends requests to okl_labelweb through a running web server and compares the HTTP answers with
// the file that the CGI leaves and the server hands out. One server is started for the whole
// suite, while SetUp resets the OEM id and removes portName.json before each test, so a test first
// makes a request that creates the file. http() and raw_post() speak over a plain socket where the
// exact bytes matter; curl() acts as an ordinary client. The changed names are read back with
// names_of(), as in the tests that run the program directly.
const char kWebRoot[] = "/nandflash/webserver/thttpd/www";
constexpr int kPort = 80;

// A raw request; the whole answer up to the server's close.
std::string http(const std::string &request)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return "";
    // The limit holds for each recv, not for the whole answer. When it runs out, the loop below
    // ends and returns what has come so far.
    timeval tv = {10, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // A refused connection or a short send gives an empty string, which the wait for the server's
    // start relies on. MSG_NOSIGNAL keeps a server that closes early from ending the test program
    // with SIGPIPE.
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
        send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[4096];
        for (;;) {
            const ssize_t n = recv(s, buf, sizeof(buf), 0);
            // Zero is the server's close, the normal end of an answer; a negative value is an
            // error or the timeout.
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    close(s);
    return out;
}

std::string raw_post(const std::string &body)
{
    // HTTP/1.0 without keep-alive makes the server close after its answer, and http() reads until
    // that close. The length is in bytes, as size() gives it.
    return http("POST /cgi-bin/okl_labelweb HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
}

std::string curl(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"curl", "-s", "-S", "--max-time", "10"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    // Without its fail option curl also exits with 0 for an HTTP error status, so this catches
    // failed transfers and not refused requests.
    EXPECT_EQ(0, okltest::run(argv, &out));
    return out;
}

std::string url(const std::string &path) { return "http://127.0.0.1" + path; }

// The part of kSuccess after its blank line, for answers whose headers are not compared.
const char kSuccessBody[] = "{\"cmd\":\"SetPortName\",\"status\":\"SUCCESS\"}\n\n";
const char kErrorBody[] = "{\"cmd\":\"SetPortName\",\"status\":\"ERROR\"}\n\n";

// The body of an HTTP answer.
std::string body_of(const std::string &answer)
{
    // The first blank line ends the headers. Without one the result is empty and so equal to
    // neither expected body.
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

// The web server as the device starts it: the web-server start script (its stand-in runs
// BusyBox httpd under the name thttpd); BusyBox httpd itself where the script is missing.
class WebServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Outside the sandbox nothing may be created or started. SetUp then runs into its own
        // sandbox check before it looks at the server.
        if (!okltest::in_sandbox())
            return;
        const std::string www = okltest::path(kWebRoot);
        mkdir((www + "/cgi-bin").c_str(), 0755);
        const std::string cgi = www + "/cgi-bin/okl_labelweb";
        // access() follows links, so a program already installed there is used as it is. Otherwise
        // the link makes the server run the freshly built one.
        if (access(cgi.c_str(), X_OK) != 0)
            symlink(program().c_str(), cgi.c_str());
        const std::string script = okltest::path("/nandflash/script/webserver_deamon.sh");
        if (access(script.c_str(), X_OK) == 0) {
            okltest::run({script});
            // A missing or empty pid file gives 0, which SetUp refuses. The check matters because
            // kill() with pid 0 would reach the test's own process group.
            server_pid_ = std::atoi(okltest::read_file(okltest::path("/var/run/thttpd.pid")).c_str());
        } else {
            // With -f the server stays in the foreground, so the pid of the started program is
            // that of the server itself.
            server_ = std::make_unique<okltest::Program>(std::vector<std::string>{
                "busybox", "httpd", "-f", "-p", "127.0.0.1:" + std::to_string(kPort), "-h", www});
            server_pid_ = server_->pid();
        }
        // The process may exist before it listens. Until then http() returns an empty string, so
        // the wait goes on until an answer begins with HTTP/ or ten seconds are over.
        okltest::eventually([] { return http("HEAD / HTTP/1.0\r\n\r\n").rfind("HTTP/", 0) == 0; },
                            std::chrono::seconds(10));
    }
    static void TearDownTestSuite()
    {
        // A server started by the script is no child held in server_, so it has to be ended by its
        // pid.
        if (!server_ && server_pid_ > 0)
            kill(server_pid_, SIGTERM);
        server_.reset();
    }
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        // Signal 0 sends nothing and just tests whether the process exists, so a server that died
        // during an earlier test is noticed here as well.
        ASSERT_TRUE(server_pid_ > 0 && kill(server_pid_, 0) == 0) << "the web server did not start";
        set_oem("0");
        unlink(json_file().c_str());
    }
    static std::unique_ptr<okltest::Program> server_;
    static pid_t server_pid_;
};
std::unique_ptr<okltest::Program> WebServer::server_;
pid_t WebServer::server_pid_ = -1;

TEST_F(WebServer, GetAnswersExactlyAndCreatesTheDefaultFile)
{
    // The status line is followed directly by the CGI's own output, so a header added or changed
    // by the server would fail the comparison. The line says HTTP/1.1 even for a request made with
    // 1.0.
    const std::string want = std::string("HTTP/1.1 200 OK\r\n") + kSuccess;
    EXPECT_EQ(want, http("GET /cgi-bin/okl_labelweb HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(default_document(false), read_file(json_file()));
    // The file exists by now, so this is the other path through GET, with the same answer.
    EXPECT_EQ(want, curl({"-i", url("/cgi-bin/okl_labelweb")}));

    // The web page reads the names from the static file.
    const std::string served = curl({url("/portName.json")});
    EXPECT_EQ(default_document(false), served);
    EXPECT_EQ(2u, names_of(served).size());

    // With OEM 1 the defaults are Chinese.
    set_oem("1");
    // Changing the id alone would have no effect, because GET keeps the file with the English
    // names.
    unlink(json_file().c_str());
    EXPECT_EQ(want, curl({"-i", url("/cgi-bin/okl_labelweb")}));
    EXPECT_EQ(default_document(true), curl({url("/portName.json")}));
}

TEST_F(WebServer, PostChangesOneNameSeenByTheNextGet)
{
    curl({url("/cgi-bin/okl_labelweb")});
    const std::string before = read_file(json_file());
    const std::string body = set_name_body("Out", "12", "Projector \\\"A\\\"");
    EXPECT_EQ(std::string("HTTP/1.1 200 OK\r\n") + kSuccess,
              curl({"-i", "-H", "Content-Type: application/json", "--data-binary", body, url("/cgi-bin/okl_labelweb")}));
    const std::string after = curl({url("/portName.json")});
    EXPECT_EQ(before.size(), after.size());
    auto want = names_of(before);
    // In the file the name takes 15 bytes, as each of its two quotes is written with a backslash.
    // Decoded it has 13 characters, followed by the 17 blanks that fill the field.
    want["out"][11] = "Projector \"A\"" + std::string(32 - 15, ' ');
    EXPECT_EQ(want, names_of(after));

    // A raw request and a bad one.
    EXPECT_EQ(kSuccessBody, body_of(raw_post(set_name_body("In", "1", "Camera"))));
    EXPECT_EQ(kErrorBody, body_of(raw_post(set_name_body("In", "0", "Camera"))));
    // The second request asked for index 0 and was refused, so input 1 is the one further change.
    want["in"][0] = field("Camera");
    EXPECT_EQ(want, names_of(curl({url("/portName.json")})));
}

TEST_F(WebServer, JsonDocumentsAreServedAsUtf8Json)
{
    set_oem("1");
    curl({url("/cgi-bin/okl_labelweb")});
    std::string head = curl({"-s", "-o", "/dev/null", "-w", "%{content_type}", url("/portName.json")});
    // Blanks around the parameter do not matter to HTTP.
    head.erase(std::remove(head.begin(), head.end(), ' '), head.end());
    // The character is taken as unsigned because tolower() is undefined for negative values. Case
    // is levelled since UTF-8 and utf-8 mean the same here.
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ("application/json;charset=utf-8", head);
    EXPECT_EQ(default_document(true), curl({url("/portName.json")})) << "the Chinese names as they are";
}

TEST_F(WebServer, PostThatIsNotWholeJsonIsRefused)
{
    curl({url("/cgi-bin/okl_labelweb")});
    const std::string before = read_file(json_file());
    // The backslash escapes the quote after x, so the name never ends and swallows both braces.
    // The five colons are still there, so counting them alone would accept the body.
    const std::string body = R"({"cmd":"SetPortName","cmd_info":{"dir":"Out","index":3,"name":"x\"}})";
    EXPECT_EQ(std::string("HTTP/1.1 200 OK\r\n") + kError,
              curl({"-i", "-H", "Content-Type: application/json", "--data-binary", body, url("/cgi-bin/okl_labelweb")}));
    EXPECT_EQ(before, read_file(json_file()));
}

TEST_F(WebServer, QuotedOverlongQueryString)
{
    curl({url("/cgi-bin/okl_labelweb")});
    const std::string before = read_file(json_file());
    // Holds quotes both percent-encoded and raw. It goes through http(), which puts the bytes into
    // the request line just as they are.
    const std::string q = "?name=%22" + std::string(6000, 'q') + "%22&x=\"'";
    EXPECT_EQ(std::string("HTTP/1.1 200 OK\r\n") + kSuccess,
              http("GET /cgi-bin/okl_labelweb" + q + " HTTP/1.0\r\n\r\n"));
    // A POST of length 0 succeeds without changing a name, so the comparison at the end holds for
    // it too.
    EXPECT_EQ(kSuccessBody, body_of(http("POST /cgi-bin/okl_labelweb" + q + " HTTP/1.0\r\nContent-Length: 0\r\n\r\n")));
    // Beyond the server's own limit the server refuses; the CGI is not run.
    const std::string refused = http("GET /cgi-bin/okl_labelweb?q=%22" + std::string(9000, 'q') + "%22 HTTP/1.0\r\n\r\n");
    // A query of about 6000 bytes passes and one of about 9000 does not, so the server's limit
    // lies in between.
    EXPECT_EQ(0u, refused.find("HTTP/1.1 400")) << refused.substr(0, 80);
    EXPECT_EQ(before, read_file(json_file()));
}

TEST_F(WebServer, ConcurrentPostsOnDifferentPortsBothLand)
{
    curl({url("/cgi-bin/okl_labelweb")});
    auto want = names_of(read_file(json_file()));
    for (int round = 0; round < 6; ++round) {
        // The rounds use outputs 1, 6 up to 26 and inputs 3, 8 up to 28. No port is used twice, so
        // each name can still be checked after the last round.
        const int a = 1 + round * 5;
        const int b = a + 2;
        std::string ra, rb;
        // Both requests change the same file at about the same time. If one wrote back a copy read
        // before the other's change, that name would be lost although both answers say SUCCESS.
        std::thread ta([&] { ra = raw_post(set_name_body("Out", std::to_string(a), "A" + std::to_string(round))); });
        std::thread tb([&] { rb = raw_post(set_name_body("In", std::to_string(b), "B" + std::to_string(round))); });
        // ra and rb are each written by one thread and may be read only after both joins.
        ta.join();
        tb.join();
        EXPECT_EQ(kSuccessBody, body_of(ra));
        EXPECT_EQ(kSuccessBody, body_of(rb));
        want["out"][a - 1] = field("A" + std::to_string(round));
        want["in"][b - 1] = field("B" + std::to_string(round));
    }
    EXPECT_EQ(want, names_of(curl({url("/portName.json")})));
}

}  // namespace
