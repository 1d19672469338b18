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

class Frames : public Driver {
public:
    Frames(Bytes &in, u8 flags) : Driver(in, flags) { create(); }
    ~Frames() override { destroy(); }

    void op()
    {
        switch (in_.u8() % 8) {
        case 0: feed(bytes(in_.u8() % 80)); break;
        case 1: feed(line(no_notify, true)); break;
        case 2: block(bytes(in_.u8() % 80)); break;
        case 3: enter(2); break;
        case 4: feed(packet(in_, msg())); break;
        case 5: age(); break;
        case 6:
            destroy();
            create();
            break;
        default: known(); break;
        }
    }

private:
    // The notification row runs its handler: it would need the library.
    static std::string no_notify(std::string name) { return name == "EXT-ECHO-CMD" ? "EXT-ECHO" : name; }

    void closed() override
    {
        if (g_taken)
            __builtin_trap();  // a destroyed session kept the device
    }
    void run_ready() override
    {
        if (msg()->commandMode == em_q7_mode_packet)
            okl_cmdset_packet_handle(msg(), finish);  // never the installers
        else
            g_okl_prtl_obj.handle_packs(session_, capture);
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
    drive<Frames>(data, size, nullptr);
    return 0;
}
