// Start-up, end of start-up and stop of the hardware server.
#include "okl_startup.h"

#include <signal.h>
#include <sys/time.h>
#include <syslog.h>

#include <system_error>
#include <thread>

#include "okl_card_irq.h"
#include "okl_card_work.h"
#include "okl_devtools.h"
#include "okl_event.h"
#include "okl_hwsrv.h"
#include "okl_hwsrv_timing.h"
#include "okl_irq_work.h"

namespace {

// Takes the server from opening the core session to its worker threads, ends the start-up phase
// and stops everything again. sys_init gets the session, the device lock and the cards in that
// order, and sys_thread_init must come after it because the threads work on what it built.
// own_devblock_flag marks the phase: while it is 1, finished slots are counted in
// sys_card_init_check_flag, and end_startup clears it once the counts match or the time limit
// passes. sys_destroy takes things down, joining the threads before it frees what they share.
constexpr u32 kMaxCardSlots = 17;
constexpr u32 kNetSwitchBoard = 18;
constexpr u32 kAttachedBoards[] = {18, 19, 20};
constexpr u16 kControllerPort0 = 101;
constexpr u16 kControllerPort1 = 102;
constexpr u8 kVlanDefault = 2;
constexpr u8 kVlanController1 = 1;
constexpr u16 kRegSyncShift = 0xB00;
constexpr u16 kRegSyncLatch = 0xB10;
constexpr int kSyncShiftBytes = 5;

std::thread g_card_thread;
std::thread g_irq_thread;
// Joined at stop, or at exit when the process ends without the stop (an embedding
// program): a joinable thread destroyed at exit would end the process.
struct JoinedAtExit {
    std::thread t;
    ~JoinedAtExit()
    {
        // After sys_destroy has joined the thread it is no longer joinable, so this does not join
        // twice.
        if (t.joinable())
            t.join();
    }
};
JoinedAtExit g_version_thread;

long usec_of(const struct timeval &tv) { return static_cast<long>(tv.tv_usec); }
long sec_of(const struct timeval &tv) { return static_cast<long>(tv.tv_sec); }

struct timeval time_of_day()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv;
}

bool take_device_lock(OBJ_OKL_XBAR_HANDLE *h)
{
    for (int attempt = 0; attempt < hwsrv::kDevLockAttempts; ++attempt) {
        if (okl_xbar_set_devlock(h, 1, 1) == 0)
            return true;
        // The pause also ends early when a stop is requested, and the caller then sees the same
        // false as after the last attempt.
        if (!okl_hwsrv_sleep_ms(hwsrv::kDevLockRetryMs))
            return false;
    }
    return false;
}

// The register sequence that makes every output's SYNC active.
void release_sync_freeze(OBJ_OKL_XBAR_HANDLE *h)
{
    okl_xbar_write_register(h, em_reg_type_fpga, 0, kRegSyncLatch, 0);
    // The repeated identical writes are not redundant: each passes one zero byte through the same
    // register, between the latch writes of 0 and 1.
    for (int i = 0; i < kSyncShiftBytes; ++i)
        okl_xbar_write_register(h, em_reg_type_fpga, 0, kRegSyncShift, 0);
    okl_xbar_write_register(h, em_reg_type_fpga, 0, kRegSyncLatch, 1);
}

void build_cards(OBJ_OKL_XBAR_HANDLE *h)
{
    matrixObj.card_obj_array.clear();
    matrixObj.init_ack_card_number = 0;
    matrixObj.init_over_card_number = 0;
    for (u32 slot = 1; slot <= matrixObj.slot_total_number; ++slot) {
        auto card = std::make_unique<CModuleCard>();
        okl_card_set_default(card.get());
        // Has to follow okl_card_set_default, which sets the handle to null.
        card->pmatrixDllHandle = h;
        card->obj_attribute.slot_id = slot;
        card->reset_flag = 0;
        card->port_number = kCardPorts;
        for (int i = 0; i < kCardPorts; ++i) {
            // Slot 3 gets ports 5 and 6, the same numbering as in
            // okl_card_set_db_port_record_default.
            card->insignal_obj[i].port_id = 2 * slot - 1 + static_cast<u32>(i);
            card->outdisplay_obj[i].port_id = 2 * slot - 1 + static_cast<u32>(i);
        }
        // This reading fixes how many cards start-up waits for. A failed read counts as absent,
        // and a card inserted later does not raise the number.
        if (okl_xbar_get_slot_online_state(h, slot) == 1) {
            card->init_flag = kInitFlagPresent;
            ++matrixObj.init_ack_card_number;
        } else {
            card->init_flag = kInitFlagAbsent;
        }
        matrixObj.card_obj_array.push_back(std::move(card));
    }
}

// Starts f in a thread that leaves SIGINT and SIGTERM to the main thread.
std::thread start_thread_without_stop_signals(void (*f)())
{
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    // A new thread inherits the mask of its creator, so the signals are blocked before it exists;
    // blocking them inside f would leave a gap. The caller's own mask is put back on both the
    // normal and the failing path.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    std::thread t;
    try {
        t = std::thread(f);
    } catch (const std::system_error &) {
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return t;
}

void record_version()
{
    okl_version_record("okl_hwsrv", OKL_HWSRV_VERSION_MAJOR, OKL_HWSRV_VERSION_MINOR, OKL_HWSRV_VERSION_BUILD);
}

void end_startup(OBJ_OKL_XBAR_HANDLE *h)
{
    okl_xbar_set_db_mode(h, 0);
    // The lock is released before own_devblock_flag is cleared. The other way round,
    // application_holds_lock could read the server's own lock and report it as an application's.
    okl_xbar_set_devlock(h, 0, 0);
    matrixObj.own_devblock_flag = 0;
    const struct timeval now = time_of_day();
    syslog(LOG_NOTICE, "func=[%s]INIT over time =%ld.%ld -- %ld.%ld;\n", "sys_card_init_check_flag",
           sec_of(matrixObj.time_start), usec_of(matrixObj.time_start), sec_of(now), usec_of(now));
}

}  // namespace

void sys_attach_card_init()
{
    OBJ_OKL_XBAR_HANDLE *h = matrixObj.pmatrixDllHandle;
    // False means a stop was requested during the wait; the boards are then left unrecorded.
    if (!okl_hwsrv_sleep_ms(hwsrv::kAttachBoardWaitMs))
        return;
    bool netswitch = true;
    for (u32 board : kAttachedBoards) {
        OKL_XBAR_OBJ_CARD rec{};
        rec.slot_id = board;
        if (okl_xbar_get_card_information_fromHW(h, board, &rec) != 0) {
            syslog(LOG_WARNING, "func=[%s]Unable to access Attach_Card[%d] using internal protocol\n", __func__,
                   static_cast<int>(board));
            // A board that does not answer is still stored as normal, with version 0.0.0.
            rec.ver_major = rec.ver_minor = rec.ver_build = 0;
            if (board == kNetSwitchBoard)
                netswitch = false;
        }
        // Set again because the read above may have filled the whole record.
        rec.slot_id = board;
        rec.card_status = em_matrix_card_normal;
        const int rc = okl_xbar_set_card_information(h, board, &rec);
        if (rc < 0)
            syslog(LOG_ERR, "func=[%s]set Attach_Card[%d] information error_%d\n", __func__, static_cast<int>(board),
                   rc);
    }
    // Without an answer from the switch board there is nothing to configure.
    if (!netswitch)
        return;
    // Port 101 shares VLAN 2 with the slot ports set below, while port 102 goes to VLAN 1.
    okl_xbar_set_netswitch_vlan(h, kControllerPort0, &kVlanDefault, 1);
    okl_xbar_set_netswitch_vlan(h, kControllerPort1, &kVlanController1, 1);
    for (u32 slot = 1; slot <= matrixObj.port_total_number / 2; ++slot)
        okl_xbar_set_netswitch_vlan(h, static_cast<u16>(slot), &kVlanDefault, 1);
}

int sys_init()
{
    struct timeval now = time_of_day();
    syslog(LOG_NOTICE, "func=[%s]OKLEN MATRIX SERVER Start(Date: %s; Time: %s;) \n", __func__, __DATE__, __TIME__);
    matrixObj.time_start = now;
    matrixObj.time_start_us = okl_hwsrv_now_us();
    syslog(LOG_NOTICE, "func=[%s]Start time = %ld.%ld;\n", __func__, sec_of(now), usec_of(now));

    OBJ_OKL_XBAR_HANDLE *h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (h == nullptr) {
        syslog(LOG_ERR, "func=[%s]Open Matrix DLL failed! \n", __func__);
        return -5;
    }
    matrixObj.pmatrixDllHandle = h;

    matrixObj.own_devblock_flag = 0;
    matrixObj.app_devblock_flag = 0;
    if (!take_device_lock(h)) {
        okl_xbar_close(h);
        matrixObj.pmatrixDllHandle = nullptr;
        syslog(LOG_ERR, "func=[%s]Don't get device block lock! \n", __func__);
        return -11;
    }
    okl_xbar_set_db_mode(h, 1);
    matrixObj.own_devblock_flag = 1;
    now = time_of_day();
    // Replaces the time taken at entry, so the start-up limit runs from getting the lock and not
    // from the wait for it.
    matrixObj.time_start = now;
    matrixObj.time_start_us = okl_hwsrv_now_us();
    syslog(LOG_NOTICE, "func=[%s]Get Device LOCK = %ld.%ld;\n", __func__, sec_of(now), usec_of(now));

    release_sync_freeze(h);

    // The device type serves as the port count, two per slot: 34 gives 17 slots and is accepted,
    // 36 gives 18 and is refused. A value of 1 gives 0 slots, and a negative one becomes a huge
    // unsigned number, so both are refused too.
    matrixObj.port_total_number = static_cast<u32>(okl_xbar_get_device_type(h));
    matrixObj.slot_total_number = matrixObj.port_total_number / 2;
    if (matrixObj.slot_total_number == 0 || matrixObj.slot_total_number > kMaxCardSlots) {
        syslog(LOG_ERR, "func=[%s]Matrix Type Error!(slot_number=%d) \n", __func__,
               static_cast<int>(matrixObj.slot_total_number));
        // This failure comes after the lock was taken, so it is given back while the session is
        // still open.
        okl_xbar_set_devlock(h, 0, 0);
        matrixObj.own_devblock_flag = 0;
        okl_xbar_close(h);
        matrixObj.pmatrixDllHandle = nullptr;
        return -2;
    }
    build_cards(h);
    sys_attach_card_init();

    now = time_of_day();
    syslog(LOG_NOTICE, "func=[%s]INIT ack_card_number = %d, TIME=%ld.%ld; \n", __func__,
           static_cast<int>(matrixObj.init_ack_card_number.load()), sec_of(now), usec_of(now));
    m_card_irq_info = okl_card_irq_create(h);
    // Nothing waits for the record (its result is not used): the tool's start would hold
    // up the main loop, and with it every card's power-on, while the device lock is held.
    try {
        g_version_thread.t = start_thread_without_stop_signals(record_version);
    } catch (const std::system_error &) {
        // If no thread can be started, the record is written here and start-up bears the delay.
        record_version();
    }
    return 0;
}

bool okl_startup_check_end()
{
    // Once end_startup has cleared the flag, later calls return false here, so true marks the call
    // that ended start-up.
    if (matrixObj.own_devblock_flag.load() != 1 || m_sys_reboot_flag.load() != 0)
        return false;
    // With no card present both counts are 0, and the first check ends start-up.
    const bool all_finished = matrixObj.init_over_card_number.load() == matrixObj.init_ack_card_number.load();
    const bool too_long = okl_hwsrv_now_us() - matrixObj.time_start_us.load() >= hwsrv::kStartupLimitMs * 1000;
    if (!all_finished && !too_long)
        return false;
    end_startup(matrixObj.pmatrixDllHandle);
    return true;
}

void sys_card_init_check_flag(CModuleCard *card)
{
    if (matrixObj.own_devblock_flag.load() != 1)
        return;
    {
        // The inner block releases the mutex before okl_startup_check_end makes its database and
        // lock calls.
        CardLock lk(card->opt_mutex);
        const EM_MATRIX_CARD_STATE state = card->obj_attribute.card_status;
        bool counted = false;
        // A card present at start begins at -1 and is counted on its second check in the normal
        // state: -1, 0, 1. A slot that was absent begins at -100 and would need 101 such checks.
        if (state == em_matrix_card_normal && card->init_flag < kInitFlagFinished) {
            ++card->init_flag;
            counted = card->init_flag == kInitFlagFinished;
        } else if (state == em_matrix_card_uart_error && card->init_flag < kInitFlagFinished) {
            // A UART error is final for start-up, so it is counted at the first check.
            card->init_flag = kInitFlagFinished;
            counted = true;
        } else if (state < em_matrix_card_init && card->init_flag == kInitFlagOffline) {
            // Needs the -101 mark set by okl_card_set_workstatus. A slot that was simply empty
            // from the beginning stays at -100 and is not counted.
            card->init_flag = kInitFlagFinished;
            counted = true;
        }
        if (counted)
            ++matrixObj.init_over_card_number;
    }
    // Called even when nothing was counted, so that the time limit is noticed as well.
    okl_startup_check_end();
}

void sys_thread_init()
{
    try {
        g_card_thread = start_thread_without_stop_signals(pthread_card_work);
    } catch (const std::system_error &) {
        // The thread object stays empty after a failure, and sys_destroy skips it through its
        // joinable test.
        syslog(LOG_ERR, "func=[%s]Create card_work_thread failed! \n", __func__);
    }
    try {
        g_irq_thread = start_thread_without_stop_signals(pthread_irq_work);
    } catch (const std::system_error &) {
        syslog(LOG_ERR, "func=[%s]Create irq_work_thread failed! \n", __func__);
    }
}

void sys_destroy()
{
    // Must come before the joins: it makes okl_hwsrv_sleep_ms return early, and a thread that
    // never saw it cleared could block the join.
    m_sys_run_flag = 0;
    if (g_card_thread.joinable())
        g_card_thread.join();
    if (g_irq_thread.joinable())
        g_irq_thread.join();
    if (g_version_thread.t.joinable())
        g_version_thread.t.join();
    // Jobs go before the interrupt data and the cards are freed, since a job still running could
    // use them.
    okl_event_destroy_all();
    OBJ_OKL_XBAR_HANDLE *h = matrixObj.pmatrixDllHandle;
    // The lock is given back only if start-up has not ended; afterwards it belongs to the
    // applications, and releasing it could take it from one of them.
    if (matrixObj.own_devblock_flag.load() == 1 && h != nullptr)
        okl_xbar_set_devlock(h, 0, 0);
    m_card_irq_info.reset();
    matrixObj.card_obj_array.clear();
    // Logged before the session closes: the close also closes the system log.
    syslog(LOG_NOTICE, "func=[%s]OKLEN MATRIX SERVER Over, Bye-Bye~~~~ \n", __func__);
    if (h != nullptr)
        okl_xbar_close(h);
    matrixObj.pmatrixDllHandle = nullptr;
}
