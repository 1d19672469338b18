// The hardware server's start-up run inside the harness: the harness's own library session
// is the core, on the sandbox's simulated chassis, and every present card is brought up by
// the server's own card state machine. No server threads run afterwards: what the
// harness's calls send to the core is taken in (take_in_events) and dropped, so nothing
// waits on a full event queue and a reboot request stops nothing.
#ifndef OKL_FUZZ_CORE_H
#define OKL_FUZZ_CORE_H

#include <errno.h>
#include <syslog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "fuzz_chassis.h"
#include "okl_card_work.h"
#include "okl_hwsrv.h"
#include "okl_manager.h"
#include "okl_startup.h"
#include "okl_xbar_dll_for_core.h"

// The sanitizer's quarantine of freed memory held small: with the default 256 MB every
// allocation of a database connection (each command opens the application database) lands
// on fresh pages, and that alone costs milliseconds per command. A use after free is still
// caught while the freed block is among the last 16 MB freed.
extern "C" __attribute__((used)) const char *__asan_default_options() { return "quarantine_size_mb=16"; }

namespace oklfuzz {

// The library's fixed pauses (a card's settling time, gaps between orders, database retries)
// skipped: the simulated chassis answers at once, and the harness runs every exchange in
// order on one thread. Set before the first pause, as the library reads it once.
inline void skip_library_waits() { setenv("OKL_FUZZ_WAIT_SCALE", "0", 1); }

inline void take_in_events()
{
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    for (int i = 0; i < 4096 && okl_xbar_get_inner_signal_fromAPP(g_h, &sig) != 0; ++i) {
    }
}

// Core session, device lock, every present card taken on and initialised, the lock given back, the
// ports' directions set and the device normal; g_h is the session.
inline void bring_up_core(const char *who)
{
    const auto begin = std::chrono::steady_clock::now();
    program_invocation_short_name = const_cast<char *>("okl_hwsrv");
    if (sys_init() != 0) {
        fprintf(stderr, "%s: no core session on the chassis\n", who);
        abort();
    }
    g_h = matrixObj.pmatrixDllHandle;
    // The main loop's first round: every present slot's card is taken on.
    for (u32 slot = 1; slot <= matrixObj.slot_total_number; ++slot) {
        CModuleCard *card = okl_matrix_card(slot);
        if (card != nullptr && okl_xbar_get_slot_online_state(g_h, slot) == 1 &&
            okl_card_get_workstatus(card) == em_matrix_card_offline)
            okl_manager_ack_change(card, 1);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (matrixObj.own_devblock_flag.load() == 1 && std::chrono::steady_clock::now() < end) {
        const int pause = okl_card_work_pass();
        take_in_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    if (matrixObj.own_devblock_flag.load() == 1) {
        fprintf(stderr, "%s: the cards did not come up in 120 s\n", who);
        abort();
    }
    set_port_directions(g_h);
    okl_xbar_set_devstat(g_h, em_matrix_dev_normal);
    take_in_events();
    // The library's debug lines (one per byte of a binary frame) would be most of the run's
    // time on standard error; warnings and errors still come.
    setlogmask(LOG_UPTO(LOG_NOTICE));
    fprintf(stderr, "%s: cards up after %.1f s (%u of %u slots finished)\n", who,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
            matrixObj.init_over_card_number.load(), matrixObj.init_ack_card_number.load());
}

}  // namespace oklfuzz

#endif
