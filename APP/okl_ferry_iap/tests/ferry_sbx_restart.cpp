// Restarts and a running install, through the whole system: a reset asked for while an
// installer runs, by the reboot flag file or by the reboot signal any program may send,
// waits until the installer has ended (the device busy meanwhile), then it is carried
// out, and the upload is answered OK after the restart. An install cut short by a restart
// it did not ask for (a power cut) is never answered OK after it.
#include "ferry_sbx_clients.h"

namespace {

using namespace std::chrono_literals;
using namespace hubtest;
using namespace ferrytest;

class Restart : public TwoClients {
protected:
    void SetUp() override
    {
        TwoClients::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        sys_ = shared_system(false);
        ASSERT_NE(nullptr, sys_);
    }
    // The system restarts (after its own reset, or as after a power cut); the uploader's
    // first handshake then gets the LOAD answer the upload left (its line, CR LF included).
    std::string first_handshake_after_restart()
    {
        up_.reset();
        other_.reset();
        if (!sys_->reboot_and_start())
            return "system did not start again";
        if (!srvtest::tcp_ready(5000, 60s))
            return "no TCP server";
        srvtest::TcpClient c(5000);
        if (!greet(c, [&](const std::string &s) { c.send(s); }, 60s))
            return "no handshake answer";
        const std::string head = "~01@LOAD ";
        if (!c.expect(head, 10s) || !c.expect("\r\n", 10s))
            return "no LOAD answer: " + c.pending();
        return head + c.skipped() + "\r\n";
    }

    HubSystem *sys_ = nullptr;
};

TEST_F(Restart, ResetAskedForDuringAnInstallWaitsForItsEnd)
{
    struct Case {
        const char *name;
        bool flag_file;  // else the reboot signal
    };
    for (const Case &c : {Case{"the reboot flag file", true}, Case{"the reboot signal", false}}) {
        SCOPED_TRACE(c.name);
        okltest::Log log;
        okltest::Log card_log;
        const std::string bytes = image(20000);
        ASSERT_TRUE(upload(up(), kSlot2Package, bytes));
        ASSERT_FALSE(card_log.wait_for(kCardUpdateStarts, 60s).empty());
        if (c.flag_file) {
            ASSERT_EQ(0, okltest::run({"sh", "-c", "echo 1 > \"$OKL_ROOT/tmp/okl_q7_reboot.flag\""}));
        } else {
            Session s;
            ASSERT_NE(nullptr, s.get());
            ASSERT_EQ(0, okl_xbar_set_inner_signal_reboot_opt(s.get(), em_irq_reboot_reset));
        }
        EXPECT_FALSE(log.wait_for("waits for the upload in progress", 30s).empty());
        // The install goes on and ends as it would have; the reset follows it.
        other().take(0ms);
        other().send(query());
        EXPECT_TRUE(other().expect(kBusy, 10s)) << other().pending();
        const std::string done = "~01@LOAD " + std::string(kSlot2Package) + "," + std::to_string(bytes.size()) + " OK";
        EXPECT_TRUE(other().expect(done, 180s)) << other().pending();
        EXPECT_EQ(std::string::npos, other().skipped().find("RESET OK")) << "reset before the install's end";
        EXPECT_EQ(std::string::npos, other().skipped().find("ERR 003")) << other().skipped();
        EXPECT_TRUE(other().expect("~01@RESET OK", 30s)) << other().pending();
        const int st = sys_->wait_hub(60s);
        ASSERT_NE(-1, st);
        EXPECT_NE(std::string::npos, standin_log().find("shutdown '-r' 'now'"));
        const std::string after = first_handshake_after_restart();
        EXPECT_NE(std::string::npos, after.find(done)) << after;
        ASSERT_NO_FATAL_FAILURE(connect());
    }
}

TEST_F(Restart, InstallCutShortByAPowerCutIsNotAnsweredOk)
{
    okltest::Log card_log;
    const std::string bytes = image(20000);
    ASSERT_TRUE(upload(up(), kSlot2Package, bytes));
    ASSERT_FALSE(card_log.wait_for(kCardUpdateStarts, 60s).empty());
    ASSERT_GT(find_process({"okl_ferry"}), 0);
    // Everything ends at once, the installer in the middle of its card update.
    const std::string after = first_handshake_after_restart();
    EXPECT_EQ(std::string::npos, after.find(std::string(kSlot2Package) + "," + std::to_string(bytes.size()) + " OK"))
        << after;
    EXPECT_NE(std::string::npos, after.find("~01@LOAD ERR 003\r\n")) << after;
    ASSERT_NO_FATAL_FAILURE(connect());
}

}  // namespace
