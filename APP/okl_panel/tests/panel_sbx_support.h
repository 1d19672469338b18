// Sandbox tests of okl_panel: the hardware server and the panel started on the simulated
// chassis, an application agent that sets the port directions as okl_hub would and plays
// other processes, keys pressed with okl_simctl key, the LCD and LEDs read back.
//
// okl_hub is not started: the test itself holds okl_hub's pid-file lock (the panel's
// start-up barrier) until the directions are set, as okl_hub does until its servers run.
#ifndef PANEL_SBX_SUPPORT_H
#define PANEL_SBX_SUPPORT_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "okl_test_support.h"
#include "xbar_agent.h"

namespace panelsbx {

using namespace std::chrono_literals;
using okltest::Log;

// ---- agent commands (the other processes of the tests) ----------------------------------

// "setdirs": every port of a normal input or output card gets its card's video and audio
// direction, lanes powered (what okl_hub restores at its start). Answers the port count.
inline xbartest::AgentCommand cmd_setdirs("setdirs", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    std::vector<OKL_XBAR_OBJ_PORT> ports;
    for (u32 slot = 1; h != nullptr && slot <= h->slot_number; ++slot) {
        if (okl_xbar_get_card_infor_workstatus(h, slot) != em_matrix_card_normal)
            continue;
        const int dir = okl_xbar_get_card_infor_direction(h, slot);
        if (dir != em_matrix_in && dir != em_matrix_out)
            continue;
        for (u32 port = 2 * slot - 1; port <= 2 * slot; ++port)
            ports.push_back({port, static_cast<EM_MATRIX_IO_TYPE>(dir), em_matrix_poweron});
    }
    if (ports.empty())
        return std::string("0");
    const int v = okl_xbar_set_video_mutil_pipe_io(h, ports.data(), static_cast<u16>(ports.size()));
    const int a = okl_xbar_set_audio_mutil_pipe_io(h, ports.data(), static_cast<u16>(ports.size()));
    return std::to_string(v == 0 && a == 0 ? static_cast<int>(ports.size()) : -1);
});

// "active": "in:P,P,... out:P,P,..." of the active video directions, as the panel lists them.
inline xbartest::AgentCommand cmd_active("active", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string kind;
    in >> kind;
    const bool audio = kind == "audio";
    std::string ins, outs;
    for (u32 p = 1; h != nullptr && p <= h->devtype; ++p) {
        const int d = audio ? okl_xbar_get_active_audio_pipe_io(h, p) : okl_xbar_get_active_video_pipe_io(h, p);
        std::string &s = d == em_matrix_in ? ins : outs;
        if (d == em_matrix_in || d == em_matrix_out)
            s += (s.empty() ? "" : ",") + std::to_string(p);
    }
    return "in:" + ins + " out:" + outs;
});

// "route IN OUT": a video route switched by this process.
inline xbartest::AgentCommand cmd_route("route", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 i = 0, o = 0;
    in >> i >> o;
    okl_xbar_stash_video_switch_data(h, i, o);
    return std::to_string(okl_xbar_set_video_switch_done(h));
});

// "vroute OUT": the input the library records for a video output.
inline xbartest::AgentCommand cmd_vroute("vroute", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 o = 0;
    in >> o;
    return std::to_string(okl_xbar_get_video_switch_state(h, o));
});

// "state SLOT": the card's work state.
inline xbartest::AgentCommand cmd_state("state", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 slot = 0;
    in >> slot;
    return std::to_string(okl_xbar_get_card_infor_workstatus(h, slot));
});

// "lockfp": the front-panel lock signal of another process.
inline xbartest::AgentCommand cmd_lockfp("lockfp", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    return std::to_string(okl_xbar_set_inner_signal_lock_fp_opt(h));
});

// ---- the chassis and the panel as a user sees them ----------------------------------------

struct Lcd {
    std::string rows[2];
    std::string rows_hex[2];  // "XX XX ..." one pair a column
    int cursor_col = -1;
    unsigned long long changed_us = 0;
};

inline Lcd lcd()
{
    const Json::Value v = okltest::simctl({"lcd"});
    Lcd l;
    l.rows[0] = v["rows"][0].asString();
    l.rows[1] = v["rows"][1].asString();
    l.rows_hex[0] = v["rows_hex"][0].asString();
    l.rows_hex[1] = v["rows_hex"][1].asString();
    l.cursor_col = v["cursor"]["col"].asInt();
    l.changed_us = v["changed_us"].asUInt64();
    return l;
}

inline std::vector<int> items(const Json::Value &v)
{
    std::vector<int> out;
    for (const Json::Value &i : v["items"])
        out.push_back(i.asInt());
    return out;
}
inline std::vector<int> lit() { return items(okltest::simctl({"leds"})["lit"]); }

// What the chassis kept of the LCD's and the LEDs' states (oldest first): the screens shown
// between two looks of a test that a busy machine let look late. Times are the chassis's.
// The answers are held while their lists are walked (a range over a member of a temporary
// would outlive it).
inline unsigned long long last_screen_us()
{
    unsigned long long t = 0;
    const Json::Value l = okltest::simctl({"lcd"}), d = okltest::simctl({"leds"});
    for (const Json::Value &h : l["history"])
        t = std::max<unsigned long long>(t, h["t_us"].asUInt64());
    for (const Json::Value &h : d["lit_history"])
        t = std::max<unsigned long long>(t, h["t_us"].asUInt64());
    return t;
}
inline std::vector<std::pair<std::string, std::string>> screens_since(unsigned long long t_us)
{
    std::vector<std::pair<std::string, std::string>> out;
    const Json::Value v = okltest::simctl({"lcd"});
    for (const Json::Value &h : v["history"])
        if (h["t_us"].asUInt64() > t_us)
            out.emplace_back(h["rows"][0].asString(), h["rows"][1].asString());
    return out;
}
inline std::vector<std::vector<int>> lit_since(unsigned long long t_us)
{
    std::vector<std::vector<int>> out;
    const Json::Value v = okltest::simctl({"leds"});
    for (const Json::Value &h : v["lit_history"])
        if (h["t_us"].asUInt64() > t_us)
            out.push_back(items(h["lit"]));
    return out;
}
inline std::vector<int> blinking() { return items(okltest::simctl({"leds"})["blinking"]); }

// A row as the LCD shows it: text from column col, blanks elsewhere.
inline std::string row_at(int col, const std::string &text)
{
    std::string r(40, ' ');
    r.replace(static_cast<size_t>(col), text.size(), text);
    return r;
}

inline bool lcd_is(const std::string &r0, const std::string &r1, std::chrono::milliseconds t = 8s)
{
    return okltest::eventually(
        [&] {
            const Lcd l = lcd();
            return (r0.empty() || l.rows[0] == r0) && (r1.empty() || l.rows[1] == r1);
        },
        t);
}
inline bool row_starts(int r, const std::string &prefix, std::chrono::milliseconds t = 8s)
{
    return okltest::eventually([&] { return lcd().rows[r].rfind(prefix, 0) == 0; }, t);
}

// ---- keys ---------------------------------------------------------------------------------
//
// The panel keeps one key at a time, as the device does: a key pressed and released while
// it is still busy is not taken (the release replaces the press before the panel looks). A
// test therefore presses a key only once the panel has taken the one before, tells a taken
// press by the panel's own reaction to it (by its log line for the key when there is none),
// and presses a lost key again, as a person at the panel would. No pace decides whether a key
// counts.

struct KeyBoard {
    int waiting = -1;  // reports not yet sent
    long long frames = -1;  // frames the panel has sent to the key board
};
inline KeyBoard key_board()
{
    const Json::Value k = okltest::simctl({"status"})["keyboard"];
    return KeyBoard{k["reports_waiting"].asInt(), k["frames"].asInt64()};
}

// The panel's reaction to one press; sent_us is the chassis time at which the press's first
// report left the key board. It must tell this press apart from what came before it: a
// screen shown since then (the chassis keeps every LCD change with its time), or a state
// the press changes.
using Taken = std::function<bool(unsigned long long sent_us)>;

inline bool any_screen_since(unsigned long long t_us,
                             const std::function<bool(const std::string &, const std::string &)> &match)
{
    for (const auto &s : screens_since(t_us))
        if (match(s.first, s.second))
            return true;
    return false;
}
// A screen since the press: both rows as given ("" any row).
inline Taken shows(const std::string &r0, const std::string &r1)
{
    return [=](unsigned long long t) {
        return any_screen_since(t, [&](const std::string &a, const std::string &b) {
            return (r0.empty() || a == r0) && (r1.empty() || b == r1);
        });
    };
}
// A screen since the press whose first row starts with prefix (a page's head).
inline Taken title(const std::string &prefix)
{
    return [=](unsigned long long t) {
        return any_screen_since(t, [&](const std::string &a, const std::string &) { return a.rfind(prefix, 0) == 0; });
    };
}
// The switch entry of the switching pages (row 1, columns 27-38) since the press.
inline Taken entry_shows(const std::string &text)
{
    return [=](unsigned long long t) {
        return any_screen_since(t, [&](const std::string &, const std::string &b) { return b.substr(27, 12) == text; });
    };
}
inline unsigned long long send_key(const std::string &name, int hold)
{
    std::vector<std::string> args = {"key", name};
    if (hold > 0) {
        args.push_back("hold");
        args.push_back(std::to_string(hold));
    }
    const Json::Value r = okltest::simctl(args);
    return r.isObject() ? r["sent_us"].asUInt64() : 0;
}

// Presses a key (hold > 0: that many reports of it before the release) and waits for the
// panel's reaction. A press is lost when both its reports have left the key board, the
// panel has drawn since (it went on), the LCD has not changed since the press and the
// reaction has still not come a grace later, scaled by how late this machine runs: it is
// pressed again then, up to `tries` times (*presses counts them). An LCD that changed
// otherwise is a wrong reaction, not a lost key, and is never pressed again.
inline ::testing::AssertionResult press(const std::string &name, const Taken &taken, int hold = 0, int tries = 3,
                                        int *presses = nullptr)
{
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (presses != nullptr)
            *presses = attempt + 1;
        // Earlier keys' reports are out: this one's first report leaves now.
        okltest::eventually([] { return key_board().waiting == 0; }, 30s);
        const long long frames_before = key_board().frames;
        const unsigned long long sent = send_key(name, hold);
        if (sent == 0)
            return ::testing::AssertionFailure() << "key " << name << ": the chassis refused it";
        bool went_on = false;
        const bool reacted = okltest::eventually(
            [&] {
                if (taken(sent))
                    return true;
                const KeyBoard k = key_board();
                went_on = k.waiting == 0 && k.frames > frames_before;
                return went_on;
            },
            20s);
        if (!reacted)
            return ::testing::AssertionFailure() << "key " << name << ": the panel drew nothing after it";
        const std::chrono::milliseconds grace(okltest::late_bound(1000));
        if (!went_on || okltest::eventually([&] { return taken(sent); }, grace))
            return ::testing::AssertionSuccess();
        const auto since = screens_since(sent);
        if (!since.empty())
            return ::testing::AssertionFailure() << "key " << name << ": the panel showed \"" << since.back().first
                                                 << "\" / \"" << since.back().second << "\" instead";
        std::fprintf(stderr, "key %s: not taken (the panel went on without it)%s\n", name.c_str(),
                     attempt + 1 < tries ? "; pressed again" : "");
    }
    const Lcd l = lcd();
    return ::testing::AssertionFailure() << "key " << name << ": not taken in " << tries << " presses; LCD \""
                                         << l.rows[0] << "\" / \"" << l.rows[1] << "\"";
}

// Whether a line of the log is the panel's for a key report it read: the key's name, or
// "release" for the report that releases it.
inline bool key_read(const std::string &line, const std::string &name)
{
    const std::string tail = "]key " + name;
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

// A key whose press changes nothing the panel shows (a key the page ignores). The panel logs
// every key report it reads, so a press it read is told from a lost one by its line: a lost
// press, with nothing shown since, is pressed again as press() does. Once the panel has read
// the release after it (it has drawn for the press by then), nothing may have followed: no
// screen and no LEDs since the press.
inline ::testing::AssertionResult press_unseen(const std::string &name, int tries = 3)
{
    for (int attempt = 0; attempt < tries; ++attempt) {
        okltest::eventually([] { return key_board().waiting == 0; }, 30s);
        const Log log;
        const long long frames_before = key_board().frames;
        const unsigned long long sent = send_key(name, 0);
        if (sent == 0)
            return ::testing::AssertionFailure() << "key " << name << ": the chassis refused it";
        bool read = false, released = false;
        const auto look = [&] {
            read = released = false;
            for (const std::string &l : log.lines()) {
                if (!read)
                    read = key_read(l, name);
                else if (key_read(l, "release"))
                    released = true;
            }
            return read;
        };
        // Read, or both reports out and the panel went on without a line for the key.
        if (!okltest::eventually(
                [&] {
                    if (look())
                        return true;
                    const KeyBoard k = key_board();
                    return k.waiting == 0 && k.frames > frames_before;
                },
                20s))
            return ::testing::AssertionFailure() << "key " << name << ": not read, and the panel drew nothing after it";
        const std::chrono::milliseconds grace(okltest::late_bound(1000));
        if (read || okltest::eventually(look, grace)) {
            if (!okltest::eventually([&] { return look() && released; }, 20s))
                return ::testing::AssertionFailure() << "key " << name << ": the panel never read its release";
            // It drew for the press before it read the release: the grace is for the chassis.
            const bool reacted = okltest::eventually(
                [&] { return !screens_since(sent).empty() || !lit_since(sent).empty(); },
                std::chrono::milliseconds(okltest::late_bound(100)));
            if (!reacted)
                return ::testing::AssertionSuccess();
            const auto since = screens_since(sent);
            if (since.empty())
                return ::testing::AssertionFailure() << "key " << name << ": the LEDs changed";
            return ::testing::AssertionFailure() << "key " << name << ": the panel showed \"" << since.back().first
                                                 << "\" / \"" << since.back().second << "\"";
        }
        const auto since = screens_since(sent);
        if (!since.empty())
            return ::testing::AssertionFailure() << "key " << name << ": not read, and the panel showed \""
                                                 << since.back().first << "\" / \"" << since.back().second << "\"";
        std::fprintf(stderr, "key %s: not read (the panel went on without it)%s\n", name.c_str(),
                     attempt + 1 < tries ? "; pressed again" : "");
    }
    const Lcd l = lcd();
    return ::testing::AssertionFailure() << "key " << name << ": not read in " << tries << " presses; LCD \""
                                         << l.rows[0] << "\" / \"" << l.rows[1] << "\"";
}

// Keys one after another, each with the reaction that tells it was taken; the first that
// was not ends the sequence.
struct Key {
    std::string name;
    Taken taken;
};
inline ::testing::AssertionResult keys(const std::vector<Key> &ks)
{
    for (const Key &k : ks) {
        ::testing::AssertionResult r = press(k.name, k.taken);
        if (!r)
            return r;
    }
    return ::testing::AssertionSuccess();
}

// The input the crosspoint routes to a video output (0 none), and the audio input; -1
// when the chassis does not answer. The reply is held while it is read.
inline int xpt_video(int out)
{
    const Json::Value v = okltest::simctl({"xpt"});
    for (const Json::Value &r : v["routes"])
        if (r["output"].asInt() == out)
            return r["input"].asInt();
    return -1;
}
inline int xpt_audio(int out)
{
    const Json::Value v = okltest::simctl({"xpt"});
    for (const Json::Value &a : v["audio"])
        if (a["port"].asInt() == out)
            return a["input"].isInt() ? a["input"].asInt() : -1;
    return -1;
}

// Outputs of the default chassis on its seamless card (slot 10): a switch there goes to
// the card's free buffer, so the crosspoint output does not name the route.
inline bool seamless_on_34(int out) { return out == 19 || out == 20; }

inline std::vector<int> numbers(const std::string &csv)
{
    std::vector<int> v;
    std::istringstream in(csv);
    std::string n;
    while (std::getline(in, n, ','))
        if (!n.empty())
            v.push_back(std::stoi(n));
    return v;
}

// The cells of a status row from column 6: "17 18 ..." as numbers (blank cells -1).
inline std::vector<int> cells(const std::string &row)
{
    std::vector<int> v;
    for (size_t c = 6; c + 2 <= row.size() && c < 39; c += 3) {
        const std::string cell = row.substr(c, 2);
        v.push_back(cell == "  " ? -1 : std::atoi(cell.c_str()));
    }
    return v;
}

// The input a status page shows under an output (-1 blank, -2 not shown).
inline int shown_input(const Lcd &l, int out)
{
    const std::vector<int> o = cells(l.rows[0]), i = cells(l.rows[1]);
    for (size_t k = 0; k < o.size() && k < i.size(); ++k)
        if (o[k] == out)
            return i[k];
    return -2;
}
inline int shown_input(int out) { return shown_input(lcd(), out); }
// The switch entry of the switching pages: row 1, columns 27-38.
inline std::string entry(const Lcd &l) { return l.rows[1].substr(27, 12); }
// The status page of `head` ("VOSW: " or "AOSW: ", no entry on it) showing `in` under
// output `out`: after the key that completes a route, the panel has finished the switch.
inline bool route_shown(const std::string &head, int out, int in, std::chrono::milliseconds t = 10s)
{
    return okltest::eventually(
        [&] {
            const Lcd l = lcd();
            return l.rows[0].rfind(head, 0) == 0 && entry(l).find("OUT") == std::string::npos &&
                   shown_input(l, out) == in;
        },
        t);
}

// okl_hub's pid-file lock, held by the test process.
class HubBarrier {
public:
    HubBarrier()
    {
        fd_ = open(okltest::path("/var/run/okl_hub.pid").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd_ >= 0 && fcntl(fd_, F_SETLK, &fl) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~HubBarrier() { release(); }
    HubBarrier(const HubBarrier &) = delete;
    HubBarrier &operator=(const HubBarrier &) = delete;
    bool held() const { return fd_ >= 0; }
    void release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// What the LCD and LEDs showed while the panel started, in order (each change once).
struct StartupRecord {
    std::vector<std::string> row0s;
    std::vector<std::vector<int>> leds;
    bool saw(const std::string &row0) const
    {
        for (const auto &r : row0s)
            if (r == row0)
                return true;
        return false;
    }
};

// The whole system of a test binary: okl_hwsrv, okl_panel, an agent, the barrier.
class System {
public:
    // Starts the server and the panel; the barrier is held until ready() sets the
    // directions and lets the panel load its lists.
    bool start(StartupRecord *rec = nullptr, const std::function<void()> &before_release = {},
               const std::function<void()> &after_panel_start = {})
    {
        barrier_ = std::make_unique<HubBarrier>();
        if (!barrier_->held())
            return fail("hub barrier");
        Log log;
        server_ = std::make_unique<okltest::Program>(std::vector<std::string>{"okl_hwsrv"});
        if (!okltest::eventually([] { return access(okltest::path("/var/run/okl_xbar_dll.pid").c_str(), F_OK) == 0; },
                                 20s))
            return fail("hwsrv pid file");
        const unsigned long long before_panel = last_screen_us();
        panel_ = std::make_unique<okltest::Program>(std::vector<std::string>{"okl_panel"});
        if (after_panel_start)
            after_panel_start();
        // Until the loading rows: record every change of the LCD and LEDs.
        const std::string loading = row_at(9, "Loading Main Setup");
        const auto end = std::chrono::steady_clock::now() + 90s;
        StartupRecord local;
        StartupRecord &r = rec != nullptr ? *rec : local;
        for (;;) {
            const Lcd l = lcd();
            const std::vector<int> leds = lit();
            if (r.row0s.empty() || r.row0s.back() != l.rows[0])
                r.row0s.push_back(l.rows[0]);
            if (r.leds.empty() || r.leds.back() != leds)
                r.leds.push_back(leds);
            if (l.rows[0] == loading)
                break;
            if (std::chrono::steady_clock::now() > end || !panel_->running())
                return fail("loading rows");
            std::this_thread::sleep_for(20ms);
        }
        // The samples miss short states on a busy machine; the chassis kept them all, up to
        // the loading rows on the LCD now.
        std::vector<std::string> row0s;
        for (const auto &screen : screens_since(before_panel))
            if (row0s.empty() || row0s.back() != screen.first)
                row0s.push_back(screen.first);
        if (row0s.empty() || row0s.back() != loading)
            return fail("the chassis's record of the screens");
        r.row0s = row0s;
        std::vector<std::vector<int>> lits;
        for (const auto &l : lit_since(before_panel))
            if (lits.empty() || lits.back() != l)
                lits.push_back(l);
        if (lits.empty())
            return fail("the chassis's record of the LEDs");
        r.leds = lits;
        if (log.wait_for("INIT over time =", 90s).empty())
            return fail("hwsrv start-up");
        agent_ = std::make_unique<xbartest::Agent>("okl_cfgtool");
        if (agent_->ask("open").rfind("ok", 0) != 0)
            return fail("agent open");
        if (std::atoi(agent_->ask("setdirs", 60s).c_str()) <= 0)
            return fail("setdirs");
        if (before_release)
            before_release();
        barrier_->release();
        if (!row_starts(0, "VOSW: ", 30s))
            return fail("home page");
        return true;
    }
    void stop()
    {
        agent_.reset();
        if (panel_)
            panel_->stop(SIGTERM, 10s);
        if (server_)
            server_->stop(SIGTERM, 10s);
        panel_.reset();
        server_.reset();
    }
    okltest::Program &panel() { return *panel_; }
    xbartest::Agent &agent() { return *agent_; }
    HubBarrier &barrier() { return *barrier_; }
    const std::string &failure() const { return failure_; }

private:
    bool fail(const std::string &what)
    {
        failure_ = what;
        return false;
    }
    std::unique_ptr<HubBarrier> barrier_;
    std::unique_ptr<okltest::Program> server_;
    std::unique_ptr<okltest::Program> panel_;
    std::unique_ptr<xbartest::Agent> agent_;
    std::string failure_;
};

inline bool chassis_running() { return access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) == 0; }

}  // namespace panelsbx

#define PANEL_REQUIRE_CHASSIS()                                  \
    do {                                                         \
        OKL_REQUIRE_SANDBOX();                                   \
        if (!panelsbx::chassis_running())                        \
            GTEST_SKIP() << "simulated chassis not running";     \
    } while (0)

#endif
