// The library's readers of a card's network settings and of a port's parameter list, on a
// session of the library (an in-process EPLD: every slot present, routes taken) whose card
// UART plays the input: the MAC, address, mask and gateway asked from the card, its IP type
// and control ports, the reply to a port operation (close, open, reset), and the parameter
// ids a port's card offers (with the board attributes of the old layout when the card has
// no list).
//
// Input: a selector byte (bits 0-2: MAC, address, mask, gateway, IP type, port, operation,
// parameter list; bits 3-7: the slot, 1 + n % 17), an argument byte (port type or
// operation in bit 0-1; for the list the port, 1 + n % 34), the list's room (1 + n % 64),
// then the line: two filler bytes before each reply (see the seeds).
// Oracle: a value is copied whole into a buffer of exactly its size or not at all; a port
// is 0..65535 and an IP type 0..255 when asked well; the list fits the room given; every
// route is closed again and the lock given back.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_epld.h"
#include "fuzz_no_pause.h"
#include "fuzz_support.h"
#include "okl_basespp.h"
#include "okl_root.h"
#include "okl_xbar_card_net.h"
#include "okl_xbar_port_param.h"

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The session as far as these readers use it; its card UART is each input's CardLine.
struct Session {
    std::string root;
    std::unique_ptr<okltest::FakeEpld> epld;
    OBJ_OKL_XBAR_HANDLE h{};
    std::string name = "fuzz_card_net_reply";
    Session()
    {
        root = access("/dev/shm", W_OK) == 0 ? "/dev/shm/okl_fuzz_cardnet.XXXXXX" : "/tmp/okl_fuzz_cardnet.XXXXXX";
        if (mkdtemp(&root[0]) == nullptr)
            abort();
        setenv("OKL_ROOT", root.c_str(), 1);
        okl_root_reload();
        mkdir((root + "/dev").c_str(), 0755);
        epld = std::make_unique<okltest::FakeEpld>(root.c_str());
        h.pid = getpid();
        h.name = &name[0];
        h.devtype = 34;
        h.slot_number = 17;
        h.sppfd = okl_bspp_open();
        h.comfd = open((root + "/dev/ttyPSC4").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        h.pidfd = -1;
        h.shm_fd = -1;
        pthread_mutex_init(&h.thread_mutex_lock, nullptr);
        if (h.sppfd < 0 || h.comfd < 0)
            abort();
    }
};

std::unique_ptr<Session> g_session;

void remove_session()
{
    if (g_session != nullptr)
        std::filesystem::remove_all(g_session->root);
}

// Asks one value of len bytes into a buffer of exactly that size: whole or untouched.
void value(int (*get)(OBJ_OKL_XBAR_HANDLE *, u32, u8 *), u32 slot, size_t len)
{
    std::vector<u8> v(len, 0xA5);
    const int rc = get(&g_session->h, slot, v.data());
    check(rc <= 0);
    if (rc != 0)
        for (u8 b : v)
            check(b == 0xA5);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_session = std::make_unique<Session>();
    std::atexit(remove_session);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oklfuzz::Input in(data, size);
    const u8 sel = in.u8();
    const u8 arg = in.u8();
    const u8 room = static_cast<u8>(1 + in.u8() % 64);
    oklfuzz::CardLine line(in.rest());
    OBJ_OKL_XBAR_HANDLE *h = &g_session->h;
    const u32 slot = 1 + (sel >> 3) % 17;
    switch (sel & 7) {
    case 0:
        value(okl_xbar_get_card_mac_fromHW, slot, OKL_XBAR_NET_MAC_LEN);
        break;
    case 1:
        value(okl_xbar_get_card_ip_fromHW, slot, OKL_XBAR_NET_ADDR_LEN);
        break;
    case 2:
        value(okl_xbar_get_card_mask_fromHW, slot, OKL_XBAR_NET_ADDR_LEN);
        break;
    case 3:
        value(okl_xbar_get_card_gate_fromHW, slot, OKL_XBAR_NET_ADDR_LEN);
        break;
    case 4:
        check(okl_xbar_get_card_ip_type(h, slot) <= 0xFF);
        break;
    case 5: {
        const int port =
            okl_xbar_get_card_net_port_fromHW(h, slot, arg & 1 ? em_matrix_net_tcp : em_matrix_net_udp);
        check(port <= 0xFFFF);
        break;
    }
    case 6: {
        const int rc = okl_xbar_card_net_operate(h, slot, static_cast<EM_MATRIX_NET_PORT_OPERATION>(arg % 3));
        check(rc <= 0);
        break;
    }
    default: {
        const u32 port = 1 + arg % 34;
        std::vector<EM_MATRIX_PARA_LIST> list(room, static_cast<EM_MATRIX_PARA_LIST>(0x5A));
        u16 n = 0xFFFF;
        const int rc = okl_xbar_get_port_parameter_list(h, port, list.data(), room, &n);
        check(rc <= 0);
        if (rc == 0) {
            check(n <= room);
            for (u16 i = 0; i < n; ++i)
                check(static_cast<int>(list[i]) >= 0 && static_cast<int>(list[i]) <= 0xFF);
        }
        break;
    }
    }
    check(h->lock_depth == 0);
    return 0;
}
