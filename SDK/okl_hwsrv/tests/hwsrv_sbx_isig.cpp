// The inner-signal thread end to end: what is dropped, consumed and forwarded, and what
// the server does itself on card factory resets, firmware updates and reboot requests.
#include <sys/socket.h>
#include <sys/un.h>

#include "hwsrv_sbx_support.h"

namespace {

using namespace hwsrvtest;

// "raw PID TEXT": sends TEXT as it is to the core's socket (malformed events).
xbartest::AgentCommand cmd_raw("raw", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    long core = 0;
    in >> core;
    std::string text;
    std::getline(in >> std::ws, text);
    const std::string path = okl_root_path("/var/run/okl_hwsrv_" + std::to_string(core));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    const ssize_t n = sendto(h->mq_handle->mqdes, text.data(), text.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    return std::to_string(n);
});

unsigned pack(unsigned hi, unsigned mid, unsigned pid) { return (hi << 24) | (mid << 16) | (pid & 0xFFFF); }

class InnerSignals : public SharedServerTest<InnerSignals> {
protected:
    static void SetUpTestSuite()
    {
        Log log;
        if (!start_shared())
            return;
        if (log.wait_for("Get Device LOCK = ", 10s).empty())
            return;
        app_ = new App();
        // Sent during start-up: dropped.
        app_->ask("send 20 4242");
        if (log.wait_for("INIT over time =", 40s).empty())
            return;
        // The main application's restore: ports get their cards' directions.
        app_->ask("setdirs");
        ready_ = true;
    }
    // Sends an event and waits until a marker event sent after it has come back, so that
    // the first one has been handled.
    void send_and_settle(unsigned bits, unsigned param)
    {
        app_->ask(send_cmd(bits, param));
        static unsigned marker = 50000;
        ++marker;
        app_->ask(send_cmd(0x20, marker));
        EXPECT_TRUE(app_->wait_event(0x20, marker, 5s)) << "the server stopped forwarding";
    }
    static std::string send_cmd(unsigned bits, unsigned param)
    {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "send %x %u", bits, param);
        return buf;
    }
    static unsigned app_pid() { return static_cast<unsigned>(app_->agent().pid()); }
};

TEST_F(InnerSignals, ForwardedWithTheCoreAsSourceButNotDuringStartup)
{
    EXPECT_TRUE(app_->matching(0x20, 4242).empty()) << "an event of the start-up was forwarded";
    app_->ask("send 20 77");
    ASSERT_TRUE(app_->wait_event(0x20, 77, 5s));
    const Event e = app_->matching(0x20, 77)[0];
    EXPECT_EQ(1, e.src);
    EXPECT_EQ(0x20u, e.bits);
}

TEST_F(InnerSignals, DroppedWhileAnApplicationHoldsTheDeviceLock)
{
    Log log;
    ASSERT_EQ("0", app_->ask("devlock 1 1"));
    ASSERT_NE("", log.wait_for("APP LOCK Device = ", 5s));
    app_->ask("send 40 88");
    std::this_thread::sleep_for(1s);
    ASSERT_EQ("0", app_->ask("devlock 0 0"));
    ASSERT_NE("", log.wait_for("APP UNLOCK Device = ", 5s));
    app_->ask("send 40 89");
    EXPECT_TRUE(app_->wait_event(0x40, 89, 5s));
    EXPECT_TRUE(app_->matching(0x40, 88).empty());
}

TEST_F(InnerSignals, CardFactoryResetIsConsumedAndRestoresInputEdids)
{
    const int writes_before = slot_status(3)["card"]["edid_writes"].asInt();
    Log log;
    // With another bit in it: consumed whole.
    send_and_settle(0x4000 | 0x20, pack(0, 3, app_pid()));
    EXPECT_TRUE(app_->matching(0x4000).empty());
    EXPECT_TRUE(app_->matching(0x20, pack(0, 3, app_pid())).empty());
    EXPECT_NE("", log.wait_for("Slot[3], Card Factory IRQ;", 2s));
    EXPECT_TRUE(app_->wait_event(0x80, 3, 3s)) << "the card went to init";
    EXPECT_TRUE(wait_state(3, 2, 8s));
    // 3 s per input port before its default EDID is written.
    EXPECT_TRUE(okltest::eventually(
        [&] { return slot_status(3)["card"]["edid_writes"].asInt() >= writes_before + 2; }, 10s))
        << "input EDIDs restored";
}

TEST_F(InnerSignals, FactoryResetOfABadSlotIsDroppedOtherCardEventsForwarded)
{
    send_and_settle(0x4000, pack(0, 0, app_pid()));
    send_and_settle(0x4000, pack(0, 18, app_pid()));
    EXPECT_TRUE(app_->matching(0x4000).empty());
    EXPECT_TRUE(app_->matching(0x80).empty()) << "no card changed";
    const unsigned tcp = pack(5, 2, app_pid());
    app_->ask(send_cmd(0x4000, tcp));
    EXPECT_TRUE(app_->wait_event(0x4000, tcp, 5s)) << "a port change of a card's network is forwarded";
}

TEST_F(InnerSignals, FirmwareUpdateStartAndEndWithoutCardStateEvents)
{
    ASSERT_EQ(2, card_state(9));
    app_->ask(send_cmd(0x800, 0x8000 | 9));
    EXPECT_TRUE(app_->wait_event(0x800, 0x8000 | 9, 5s)) << "forwarded";
    EXPECT_TRUE(wait_state(9, 5, 3s));
    app_->ask(send_cmd(0x800, 9));
    EXPECT_TRUE(app_->wait_event(0x800, 9, 5s));
    EXPECT_TRUE(okltest::eventually([] { return card_state(9) != 5; }, 3s));
    EXPECT_TRUE(wait_state(9, 2, 8s)) << "initialised again";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(app_->matching(0x80, 9).empty());

    // A start for a card that is not normal, or for a slot out of range: nothing.
    send_and_settle(0x800, 0x8000 | 4);
    send_and_settle(0x800, 0x8000 | 99);
    send_and_settle(0x800, 99);
    EXPECT_EQ(0, card_state(4));
}

TEST_F(InnerSignals, MalformedTextsUnknownCodesAndBurstsDoNotStopTheThread)
{
    const std::string pid = std::to_string(server_->pid());
    for (const char *text : {"garbage", "$(x[1]_2,msg,3)", "", "$(okl_hub[1]_2,msg,2,5,zz)", "[[[[",
                             "$(okl_hub[12]_3,msg,2,-1,2"})
        app_->ask("raw " + pid + " " + text);
    send_and_settle(0x2000, pack(0, 200, app_pid()));
    EXPECT_TRUE(app_->wait_event(0x2000, pack(0, 200, app_pid()), 2s)) << "unknown codes are forwarded";
    for (unsigned i = 0; i < 40; ++i)
        app_->ask(send_cmd(0x20, 1000 + i), 20s);
    EXPECT_TRUE(app_->wait_event(0x20, 1039, 10s));
    send_and_settle(0x20, 4343);
    EXPECT_TRUE(server_->running());
}

TEST_F(InnerSignals, RebootRequestLast)
{
    const std::string record = okltest::path("/nandflash/config/okl_dll.power.infor");
    unlink(record.c_str());
    app_->ask(send_cmd(0x1000, 1));
    EXPECT_TRUE(app_->wait_event(0x1000, 1, 5s)) << "forwarded";
    // Created, then written: wait for the whole record.
    ASSERT_TRUE(okltest::eventually([&] { return okltest::read_file(record).size() >= 6u; }, 3s));
    EXPECT_EQ(6u, okltest::read_file(record).size());
    // Polling stops, later events go unanswered.
    std::this_thread::sleep_for(500ms);
    const size_t polls = frames_of_order(1, kOrderSignal).size();
    app_->ask("send 20 9999");
    std::this_thread::sleep_for(4500ms);
    EXPECT_EQ(polls, frames_of_order(1, kOrderSignal).size());
    EXPECT_TRUE(app_->matching(0x20, 9999).empty());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, server_->stop(SIGTERM, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, okltest::patient(5s));
    delete server_;
    server_ = nullptr;
}

}  // namespace
