// The ASCII protocol's framing at fuzzing speed: line assembler, machine address, command
// splitting at '|', the command-table lookup, the busy and no-command replies, discarding,
// packet mode (headers, numbering, lengths, the upload file in a scratch root) and
// time-outs, with the library session faked. The fake is the device state, defined here
// in place of the library's: commands find the device busy with another job (so no
// handler but the notification row runs; cmdset_session runs the handlers), while an
// upload may still take the device, as LOAD would. Deep runs of the handlers: cmdset_session.
//
// Input: a flags byte, then operations until the input ends (see op()).
// Oracle: every reply line well formed ("~NN@..." or "~XXXX OK", CR LF), a known line gets
// exactly its busy or no-command answers, the device is given back when a session ends, no
// descriptor stays open.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_cmdset_session.h"

using namespace oklfuzz::cmdset;

namespace {

// ---- the faked library session: the device state ---------------------------------------

bool g_taken = false;  // an upload holds the device

}  // namespace

EM_MATRIX_DEVSTAT okl_xbar_get_devstat(OBJ_OKL_XBAR_HANDLE *) { return em_matrix_dev_busy; }

int okl_xbar_set_devstat(OBJ_OKL_XBAR_HANDLE *, EM_MATRIX_DEVSTAT stat)
{
    if (stat == em_matrix_dev_normal)
        g_taken = false;
    return 0;
}

int okl_xbar_swap_devstat(OBJ_OKL_XBAR_HANDLE *, EM_MATRIX_DEVSTAT expected, EM_MATRIX_DEVSTAT stat)
{
    if (expected != em_matrix_dev_normal || stat != em_matrix_dev_busy || g_taken)
        return 1;
    g_taken = true;
    return 0;
}

namespace {

char g_root[] = "/tmp/okl_fuzz_cmdset.XXXXXX";

void remove_root() { std::filesystem::remove_all(g_root); }

class Frames {
public:
    Frames(Bytes &in, u8 flags) : in_(in), flags_(flags) { create(); }
    ~Frames() { destroy(); }
    Frames(const Frames &) = delete;
    Frames &operator=(const Frames &) = delete;

    void op()
    {
        switch (in_.u8() % 8) {
        case 0: feed(bytes(in_.u8() % 80)); break;
        case 1: feed(line()); break;
        case 2: block(bytes(in_.u8() % 80)); break;
        case 3: enter(); break;
        case 4: feed(packet(in_, msg())); break;
        case 5:
            msg()->datatime -= in_.u16();
            g_okl_prtl_obj.timeout_check(session_);
            break;
        case 6:
            destroy();
            create();
            break;
        default: known(); break;
        }
    }

private:
    OBJ_Q7_MSG *msg() { return static_cast<OBJ_Q7_MSG *>(session_); }

    void create()
    {
        std::snprintf(port_.clinfo, sizeof(port_.clinfo), "%s",
                      (flags_ & 8) ? "okl_seriald 9 0 /dev/ttyPSC2 115200" : "okl_streamd 9 10 127.0.0.1 4000");
        session_ = g_okl_prtl_obj.init(capture, &port_);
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
        if (g_taken)
            __builtin_trap();  // a destroyed session kept the device
    }

    std::string bytes(size_t n)
    {
        std::string b;
        for (size_t i = 0; i < n; ++i)
            b += static_cast<char>(in_.u8());
        return b;
    }
    std::string line()
    {
        const OKL_STRUCT_Q7_CMD_ARRAY &row = m_okl_cmdset_cmd_tag[in_.u8() % OKL_Q7_CMD_ROWS];
        static const char *const kAddr[] = {"", "5@", "0@", "256@", "4294967297@", "255@", "A@"};
        std::string l = std::string("#") + kAddr[in_.u8() % 7];
        std::string name = row.cmdname;
        name.pop_back();
        // The notification row runs its handler: it would need the library.
        if (name == "EXT-ECHO-CMD")
            name = "EXT-ECHO";
        l += name;
        const int pieces = in_.u8() % 24;
        if (pieces > 0)
            l += ' ';
        for (int i = 0; i < pieces; ++i) {
            const u8 f = in_.u8();
            l += f < fragments().size() ? fragments()[f] : std::string(1, static_cast<char>(f));
        }
        return l + (in_.u8() % 4 == 0 ? "|" : "\r");
    }

    void run_ready()
    {
        if (msg()->commandMode == em_q7_mode_packet)
            okl_cmdset_packet_handle(msg(), finish);  // never the installers
        else
            g_okl_prtl_obj.handle_packs(session_, capture);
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
    // An upload as LOAD or LDEDID starts it: packet mode with an announced length.
    void enter()
    {
        OBJ_Q7_MSG *m = msg();
        static const struct {
            int row;
            const char *name;
        } kRows[] = {{OKL_Q7_ROW_LOAD, "LOAD "}, {OKL_Q7_ROW_LDEDID, "LDEDID "}};
        const auto &r = kRows[in_.u8() % 2];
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
    // Lines with a known answer while the device is busy.
    void known()
    {
        static const Known kBusy[] = {
            {"#Z9QX\r", "~01@ ERR 002\r\n"},
            {"#0@PROT-VER?\r", "~01@ ERR 002\r\n"},
            {"#4294967297@SN?\r", "~01@ ERR 002\r\n"},
            {"#VID 1>2\r", "~01@ ERR 006\r\n"},
            {"#7@PROT-VER?\r", "~07@ ERR 006\r\n"},
            {"#7@VID 1>2|Z9QX|PRST-RCL 1\r", "~07@ ERR 006\r\n~07@ ERR 002\r\n~07@ ERR 006\r\n"},
        };
        const Known &k = kBusy[in_.u8() % (sizeof(kBusy) / sizeof(kBusy[0]))];
        OBJ_Q7_MSG *m = msg();
        const bool settled = m->commandMode == em_q7_mode_normal && m->discardHeadLeft == 0 && m->discardLeft == 0 &&
                             m->commandReceivedIndex == 0;
        const size_t before = port_.out.size();
        feed(k.line);
        if (settled && port_.out.compare(before, std::string::npos, k.answer) != 0)
            __builtin_trap();
    }

    Bytes &in_;
    const u8 flags_;
    Port port_;
    void *session_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (mkdtemp(g_root) == nullptr)
        abort();
    std::atexit(remove_root);
    setenv("OKL_ROOT", g_root, 1);
    okl_root_reload();
    mkdir((std::string(g_root) + "/tmp").c_str(), 0755);
    okl_cmdset_set_pacing(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fds = open_fds();
    {
        Bytes in(data, size);
        const u8 flags = in.u8();
        Frames f(in, flags);
        for (int ops = 0; !in.empty() && ops < 512; ++ops)
            f.op();
    }
    if (open_fds() != fds)
        __builtin_trap();
    return 0;
}
