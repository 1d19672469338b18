// The ASCII protocol session driven by a fuzz input, shared by the harness on the whole
// system (cmdset_line: the hardware server in its own process) and the one with the core
// session in the harness's process (cmdset_session). Both run in the sandbox, on the
// simulated chassis.
//
// Input: a flags byte, then operations (see the op codes below) until the input ends.
// Oracle: no crash or sanitizer report; every reply line is "~NN@..." or "~XXXX OK" (the
// help list between its header and closing line aside) and ends in CR LF; lines with a
// known error get exactly that error; the device is normal after the session is
// destroyed; no descriptor stays open.
#ifndef OKL_FUZZ_CMDSET_SESSION_H
#define OKL_FUZZ_CMDSET_SESSION_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fuzz_chassis.h"
#include "okl_cmdset.h"
#include "okl_cmdset_subfunc.h"
#include "okl_root.h"
#include "okl_xbar_app_device_info.h"
#include "okl_xbar_dll_for_app.h"

namespace oklfuzz {
namespace cmdset {

using oklfuzz::g_h;
// Runs after every operation (the in-process core takes in the events sent to it).
inline std::function<void()> g_after_op;

// ---- the session -----------------------------------------------------------------------------

struct Port {
    char clinfo[OKL_PRTL_CLINFO_LEN] = {0};
    std::string out;
};

inline int capture(const u8 *b, int n, void *ctx)
{
    static_cast<Port *>(ctx)->out.append(reinterpret_cast<const char *>(b), static_cast<size_t>(n));
    return n;
}

inline int open_fds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

// A reply that breaks the oracle: shown (escaped) before the trap, for the one who replays it.
[[noreturn]] inline void bad_reply(const std::string &out, size_t at)
{
    std::string shown;
    for (size_t i = at; i < out.size() && i < at + 200; ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        char esc[8];
        std::snprintf(esc, sizeof(esc), c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
        shown += esc;
    }
    std::fprintf(stderr, "bad reply at %zu of %zu: %s\n", at, out.size(), shown.c_str());
    __builtin_trap();
}

// Every reply line well formed; the help list is free text between its two lines.
inline void check_output(const std::string &out)
{
    size_t start = 0;
    bool help = false;
    bool dump = false;
    bool commit = false;
    while (start < out.size()) {
        const size_t e = out.find("\r\n", start);
        if (e == std::string::npos)
            bad_reply(out, start);  // a reply that does not end in CR LF
        const std::string line = out.substr(start, e - start);
        const size_t at = start;
        start = e + 2;
        if (help) {
            if (line == "To get help for command use: HELP")
                help = false;
            continue;
        }
        // Raw replies: the switch-chip dump's lines between its Ready and Over (or an
        // error), a downloaded file's bytes after its READY line, the log tail's lines
        // after its empty first line (the sandbox holds no message log, so none follow).
        if (dump) {
            dump = line.find("@EXT-SWITCH-REG ") == std::string::npos;
            continue;
        }
        // The commit text goes out as it is between EXT-COMMIT's READY and OK lines.
        if (commit) {
            commit = line.find("@EXT-COMMIT OK") == std::string::npos;
            continue;
        }
        if (line.empty())
            continue;
        unsigned long getlen = 0;
        char getname[64];
        if (std::sscanf(line.c_str(), "~%*2d@GET %63[^,],%lu READY", getname, &getlen) == 2 &&
            line.compare(line.size() - 6, 6, " READY") == 0) {
            if (getlen > out.size() - start)
                bad_reply(out, at);
            start += getlen;
            continue;
        }
        // GEDID and EXT-GEDID: the EDID's 256 raw bytes and CR LF follow their first line.
        char gedid[16];
        int gtype = 0, gport = 0;
        if (std::sscanf(line.c_str(), "~%*2d@%15[A-Z-] %d,%d,", gedid, &gtype, &gport) == 3 &&
            (std::strcmp(gedid, "GEDID") == 0 || std::strcmp(gedid, "EXT-GEDID") == 0) && line.size() > 4 &&
            line.compare(line.size() - 4, 4, ",256") == 0) {
            if (out.size() - start < 258 || out.compare(start + 256, 2, "\r\n") != 0)
                bad_reply(out, at);
            start += 258;
            continue;
        }
        if (line.size() < 4 || line[0] != '~')
            bad_reply(out, at);
        const bool addressed = std::isdigit(static_cast<unsigned char>(line[1])) &&
                               std::isdigit(static_cast<unsigned char>(line[2])) &&
                               line.find('@') != std::string::npos && line.find('@') <= 4;
        bool ack = line.size() == 8 && line.compare(5, 3, " OK") == 0;
        for (size_t i = 1; ack && i < 5; ++i)
            ack = std::isxdigit(static_cast<unsigned char>(line[i])) && !std::islower(static_cast<unsigned char>(line[i]));
        if (!addressed && !ack)
            bad_reply(out, at);
        if (addressed && line.find("@Device available protocol 7100 commands:") != std::string::npos)
            help = true;
        if (addressed && line.find("@EXT-SWITCH-REG ") != std::string::npos && line.size() > 6 &&
            line.compare(line.size() - 6, 6, " Ready") == 0)
            dump = true;
        if (addressed && line.compare(line.find('@'), std::string::npos, "@EXT-COMMIT READY") == 0)
            commit = true;
    }
}

// Set by a harness that has to keep every input fast (the libFuzzer build of
// cmdset_session): the rows in slow_rows() are not generated (an unknown command goes out
// instead) and a finished upload is not installed. The replays run them all.
inline bool g_skip_slow = false;

// Rows whose handlers take tens to hundreds of milliseconds whatever the library's pauses:
// they start the device's tools (network settings, names, time, log, versions, ping, EDID
// copies, card programming; a tool's start from the sanitized harness costs 100 ms and
// more) or ask every card in turn and wait out the silent slots.
inline const std::set<std::string> &slow_rows()
{
    static const std::set<std::string> none;
    static const std::set<std::string> rows = {
        "ETH-PORT", "ETH-PORT?", "NET-IP",  "NET-IP?", "NET-GATE",  "NET-GATE?", "NET-MASK", "NET-MASK?",
        "NET-DHCP", "NET-DHCP?", "NET-MAC?", "EXT-NET-MAC?", "NET-CONFIG?", "FCT-MAC", "NAME", "NAME-RST",
        "TIME", "TIME?", "EXT-LOG", "EXT-TELNETD", "EXT-FFLUSH", "EXT-PING", "VERSION?", "MODULE-VER?",
        "CPEDID", "MODULE-ISP", "MODULE-INFO?", "EXT-MODULE-VER?", "INFO-IO?", "EXT-INFO-IO?",
        "EXT-SLOT-VID", "EXT-SWITCH-REG?", "GEDID", "SIGNAL?"};
    return g_skip_slow ? rows : none;
}

// A slow row's name in a received line (at its start or after '#', '@' or '|', before ' ',
// '|', CR or the end) loses its last letter to '_': the line gets the unknown-command answer instead.
inline void unname_slow_rows(char *line, size_t cap)
{
    const std::set<std::string> &rows = slow_rows();
    if (rows.empty())
        return;
    const size_t n = strnlen(line, cap);
    for (size_t b = 0; b < n; ++b) {
        if (b > 0 && line[b - 1] != '#' && line[b - 1] != '@' && line[b - 1] != '|')
            continue;
        size_t e = b;
        while (e < n && line[e] != ' ' && line[e] != '|' && line[e] != '\r' && line[e] != '@' && line[e] != '#')
            ++e;
        std::string word(line + b, e - b);
        for (char &c : word)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (e > b && rows.count(word) != 0)
            line[e - 1] = '_';
    }
}

inline const std::vector<std::string> &fragments()
{
    static const std::vector<std::string> f = {
        "0",  "1",   "2",   "5",   "16",  "17",         "18",    "21",    "33",     "34",  "35",  "60",
        "61", "255", "256", "-1",  "4294967297",        "*",     ",",     ">",      "|",   "@",   " ",
        "?",  "!",   ".",   "VIDEO", "AUDIO", "ON",     "OFF",   "++",    "--",     "X",   "0X1F", "IN",
        "OUT", "ANALOG_AUDIO", "#", "\n", "A-B_C", "12345678901234", "ROOM-1", std::string(300, '9')};
    return f;
}

// The input, taken from the front; past its end every value is 0.
class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : p_(data), left_(size) {}
    bool empty() const { return left_ == 0; }
    uint8_t u8()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *p_++;
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() << 8 | u8()); }

private:
    const uint8_t *p_;
    size_t left_;
};

// An upload packet: its number (mostly the next one, sometimes a repeat or any), the length
// field (mostly right), then the data and two check bytes.
inline std::string packet(Bytes &in, const OBJ_Q7_MSG *m)
{
    const u8 idsel = in.u8();
    u16 id = static_cast<u16>(m->commandMessage.previousPacketID + 1);
    if (idsel % 8 == 6)
        id = m->commandMessage.previousPacketID;
    else if (idsel % 8 == 7)
        id = in.u16();
    const size_t datalen = in.u16() % 1100;
    const u8 lensel = in.u8();
    const u32 len = lensel < 200 ? static_cast<u32>(datalen + 2) : in.u16();
    std::string p;
    p += static_cast<char>(id >> 8);
    p += static_cast<char>(id & 0xFF);
    p += static_cast<char>((len >> 8) & 0xFF);
    p += static_cast<char>(len & 0xFF);
    for (size_t i = 0; i < datalen + 2; ++i)
        p += static_cast<char>(in.u8() ^ static_cast<u8>(i));
    return p;
}

struct Known {
    const char *line;
    const char *answer;
    bool slow = false;  // the handler asks a tool before it answers: left out with the slow rows
};
inline const Known kKnown[] = {
    {"#Z9QX\r", "~01@ ERR 002\r\n"},
    {"#0@PROT-VER?\r", "~01@ ERR 002\r\n"},
    {"#4294967297@SN?\r", "~01@ ERR 002\r\n"},
    {"#HELP X\r", "~01@HELP ERR 003\r\n"},
    {"#PROT-VER? 1\r", "~01@PROT-VER ERR 001\r\n"},
    {"#VID 1>17,\r", "~01@VID ERR 003\r\n"},
    {"#VID 1>*,2>*\r", "~01@VID ERR 003\r\n"},
    {"#ROUTE 1,1\r", "~01@ROUTE ERR 001\r\n"},
    {"#PRST-STO 61\r", "~01@PRST-STO ERR 003\r\n"},
    {"#EXT-SLOT-VID 1,3,5,17,1\r", "~01@EXT-SLOT-VID ERR 003\r\n"},
    {"#7@PROT-VER?\r", "~07@PROT-VER 7100:03.00\r\n"},
    {"#NET-IP 127.0.0.1\r", "~01@NET-IP ERR 003\r\n", true},
    {"#NET-MASK 255.0.255.0\r", "~01@NET-MASK ERR 003\r\n"},
    {"#ETH-PORT TCP,6000\r", "~01@ETH-PORT ERR 003\r\n"},
    {"#MODULE-DBG 3,EB,00\r", "~01@MODULE-DBG ERR 003\r\n"},
    {"#MODULE-INFO? 18\r", "~01@MODULE-INFO ERR 003\r\n"},
    {"#EXT-MODULE-VER? --ALL\r", "~01@EXT-MODULE-VER ERR 003\r\n"},
    {"#EXT-PSU? 12\r", "~01@EXT-PSU ERR 001\r\n"},
    {"#EXT-ENM-STEP 4,1\r", "~01@EXT-ENM-STEP ERR 003\r\n"},
};

inline void finish(OBJ_Q7_MSG *s)
{
    if (s->tmpfile_info.fp != nullptr)
        std::fclose(s->tmpfile_info.fp);
    s->tmpfile_info.fp = nullptr;
    okl_cmdset_set_prtl_mode(s, em_q7_mode_normal);
}

// The op driver both session harnesses share: one session of the ASCII protocol fed by the
// input (bytes, generated lines, blocks, packets, ageing, entering packet mode). A harness
// says how a ready line or packet runs (run_ready), how its session gets the library
// (attach) and what it checks when a session ends (closed).
class Driver {
public:
    Driver(Bytes &in, u8 flags) : in_(in), flags_(flags) {}
    virtual ~Driver() = default;
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

protected:
    virtual void run_ready() = 0;
    virtual void attach() {}
    virtual void closed() {}

    OBJ_Q7_MSG *msg() { return static_cast<OBJ_Q7_MSG *>(session_); }

    void create()
    {
        std::snprintf(port_.clinfo, sizeof(port_.clinfo), "%s",
                      (flags_ & 8) ? "okl_seriald 9 0 /dev/ttyPSC2 115200" : "okl_streamd 9 10 127.0.0.1 4000");
        session_ = g_okl_prtl_obj.init(capture, &port_);
        attach();
        static const u32 kLimits[] = {3000, 0, 200, 60000};
        g_okl_prtl_obj.timeout_set(session_, kLimits[(flags_ >> 1) & 3]);
    }
    void destroy()
    {
        if (session_ == nullptr)
            return;
        g_okl_prtl_obj.destory(session_);
        session_ = nullptr;
        check_output(port_.out);
        port_.out.clear();
        closed();
    }

    std::string bytes(size_t n)
    {
        std::string b;
        for (size_t i = 0; i < n; ++i)
            b += static_cast<char>(in_.u8());
        return b;
    }
    // A line of a command-table row (its name through rename), an address and pieces of
    // parameters; with bar_ends a quarter end in '|' instead of CR.
    std::string line(std::string (*rename)(std::string), bool bar_ends)
    {
        const OKL_STRUCT_Q7_CMD_ARRAY &row = m_okl_cmdset_cmd_tag[in_.u8() % OKL_Q7_CMD_ROWS];
        static const char *const kAddr[] = {"", "5@", "0@", "256@", "4294967297@", "255@", "A@"};
        std::string l = std::string("#") + kAddr[in_.u8() % 7];
        std::string name = row.cmdname;
        name.pop_back();
        l += rename(name);
        const int pieces = in_.u8() % 24;
        if (pieces > 0)
            l += ' ';
        for (int i = 0; i < pieces; ++i) {
            const u8 f = in_.u8();
            l += f < fragments().size() ? fragments()[f] : std::string(1, static_cast<char>(f));
        }
        return l + (bar_ends && in_.u8() % 4 == 0 ? "|" : "\r");
    }

    void feed(const std::string &b)
    {
        for (char c : b) {
            const u8 x = static_cast<u8>(c);
            if (g_okl_prtl_obj.unpacks(session_, &x, 1) == 0)
                run_ready();
        }
    }
    void block(const std::string &b)
    {
        if (!b.empty() &&
            g_okl_prtl_obj.unpacks(session_, reinterpret_cast<const u8 *>(b.data()), static_cast<int>(b.size())) == 0)
            run_ready();
    }
    void age()
    {
        msg()->datatime -= in_.u16();
        g_okl_prtl_obj.timeout_check(session_);
    }
    // An upload as LOAD or LDEDID starts it (or, of the first `rows`, a row that takes no
    // upload): packet mode with an announced length.
    void enter(size_t rows)
    {
        OBJ_Q7_MSG *m = msg();
        static const struct {
            int row;
            const char *name;
        } kRows[] = {{OKL_Q7_ROW_LOAD, "LOAD "}, {OKL_Q7_ROW_LDEDID, "LDEDID "}, {31, "VID? "}};
        const auto &r = kRows[in_.u8() % std::min(rows, sizeof(kRows) / sizeof(kRows[0]))];
        if (m->commandMode != em_q7_mode_normal)
            return;
        m->commandMessage.packetDataTotalLength = in_.u16();
        m->commandMessage.previousPacketID = 0;
        m->commandMessage.packetDataReceivedLength = 0;
        m->commandMessage.packetErrorType = 0;
        m->commandMessage.currentID = static_cast<u16>(r.row);
        std::snprintf(m->commandMessage.currentName, sizeof(m->commandMessage.currentName), "%s", r.name);
        if (okl_cmdset_set_prtl_mode(m, em_q7_mode_packet) != 0)
            return;
        std::snprintf(m->tmpfile_info.path, sizeof(m->tmpfile_info.path), "/tmp/FUZZ.BIN");
        m->datatime += OKL_Q7_FIRST_PACKET_GRACE_MS;
    }

    Bytes &in_;
    const u8 flags_;
    Port port_;
    void *session_ = nullptr;
};

// The input's operations on a driver D (D(Bytes &, u8 flags), op()), at most 512, with
// after_op (if any) after each; no descriptor may stay open.
template <class D>
inline void drive(const uint8_t *data, size_t size, const std::function<void()> &after_op)
{
    const int fds = open_fds();
    {
        Bytes in(data, size);
        const u8 flags = in.u8();
        D d(in, flags);
        for (int ops = 0; !in.empty() && ops < 512; ++ops) {
            d.op();
            if (after_op)
                after_op();
        }
    }
    if (open_fds() != fds)
        __builtin_trap();
}

class Run : public Driver {
public:
    Run(Bytes &in, u8 flags) : Driver(in, flags) { create(); }
    ~Run() override { destroy(); }

    void op()
    {
        switch (in_.u8() % 9) {
        case 0: feed(bytes(in_.u8() % 80)); break;
        case 1: feed(line(plain_row, false)); break;
        case 2: age(); break;
        case 3: enter(3); break;
        case 4: feed(packet(in_, msg())); break;
        case 5: block(bytes(in_.u8() % 80)); break;
        case 6:
            destroy();
            create();
            break;
        case 7: busy_line(); break;
        default: known(); break;
        }
    }

private:
    // A slow row's name is made unknown (see slow_rows()).
    static std::string plain_row(std::string name) { return slow_rows().count(name) != 0 ? name + 'X' : name; }

    // The session's device record (chassis size, port counts) is read from the application
    // database, a few milliseconds a session. Fuzzing reads it once and gives every later
    // session a copy, as nothing the commands do changes those values; the replays read it.
    void attach() override
    {
        static OKL_XBAR_APP_DEV_INFO record{};
        static bool have = false;
        if (!g_skip_slow || !have) {
            g_okl_prtl_obj.init_dll(session_, g_h);
            if (msg()->app_dev_info != nullptr) {
                record = *msg()->app_dev_info;
                have = true;
            }
            return;
        }
        // Freed by the session's destruction, as the library's own record.
        auto *copy = static_cast<OKL_XBAR_APP_DEV_INFO *>(std::calloc(1, sizeof(OKL_XBAR_APP_DEV_INFO)));
        if (copy == nullptr)
            __builtin_trap();
        *copy = record;
        msg()->app_dev_info = copy;
    }
    void closed() override
    {
        // A destroyed session leaves no upload of its own, and the device busy only when its
        // upload went over to an installer, whose run holds it now.
        OBJ_OKL_XBAR_UPLOAD u{};
        const int stage = okl_xbar_upload_get(g_h, &u);
        const bool installer = stage == em_okl_xbar_upload_install || stage == em_okl_xbar_upload_failed;
        if (okl_xbar_get_devstat(g_h) != em_matrix_dev_normal && !installer)
            __builtin_trap();
        if (stage > 0 && !installer && u.pid == getpid())
            __builtin_trap();
    }

    void run_ready() override
    {
        if (msg()->commandMode == em_q7_mode_packet && ((flags_ & 1) || g_skip_slow)) {
            okl_cmdset_packet_handle(msg(), finish);
            return;
        }
        if (msg()->commandMode == em_q7_mode_normal && !known_)
            unname_slow_rows(msg()->commandMessage.content, sizeof(msg()->commandMessage.content));
        g_okl_prtl_obj.handle_packs(session_, capture);
    }
    void busy_line()
    {
        const std::string l = line(plain_row, false);
        if (msg()->commandMode != em_q7_mode_normal)
            return;
        okl_xbar_set_devstat(g_h, em_matrix_dev_busy);
        feed(l);
        if (msg()->commandMode == em_q7_mode_normal)
            okl_xbar_set_devstat(g_h, em_matrix_dev_normal);
    }
    void known()
    {
        const Known &k = kKnown[in_.u8() % (sizeof(kKnown) / sizeof(kKnown[0]))];
        if (k.slow && g_skip_slow)
            return;
        OBJ_Q7_MSG *m = msg();
        const bool settled = m->commandMode == em_q7_mode_normal && m->discardHeadLeft == 0 && m->discardLeft == 0 &&
                             okl_xbar_get_devstat(g_h) == em_matrix_dev_normal;
        const size_t before = port_.out.size();
        known_ = true;  // their errors come before any tool or card is asked
        feed(k.line);
        known_ = false;
        if (settled && port_.out.compare(before, std::string::npos, k.answer) != 0)
            __builtin_trap();
    }

    bool known_ = false;
};

inline void run_input(const uint8_t *data, size_t size) { drive<Run>(data, size, g_after_op); }

// The input, and in the replay build also seeded variants of it: the same operations with
// some bytes changed, so that CTest covers more than the seeds without a fuzzer.
inline void run_with_variants(const uint8_t *data, size_t size, int variants)
{
    run_input(data, size);
    std::mt19937 rng(static_cast<unsigned>(size * 2654435761u) ^ 0x5eed);
    for (int v = 0; v < variants && size > 1; ++v) {
        std::vector<uint8_t> var(data, data + size);
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int f = 0; f < flips; ++f)
            var[1 + rng() % (size - 1)] = static_cast<uint8_t>(rng());
        run_input(var.data(), var.size());
    }
}

}  // namespace cmdset
}  // namespace oklfuzz

#endif
