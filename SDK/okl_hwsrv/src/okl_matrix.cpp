// The server's shared state and the clock and pause helpers of its loops.
#include <time.h>

#include <algorithm>

#include "okl_hwsrv.h"

CMatrix matrixObj;
std::atomic<int> m_sys_run_flag{1};
std::atomic<int> m_sys_reboot_flag{0};
std::atomic<int> m_card_irq_work_flag{1};

namespace {
// Pauses are cut into steps this long, so that a stop is seen soon.
constexpr long kSleepStepMs = 50;
}  // namespace

CModuleCard *okl_matrix_card(u32 slot)
{
    if (slot < 1 || slot > matrixObj.slot_total_number || slot > matrixObj.card_obj_array.size())
        return nullptr;
    return matrixObj.card_obj_array[slot - 1].get();
}

bool okl_hwsrv_working() { return m_sys_run_flag.load() != 0 && m_sys_reboot_flag.load() == 0; }

s64 okl_hwsrv_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<s64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

s64 okl_hwsrv_now_us()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<s64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool okl_hwsrv_sleep_ms(long ms)
{
    const s64 end = okl_hwsrv_now_ms() + ms;
    for (;;) {
        if (m_sys_run_flag.load() == 0)
            return false;
        const s64 left = end - okl_hwsrv_now_ms();
        if (left <= 0)
            return true;
        const long step = static_cast<long>(std::min<s64>(left, kSleepStepMs));
        struct timespec ts{step / 1000, (step % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
    }
}
