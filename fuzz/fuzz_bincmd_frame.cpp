// The binary protocol session: frame assembly, addressing and every instruction's operand
// checks, bytes fed one per call as the serial server does, without a matrix library
// session (no ports) and in a scratch root (a reset leaves its flag there).
// Input: one byte for the setup bound of the load instruction, then the serial bytes.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "okl_bincmd.h"
#include "okl_root.h"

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

char g_root[] = "/tmp/okl_fuzz_bincmd.XXXXXX";

void remove_root() { std::filesystem::remove_all(g_root); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (mkdtemp(g_root) != nullptr) {
        setenv("OKL_ROOT", g_root, 1);
        okl_root_reload();
        const std::string tmp = std::string(g_root) + "/tmp";
        mkdir(tmp.c_str(), 0755);
        std::atexit(remove_root);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    Port port;
    void *s = g_okl_prtl_obj.init(record, &port);
    check(s != nullptr);
    g_okl_prtl_obj.init_dll(s, nullptr);
    g_okl_prtl_obj.timeout_set(s, 3000);
    oq_prtl_q6_setup_amount = data[0] & 0x7F;
    size_t frames = 0;
    for (size_t i = 1; i < size; ++i) {
        const int rc = g_okl_prtl_obj.unpacks(s, data + i, 1);
        check(rc == 0 || rc == -1);
        if (rc == 0) {
            ++frames;
            g_okl_prtl_obj.handle_packs(s, record);
        }
        check(g_okl_prtl_obj.stat(s) == 0);
        const OBJ_Q6_MSG *m = static_cast<const OBJ_Q6_MSG *>(s);
        check(m->count >= 0 && m->count <= 3 && m->load_obj_len >= 0 && m->load_obj_len < OKL_BINCMD_LOAD_MAX);
    }
    // At most two answers a frame (the EDID write's pair), none for anything else.
    check(port.replies <= 2 * frames);
    g_okl_prtl_obj.timeout_check(s);
    g_okl_prtl_obj.destory(s);
    return 0;
}
