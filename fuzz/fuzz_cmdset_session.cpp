// One protocol session of libokl_cmdset at fuzzing speed: the real line assembler, parser,
// command table, handlers and packet framing against a library session that this process
// opens itself as the core, on the sandbox's simulated chassis. The cards are brought up
// once by the hardware server's own card state machine, run here (no server process, no
// event forwarding: what the handlers send to the core is taken in after every operation
// and dropped, so a reboot request stalls nothing).
//
// Input and oracle: those of cmdset_line (fuzz_cmdset_session.h).
#include <signal.h>

#include <cstdint>

#include "fuzz_cmdset_session.h"
#include "fuzz_core.h"

using namespace oklfuzz;
using namespace oklfuzz::cmdset;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    if (!in_sandbox())
        reexec_in_sandbox(OKL_FUZZ_SANDBOX, OKL_FUZZ_BUILD_DIR, argc ? *argc : 0, argv ? *argv : nullptr);
    okl_cmdset_set_pacing(0);
    signal(SIGPIPE, SIG_IGN);
    skip_library_waits();
#ifdef OKL_FUZZ_SKIP_SLOW
    g_skip_slow = true;
#endif
    replace_starters();
    bring_up_core("fuzz_cmdset_session");
    g_after_op = take_in_events;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    run_with_variants(data, size, OKL_FUZZ_REPLAY_VARIANTS);
    return 0;
}
