// The hardware server's shared state: the matrix object with one card object per slot,
// the process-wide flags, and the clock and pause helpers of every loop.
#ifndef OKL_HWSRV_H
#define OKL_HWSRV_H

#include <sys/time.h>

#include <atomic>
#include <memory>
#include <vector>

#include "okl_module_card.h"
#include "okl_xbar_dll_for_core.h"

#define OKL_HWSRV_VERSION_MAJOR 1
#define OKL_HWSRV_VERSION_MINOR 0
#define OKL_HWSRV_VERSION_BUILD 4

typedef struct OBJ_MATRIX {
    OBJ_OKL_XBAR_HANDLE *pmatrixDllHandle = nullptr;
    // 1 while the server holds the device lock itself (start-up), again after a reboot
    // request.
    std::atomic<u8> own_devblock_flag{0};
    // 1 while an application holds the device lock (as the main loop saw it last), also
    // after a reboot request.
    std::atomic<u8> app_devblock_flag{0};
    u32 port_total_number = 0;
    u32 slot_total_number = 0;
    std::vector<std::unique_ptr<CModuleCard>> card_obj_array;  // index = slot - 1
    std::atomic<u32> init_ack_card_number{0};
    std::atomic<u32> init_over_card_number{0};
    // When the device lock was taken: time of day for the log lines, monotonic
    // microseconds for the 60 s rule.
    struct timeval time_start{};
    std::atomic<s64> time_start_us{0};
} CMatrix;

extern CMatrix matrixObj;
extern std::atomic<int> m_sys_run_flag;
extern std::atomic<int> m_sys_reboot_flag;
extern std::atomic<int> m_card_irq_work_flag;

constexpr int kRebootRequested = 255;

// The card object of slot 1..slot total, or null.
CModuleCard *okl_matrix_card(u32 slot);
// Whether the loops go on: running and no reboot request.
bool okl_hwsrv_working();

// Monotonic milliseconds and microseconds.
s64 okl_hwsrv_now_ms();
s64 okl_hwsrv_now_us();
// Sleeps ms milliseconds in short steps; returns false as soon as the server stops.
bool okl_hwsrv_sleep_ms(long ms);

#endif
