// Sandbox tests of okl_hwsrv: the real server started on the simulated chassis, an
// application agent that records the inner signals it receives, and readers of the state
// database, the simulator's frame and write logs and the server's log.
#ifndef HWSRV_SBX_SUPPORT_H
#define HWSRV_SBX_SUPPORT_H

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "okl_test_db.h"
#include "okl_test_support.h"
#include "xbar_agent.h"

namespace hwsrvtest {

using namespace std::chrono_literals;
using okltest::Log;

inline long long now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- the application agent: every event it receives, with its arrival time -------------

struct Event {
    long long t_ms;  // steady clock of this machine
    unsigned bits;
    unsigned param;
    int src;
};

namespace agent_side {

struct Recorder {
    std::mutex m;
    std::vector<Event> events;
    int fd = -1;
};

inline Recorder &recorder()
{
    static Recorder r;
    return r;
}

// Reads the agent's socket through its own descriptor, so that the session may close
// while the recorder runs. The text is "$(name[pid]_tid,msg,src,param,bits)".
inline void record_loop(int fd)
{
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof(buf) - 1, 0);
        if (n <= 0)
            continue;
        buf[n] = '\0';
        const char *at = std::strchr(buf, '[');
        int pid = 0, src = 0;
        unsigned tid = 0, bits = 0;
        int param = 0;
        if (at == nullptr || std::sscanf(at, "[%d]_%u,msg,%d,%d,%x)", &pid, &tid, &src, &param, &bits) != 5)
            continue;
        std::lock_guard<std::mutex> lk(recorder().m);
        recorder().events.push_back({now_ms(), bits, static_cast<unsigned>(param), src});
    }
}

inline xbartest::AgentCommand cmd_record("record", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) -> std::string {
    if (h == nullptr || h->mq_handle == nullptr)
        return "nosession";
    if (recorder().fd < 0) {
        recorder().fd = dup(h->mq_handle->mqdes);
        std::thread(record_loop, recorder().fd).detach();
    }
    return "ok";
});

// "events": every recorded event since the last call, "t bits param src;" each.
inline xbartest::AgentCommand cmd_events("events", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &) -> std::string {
    std::lock_guard<std::mutex> lk(recorder().m);
    std::ostringstream out;
    for (const Event &e : recorder().events)
        out << e.t_ms << ' ' << std::hex << e.bits << std::dec << ' ' << e.param << ' ' << e.src << ';';
    recorder().events.clear();
    return out.str().empty() ? "-" : out.str();
});

inline xbartest::AgentCommand cmd_forcepower("forcepower", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    int slot = 0, state = 0;
    in >> slot >> state;
    return std::to_string(
        okl_xbar_set_slot_force_power_state(h, static_cast<u32>(slot), static_cast<EM_MATRIX_POWER_STATE>(state)));
});

// "setdirs": what the main application restores at its start: every port of a normal
// card gets the card's direction, lanes powered. Answers the number of ports set.
inline xbartest::AgentCommand cmd_setdirs("setdirs", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    int done = 0;
    for (u32 slot = 1; h != nullptr && slot <= h->slot_number; ++slot) {
        if (okl_xbar_get_card_infor_workstatus(h, slot) != em_matrix_card_normal)
            continue;
        const int dir = okl_xbar_get_card_infor_direction(h, slot);
        if (dir != em_matrix_in && dir != em_matrix_out)
            continue;
        for (u32 port = 2 * slot - 1; port <= 2 * slot; ++port)
            if (okl_xbar_set_video_pipe_io(h, port, static_cast<EM_MATRIX_IO_TYPE>(dir), em_matrix_poweron) == 0)
                ++done;
    }
    return std::to_string(done);
});

}  // namespace agent_side

// An application (okl_hub by name, mask 0xFFFF) that records the events it receives.
class App {
public:
    explicit App(const std::string &name = "okl_hub", bool record = true) : agent_(name)
    {
        open_ok_ = agent_.ask("open").rfind("ok", 0) == 0;
        if (open_ok_ && record) {
            agent_.ask("register ffff");
            agent_.ask("record");
        }
    }
    bool opened() const { return open_ok_; }
    xbartest::Agent &agent() { return agent_; }
    std::string ask(const std::string &cmd, std::chrono::milliseconds t = 20s) { return agent_.ask(cmd, t); }

    // Every event received so far (kept across calls).
    const std::vector<Event> &events()
    {
        const std::string text = agent_.ask("events");
        std::istringstream in(text);
        std::string item;
        while (std::getline(in, item, ';')) {
            std::istringstream f(item);
            Event e{};
            f >> e.t_ms >> std::hex >> e.bits >> std::dec >> e.param >> e.src;
            if (f)
                all_.push_back(e);
        }
        return all_;
    }
    // Events whose bit map holds bits (and whose parameter is param, unless param < 0).
    std::vector<Event> matching(unsigned bits, long param = -1)
    {
        std::vector<Event> out;
        for (const Event &e : events())
            if ((e.bits & bits) && (param < 0 || e.param == static_cast<unsigned>(param)))
                out.push_back(e);
        return out;
    }
    bool wait_event(unsigned bits, long param, std::chrono::milliseconds t)
    {
        return okltest::eventually([&] { return !matching(bits, param).empty(); }, t);
    }
    void forget() { events(); all_.clear(); }

private:
    xbartest::Agent agent_;
    bool open_ok_ = false;
    std::vector<Event> all_;
};

// ---- the server -------------------------------------------------------------------------

inline std::unique_ptr<okltest::Program> start_server(const std::vector<std::string> &args = {})
{
    std::vector<std::string> argv{"okl_hwsrv"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<okltest::Program>(argv);
}

inline std::string pid_file() { return okltest::path("/var/run/okl_xbar_dll.pid"); }
inline bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

// The time of day a log line carries after `key` ("... key %ld.%ld ..."), in seconds.
inline double log_time(const std::string &line, const std::string &key)
{
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return -1;
    long sec = 0, usec = 0;
    if (std::sscanf(line.c_str() + at + key.size(), "%ld.%ld", &sec, &usec) != 2)
        return -1;
    return static_cast<double>(sec) + static_cast<double>(usec) / 1e6;
}

// ---- the state database -----------------------------------------------------------------

// The first column of the first row, or INT_MIN.
inline long long db_int(const std::string &sql) { return okltest::db_int("/tmp/db/matrix_server.db", sql); }

inline std::string db_text(const std::string &sql) { return okltest::db_text("/tmp/db/matrix_server.db", sql); }

inline long long card_state(int slot)
{
    return db_int("SELECT card_status FROM tabcard WHERE slot_id=" + std::to_string(slot));
}
inline long long card_column(int slot, const std::string &col)
{
    return db_int("SELECT " + col + " FROM tabcard WHERE slot_id=" + std::to_string(slot));
}
inline bool wait_state(int slot, int state, std::chrono::milliseconds t)
{
    return okltest::eventually([&] { return card_state(slot) == state; }, t);
}

// ---- the simulated chassis --------------------------------------------------------------

struct Frame {
    long long t_ms;  // simulator clock
    std::vector<int> bytes;
    bool broadcast;
    int order() const { return bytes.size() > 2 ? bytes[2] : -1; }
};

// Frames the card in slot heard, oldest first.
inline std::vector<Frame> frames(int slot)
{
    std::vector<Frame> out;
    const Json::Value v = okltest::simctl({"frames", std::to_string(slot)});
    for (const Json::Value &f : v["frames"]) {
        Frame fr{f["t_ms"].asInt64(), {}, f["broadcast"].asBool()};
        std::istringstream hex(f["hex"].asString());
        std::string b;
        while (hex >> b)
            fr.bytes.push_back(static_cast<int>(std::stoul(b, nullptr, 16)));
        out.push_back(fr);
    }
    return out;
}

inline std::vector<Frame> frames_of_order(int slot, int order)
{
    std::vector<Frame> out;
    for (const Frame &f : frames(slot))
        if (!f.broadcast && f.order() == order)
            out.push_back(f);
    return out;
}

struct Write {
    long long t_ms;
    int addr;
    int value;
};

// The simulator's register write log (optionally one register), oldest first.
inline std::vector<Write> writes(const std::string &addr = "")
{
    std::vector<std::string> args{"writes"};
    if (!addr.empty())
        args.push_back(addr);
    std::vector<Write> out;
    const Json::Value v = okltest::simctl(args);
    for (const Json::Value &w : v["writes"])
        out.push_back({w["t_ms"].asInt64(), static_cast<int>(std::stoul(w["addr"].asString(), nullptr, 16)),
                       w["value"].asInt()});
    return out;
}

// When the power bit of each slot was first written set: index = slot, -1 never.
inline std::vector<long long> power_on_times(int slots)
{
    std::vector<long long> at(static_cast<size_t>(slots) + 1, -1);
    for (const Write &w : writes()) {
        int base;
        if (w.addr == 0x110)
            base = 1;
        else if (w.addr == 0x120)
            base = 9;
        else if (w.addr == 0x130)
            base = 17;
        else
            continue;
        for (int bit = 0; bit < 8; ++bit) {
            const int slot = base + bit;
            if (slot <= slots && (w.value & (1 << bit)) && at[static_cast<size_t>(slot)] < 0)
                at[static_cast<size_t>(slot)] = w.t_ms;
        }
    }
    return at;
}

// The card thread serves one card at a time: a card's turn can wait for the exchanges of
// the others. The latest frame that any card slot other than `slot` heard up to t (0 when
// none): from then on the thread was free for `slot`.
inline long long busy_until(int slot, long long t, int slots)
{
    long long busy = 0;
    for (int other = 1; other <= slots; ++other) {
        if (other == slot)
            continue;
        for (const Frame &f : frames(other))
            if (!f.broadcast && f.t_ms <= t)
                busy = std::max(busy, f.t_ms);
    }
    return busy;
}

inline Json::Value slot_status(int slot) { return okltest::simctl({"status", std::to_string(slot)}); }

inline bool chassis_running() { return exists(okltest::path("/dev/sppchar.sock")); }

// Board-attribute, input-signal and output-display orders of the card link.
constexpr int kOrderAttributes = 0x00;
constexpr int kOrderDisplay = 0x02;
constexpr int kOrderSignal = 0x12;

// The server's waits as the tests bound them: never before the wait itself; above, a busy
// machine makes any timing late (a figure for the benchmarks), so the bound is the lateness
// at which a fault would show: `fault_ms` past the wait (a skipped period, a longer rule),
// or one card-thread round (slot count x 20 ms) plus 500 ms stretched by how late this
// machine runs, whichever is more.
inline long long upper_bound(long long wait_ms, int slots, long long fault_ms)
{
    return wait_ms + std::max(fault_ms, okltest::late_bound(slots * 20 + 500));
}

}  // namespace hwsrvtest

#define HWSRV_REQUIRE_CHASSIS()                                      \
    do {                                                             \
        OKL_REQUIRE_SANDBOX();                                       \
        if (!hwsrvtest::chassis_running())                           \
            GTEST_SKIP() << "simulated chassis not running";         \
    } while (0)

namespace hwsrvtest {

// A server started for each test, its start-up over, and one application session.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HWSRV_REQUIRE_CHASSIS();
        prepare();
        server_ = start_server();
        ASSERT_NE("", log_.wait_for("INIT over time =", 40s)) << "start-up did not end";
        app_ = std::make_unique<App>();
        ASSERT_TRUE(app_->opened());
    }
    void TearDown() override
    {
        app_.reset();
        if (server_) {
            EXPECT_EQ(0, server_->stop(SIGTERM, 5s));
        }
    }
    // What a test needs in place before the server starts.
    virtual void prepare() {}
    bool powered(int slot) { return slot_status(slot)["powered"].asBool(); }
    size_t events(unsigned bits, int param) { return app_->matching(bits, param).size(); }

    Log log_;
    std::unique_ptr<okltest::Program> server_;
    std::unique_ptr<App> app_;
};

// A server and an application session shared by the tests of a suite: the suite's
// SetUpTestSuite starts them (start_shared) and sets ready_ once its own start-up steps
// have been done.
template <typename Suite>
class SharedServerTest : public ::testing::Test {
protected:
    // Starts the server once a chassis is there; false when the suite cannot run.
    static bool start_shared()
    {
        if (!okltest::in_sandbox() || !chassis_running())
            return false;
        server_ = start_server().release();
        return true;
    }
    static void TearDownTestSuite()
    {
        delete app_;
        app_ = nullptr;
        if (server_ != nullptr) {
            EXPECT_EQ(0, server_->stop(SIGTERM, 5s));
        }
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        HWSRV_REQUIRE_CHASSIS();
        ASSERT_TRUE(ready_) << "server not up";
        app_->forget();
    }
    static inline okltest::Program *server_ = nullptr;
    static inline App *app_ = nullptr;
    static inline bool ready_ = false;
};

}  // namespace hwsrvtest

#endif
