// okl_hub in the sandbox: the hardware server and okl_hub started as the start script
// does, stand-in servers (or the real ones), a library session of the test process for
// making changes, and readers of okl_hub's files.
#ifndef HUB_SBX_SUPPORT_H
#define HUB_SBX_SUPPORT_H

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "hub_fake_servers.h"
#include "okl_test_db.h"
#include "okl_test_support.h"
#include "okl_xbar_dll_for_app.h"

namespace hubtest {

using namespace std::chrono_literals;

inline std::string root() { return okltest::root(); }
inline std::string path(const std::string &abs) { return okltest::path(abs); }
inline bool exists(const std::string &abs) { return access(path(abs).c_str(), F_OK) == 0; }
inline std::string read_file(const std::string &abs) { return okltest::read_file(path(abs)); }

// Ports by their direction in use, as the library reports them (cards initialised).
struct ChassisPorts {
    int ports = 0;
    std::set<int> inputs;
    std::set<int> outputs;
};

inline ChassisPorts chassis_ports_once(OBJ_OKL_XBAR_HANDLE *h)
{
    ChassisPorts c;
    c.ports = okl_xbar_get_device_type(h);
    for (int p = 1; p <= c.ports; ++p) {
        const int d = okl_xbar_get_active_video_pipe_io(h, static_cast<u32>(p));
        if (d == em_matrix_in)
            c.inputs.insert(p);
        else if (d == em_matrix_out)
            c.outputs.insert(p);
    }
    return c;
}

// A read of the state database gives up after its short busy wait while the servers write
// (a loaded machine stretches their writes): two reads in a row that agree are the answer.
inline ChassisPorts chassis_ports(OBJ_OKL_XBAR_HANDLE *h)
{
    ChassisPorts c = chassis_ports_once(h);
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const ChassisPorts again = chassis_ports_once(h);
        if (again.ports == c.ports && again.inputs == c.inputs && again.outputs == c.outputs)
            break;
        c = again;
    }
    return c;
}

// ---- the system ---------------------------------------------------------------------------

class HubSystem {
public:
    explicit HubSystem(bool fake_servers = true) : fake_(fake_servers) {}

    // The hardware server, then okl_hub once the library pid file exists; waits until
    // okl_hub has sent its welcome request.
    bool start(std::chrono::milliseconds limit = 90s)
    {
        if (fake_)
            install_fake_servers(root());
        if (!start_core())
            return false;
        return start_hub(limit);
    }
    // The hardware server, up to the moment it holds the device lock for its card start-up
    // (okl_hub then waits for it, as on the device).
    bool start_core()
    {
        okltest::Log log;
        core_ = std::make_unique<okltest::Program>(std::vector<std::string>{"okl_hwsrv"});
        return !log.wait_for("Get Device LOCK", 15s).empty();
    }
    bool start_hub(std::chrono::milliseconds limit = 90s)
    {
        okltest::Log log;
        hub_ = std::make_unique<okltest::Program>(std::vector<std::string>{"okl_hub"});
        return !log.wait_for("Q7100 Welcome Broadcast", limit).empty();
    }
    // Ends okl_hub with sig; its wait status (or -1).
    int stop_hub(int sig = SIGTERM, std::chrono::milliseconds limit = 15s)
    {
        if (!hub_)
            return -1;
        const int st = hub_->stop(sig, limit);
        hub_.reset();
        return st;
    }
    // Waits for okl_hub to end by itself.
    int wait_hub(std::chrono::milliseconds limit)
    {
        if (!hub_)
            return -1;
        const int st = hub_->wait(limit);
        if (st != -1)
            hub_.reset();
        return st;
    }
    void stop_core()
    {
        if (core_)
            core_->stop(SIGTERM, 10s);
        core_.reset();
    }
    // The simulated reboot: everything but the chassis and this test ends, /tmp and
    // /var/run are laid out again; then the start sequence runs again.
    bool reboot_and_start()
    {
        hub_.reset();
        stop_core();
        const std::vector<std::string> argv{okltest::source_dir() + "/platform/okl_simreboot", "--keep",
                                            std::to_string(getpid())};
        if (okltest::run(argv) != 0)
            return false;
        return start();
    }
    pid_t hub_pid() const { return hub_ ? hub_->pid() : -1; }
    okltest::Program *hub() { return hub_.get(); }

private:
    bool fake_;
    std::unique_ptr<okltest::Program> core_;
    std::unique_ptr<okltest::Program> hub_;
};

// One system for all tests of a binary (the start-up takes long): started at the first
// call, ended when the binary ends. Null when it did not start.
inline HubSystem *shared_system(bool fake_servers = true)
{
    static std::unique_ptr<HubSystem> sys;
    static bool tried = false;
    if (!tried) {
        tried = true;
        sys = std::make_unique<HubSystem>(fake_servers);
        if (!sys->start())
            sys.reset();
    }
    return sys.get();
}

// ---- a library session of the test process ---------------------------------------------

class Session {
public:
    Session() : h_(okl_xbar_open(OKL_XBAR_DLL_VERSION)) {}
    ~Session()
    {
        if (h_)
            okl_xbar_close(h_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    OBJ_OKL_XBAR_HANDLE *get() const { return h_; }
    // One video route through the two-phase switch; the commit's result.
    int switch_video(u32 in, u32 out)
    {
        okl_xbar_set_video_switch(h_, in, out);
        okl_xbar_stash_video_switch_data(h_, in, out);
        return okl_xbar_set_video_switch_done(h_);
    }
    static u32 tid() { return static_cast<u32>(syscall(SYS_gettid)); }

private:
    OBJ_OKL_XBAR_HANDLE *h_;
};

// ---- inner signals as other programs raise them ------------------------------------------

inline int raise_isig(unsigned bits, unsigned param)
{
    char b[16], p[16];
    snprintf(b, sizeof b, "0x%X", bits);
    snprintf(p, sizeof p, "0x%X", param);
    return okltest::run({"okl_isig", b, p});
}

// A system-parameter event as the protocol library raises it (sender pid 0 = a tool).
inline int raise_sys_param(int code, int value, int pid16 = 0)
{
    return raise_isig(0x2000, (static_cast<unsigned>(value) << 24) | (static_cast<unsigned>(code) << 16) |
                                  (static_cast<unsigned>(pid16) & 0xFFFFu));
}

// ---- okl_hub's outputs ----------------------------------------------------------------------

inline bool wait_fake_line(const std::string &fifo, const std::string &line, std::chrono::milliseconds limit = 10s)
{
    return okltest::eventually(
        [&] {
            for (const std::string &l : fake_lines(root(), fifo))
                if (l == line)
                    return true;
            return false;
        },
        limit);
}

inline size_t count_fake_line(const std::string &fifo, const std::string &line)
{
    size_t n = 0;
    for (const std::string &l : fake_lines(root(), fifo))
        n += l == line;
    return n;
}

inline bool any_fake_line_contains(const std::string &fifo, const std::string &part)
{
    for (const std::string &l : fake_lines(root(), fifo))
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

// The prefix a network server gets for a line from pid/thread.
inline std::string prefix(long pid, long tid = 0) { return "$P" + std::to_string(pid) + "T" + std::to_string(tid); }

// The text of a segment file up to its zero byte.
inline std::string segment(const std::string &name) { return std::string(read_file("/tmp/" + name).c_str()); }

inline Json::Value parse_json(const std::string &text, std::string *errs = nullptr)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    b["failIfExtra"] = true;
    std::string e;
    std::istringstream in(text);
    if (!Json::parseFromStream(b, in, &v, &e)) {
        if (errs)
            *errs = e;
        return Json::Value();
    }
    return v;
}

inline std::string configuration_text() { return read_file("/nandflash/webserver/thttpd/www/configuration.json"); }

inline Json::Value configuration(std::string *errs = nullptr) { return parse_json(configuration_text(), errs); }

// The routed input of a video output in configuration.json, -100 when it is not listed.
inline int cfg_route(const Json::Value &doc, const char *type, int out)
{
    for (const Json::Value &r : doc["data"]["switch"]["routing"])
        if (r["type"].asString() == type && r["out"].asInt() == out)
            return r["in"].asInt();
    return -100;
}

// The video input the switch chips route to out (0 none, -1 unknown).
inline int xpt_input(int out)
{
    const Json::Value x = okltest::simctl({"xpt"});
    for (const Json::Value &r : x["routes"])
        if (r["output"].asInt() == out)
            return r["input"].isNull() ? 0 : r["input"].asInt();
    return -1;
}

// One value of okl_hub.db (INT_MIN when there is none).
inline long long hub_db_int(const std::string &sql) { return okltest::db_int("/nandflash/database/okl_hub.db", sql); }

inline std::string hub_db_text(const std::string &sql)
{
    return okltest::db_text("/nandflash/database/okl_hub.db", sql);
}

// Rows waiting in the busy queue (INT_MIN when it cannot be read).
inline long long echo_rows() { return okltest::db_int("/tmp/db/okl_echo_cmd.db", "select count(*) from tabECHO;"); }

inline void hub_db_exec(const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path("/nandflash/database/okl_hub.db").c_str(), &db));
    sqlite3_busy_timeout(db, 2000);
    char *err = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err)) << (err ? err : "") << sql;
    sqlite3_free(err);
    sqlite3_close(db);
}

inline std::string standin_log() { return read_file("/tmp/standin.log"); }

// Writes text into okl_hub's command FIFO as another program would (never blocking).
inline bool write_command_fifo(const std::string &text)
{
    const int fd = open(path("/var/run/okl_hub.stdin").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// The card a chassis file of the source tree puts in a slot, as JSON text for insert.
inline std::string chassis_card(const std::string &chassis_file, int slot)
{
    const Json::Value v = parse_json(okltest::read_file(okltest::source_dir() + "/sim/chassis/" + chassis_file));
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v["slots"][std::to_string(slot)]);
}

// The lines every server got for one text from okl_hub itself (serial: bare, network:
// with okl_hub's pid and no thread).
inline bool wait_own_line_everywhere(pid_t hub, const std::string &line, std::chrono::milliseconds limit = 15s)
{
    const auto &f = fifo_names();
    for (size_t i = 0; i < f.size(); ++i)
        if (!wait_fake_line(f[i], i < 2 ? line : prefix(hub) + line, limit))
            return false;
    return true;
}

inline bool chassis_running() { return exists("/dev/sppchar.sock"); }

}  // namespace hubtest

#define HUB_REQUIRE_CHASSIS()                                    \
    do {                                                         \
        OKL_REQUIRE_SANDBOX();                                   \
        if (!hubtest::chassis_running())                         \
            GTEST_SKIP() << "simulated chassis not running";     \
    } while (0)

namespace hubtest {

// Tests of a binary sharing one system (shared_system), each with a library session of
// its own.
class SharedSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        sys_ = shared_system();
        ASSERT_NE(nullptr, sys_) << "okl_hub did not start; the log ends with:\n" << log_tail();
        session_ = std::make_unique<Session>();
        ASSERT_NE(nullptr, session_->get());
    }
    static std::string log_tail()
    {
        okltest::Log l;
        l.rewind();
        const auto lines = l.lines();
        std::string s;
        for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
            s += lines[i] + "\n";
        return s;
    }
    pid_t hub() const { return sys_->hub_pid(); }
    HubSystem *sys_ = nullptr;
    std::unique_ptr<Session> session_;
};

}  // namespace hubtest

#endif
