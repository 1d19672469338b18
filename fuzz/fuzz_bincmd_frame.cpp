// The binary protocol session: frame assembly, addressing and every instruction's operand
// checks and actions, bytes fed one per call as the serial server does, with a library
// session on the simulated chassis (the harness's own core session, cards brought up, in
// the sandbox: switches and preset recalls run against the chassis, presets are stored in
// the laid-out application database, a reset leaves its flag in the sandbox's root).
// Input: one byte for the setup bound of the load instruction (bits 0-6) and the binding
// (bit 7: the session binds itself to the library as the serial server's does, reading the
// application database; clear: it takes the record bound once at the start, as the
// database's counts do not change), then the serial bytes.
#include <signal.h>

#include <cstdint>

#include "fuzz_core.h"
#include "fuzz_sqlite.h"
#include "okl_bincmd.h"

using namespace oklfuzz;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

struct Port {
    char clinfo[OKL_PRTL_CLINFO_LEN] = "okl_seriald 1 0 /dev/ttyPSC2 115200";
    size_t replies = 0;
};

// Every reply is one well-formed frame for machine 1, written for this session's port.
int record(const u8 *b, int n, void *ctx)
{
    Port *p = static_cast<Port *>(ctx);
    check(n == 4 && b != nullptr);
    check((b[0] & 0xC0) == 0x40 && (b[1] & 0x80) && (b[2] & 0x80) && (b[3] & 0x80) && (b[3] & 0x1F) == 1);
    ++p->replies;
    return n;
}

// The device-information record bound once, after the cards came up.
OKL_XBAR_APP_DEV_INFO *g_bound = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (!in_sandbox())
        reexec_in_sandbox(OKL_FUZZ_SANDBOX, OKL_FUZZ_BUILD_DIR, argc ? *argc : 0, argv ? *argv : nullptr);
    signal(SIGPIPE, SIG_IGN);
    skip_library_waits();
    fast_sqlite();
    bring_up_core("fuzz_bincmd_frame");
    // Bound as a session binds (which also sets the port counts the EDID and load
    // instructions check against); the record is kept for the inputs.
    Port port;
    void *s = g_okl_prtl_obj.init(record, &port);
    check(s != nullptr && g_okl_prtl_obj.init_dll(s, g_h) == 0);
    g_bound = static_cast<OBJ_Q6_MSG *>(s)->app_dev_info;
    static_cast<OBJ_Q6_MSG *>(s)->app_dev_info = nullptr;
    g_okl_prtl_obj.destory(s);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    Port port;
    void *s = g_okl_prtl_obj.init(record, &port);
    check(s != nullptr);
    const bool own_binding = (data[0] & 0x80) != 0;
    if (own_binding)
        g_okl_prtl_obj.init_dll(s, g_h);
    else
        static_cast<OBJ_Q6_MSG *>(s)->app_dev_info = g_bound;
    g_okl_prtl_obj.timeout_set(s, 3000);
    oq_prtl_q6_setup_amount = data[0] & 0x7F;
    size_t frames = 0;
    for (size_t i = 1; i < size; ++i) {
        const int rc = g_okl_prtl_obj.unpacks(s, data + i, 1);
        check(rc == 0 || rc == -1);
        if (rc == 0) {
            ++frames;
            g_okl_prtl_obj.handle_packs(s, record);
            take_in_events();
        }
        check(g_okl_prtl_obj.stat(s) == 0);
        const OBJ_Q6_MSG *m = static_cast<const OBJ_Q6_MSG *>(s);
        check(m->count >= 0 && m->count <= 3 && m->load_obj_len >= 0 && m->load_obj_len < OKL_BINCMD_LOAD_MAX);
    }
    // At most two answers a frame (the EDID write's pair), none for anything else.
    check(port.replies <= 2 * frames);
    g_okl_prtl_obj.timeout_check(s);
    if (!own_binding)
        static_cast<OBJ_Q6_MSG *>(s)->app_dev_info = nullptr;  // the shared record stays
    g_okl_prtl_obj.destory(s);
    // A reset asks the main application for a reboot; here the device just goes on.
    check(okl_xbar_get_devstat(g_h) == em_matrix_dev_normal);
    return 0;
}
