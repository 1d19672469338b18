// The panel's inner-signal listening and its reactions.
//
// The library's signal handler only writes a byte into a self-pipe; the listening thread
// fetches the event and reacts under the menu lock. The inner signal is blocked in every
// other thread of the panel, so their pauses and reads are never cut short by it.
#include "okl_menu_irq.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "okl_hard_key.h"
#include "okl_menu_ctl.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_text.h"

namespace {

// Turns library events into reloads, redraws and messages on the panel. okl_xbar_irq_open builds
// the chain in the order pipe, registration, thread; okl_xbar_irq_close takes it down from the
// registration to the pipe. In between, okl_menu_irq_dispatch calls one reaction for each known
// bit set in an event. The reactions ask for the current page when they run, so one that changes
// the page affects those after it.
constexpr u32 kPanelMask = OKL_XBAR_ISIG_MASK_PANEL;
constexpr u32 kIapStart = 0x8000;
constexpr u32 kSlotMax = 24;
// The byte the teardown writes to end the listening thread; the handler writes 1.
constexpr char kWake = 1;
constexpr char kStop = 2;

// Read end first, write end second, -1 while closed. It is file-wide because the signal handler
// has no other way to reach it.
int m_irq_wakeup_fd[2] = {-1, -1};
pthread_t m_irq_thread;
std::atomic<bool> m_irq_running{false};
// Kept apart from m_irq_running because the registration can succeed and the thread start still
// fail; the teardown must then unregister without joining.
bool m_registered = false;

void okl_xbar_irq_callback(int)
{
    // The handler can interrupt code that is about to look at errno, so the value is put back at
    // the end. The write itself may be used in a signal handler and cannot block, as the pipe is
    // non-blocking.
    const int saved = errno;
    const char b = kWake;
    if (write(m_irq_wakeup_fd[1], &b, 1) < 0) {
        // a full pipe already holds a wake-up
    }
    errno = saved;
}

int page() { return g_okl_menu.load(); }

void okl_xbar_irq_video_connect_change()
{
    // During switch-all neither the reload nor the redraw takes place. On other pages the reload
    // always runs, and the redraw follows just where the page shows the video status.
    if (page() == menu_switch_vid_all)
        return;
    load_main_set_up();
    if (page() == menu_vid_display || page() == menu_lock)
        okl_menu_update(page());
}

void okl_xbar_irq_audio_connect_change()
{
    if (page() == menu_switch_aud_all)
        return;
    load_main_aud_set_up();
    if (page() == menu_aud_display)
        okl_menu_update(page());
}

void okl_xbar_irq_slot_change(u32 slot)
{
    // Slots count from 1 to 24. Dropping other values here also keeps the casts to u8 below from
    // cutting the number.
    if (slot < 1 || slot > kSlotMax)
        return;
    OKL_XBAR_OBJ_CARD card;
    std::memset(&card, 0, sizeof(card));
    okl_xbar_get_card_information(pmatrixDllHandle, slot, &card);
    load_main_set_up();
    // A card message must not replace the update or reset page; the reload above happens there all
    // the same.
    const bool busy_page = page() == menu_update || page() == menu_reset;
    switch (card.card_status) {
    case em_matrix_card_init:
        if (!busy_page) {
            okl_menu_clear_timer_counter();
            okl_menu_card_plug_set_status(static_cast<u8>(slot), 1);
        }
        break;
    case em_matrix_card_normal:
        // A card that has become normal takes the plug message away, so there is nothing to do
        // unless that page is showing.
        if (page() == menu_hot_plug) {
            okl_menu_clear_timer_counter();
            okl_menu_card_plug_clear();
        }
        break;
    case em_matrix_card_offline:
        if (!busy_page) {
            okl_menu_clear_timer_counter();
            okl_menu_card_plug_set_status(static_cast<u8>(slot), 2);
            load_main_set_up();
            load_main_aud_set_up();
        }
        break;
    default:
        break;
    }
}

void okl_xbar_irq_video_port_change()
{
    if (page() == menu_switch_vid_all)
        return;
    load_main_set_up();
    if (page() == menu_vid_display || page() == menu_lock) {
        okl_menu_update(page());
    } else if (page() == meun_vid_io_display) {
        // The list page is reinitialised before its redraw, so that it is drawn from the state
        // after the port change.
        okl_video_reinit();
        okl_menu_update(page());
    }
}

void okl_xbar_irq_audio_port_change()
{
    if (page() == menu_switch_aud_all)
        return;
    load_main_aud_set_up();
    if (page() == menu_aud_display) {
        okl_menu_update(page());
    } else if (page() == meun_aud_io_display) {
        okl_audio_reinit();
        okl_menu_update(page());
    }
}

void okl_xbar_irq_update_change(u32 param)
{
    okl_menu_clear_timer_counter();
    // The parameter 0x8003 has the flag and is handed on whole, flag included. 0x0003 lacks it and
    // calls okl_menu_updating_down, provided the update page is showing.
    if (param & kIapStart)
        okl_menu_updating_set(param);
    else if (page() == menu_update)
        okl_menu_updating_down();
}

void okl_xbar_irq_reboot(u32 option)
{
    u8 buf[OKL_ROW_BUF];
    switch (option) {
    case em_irq_reboot_reset:
        okl_menu_spc_display(buf, 59, 60);
        break;
    case em_irq_reboot_factory:
        okl_menu_spc_display(buf, 61, 62);
        break;
    case em_irq_reboot_update:
        okl_menu_spc_display(buf, 63, 64);
        break;
    default:
        // An unknown option leaves before the LEDs and the run flag are touched, so the panel
        // keeps running.
        return;
    }
    okl_display_led_all_off();
    okl_menu_leds_blink_off();
    // The panel stops as on SIGTERM: the main loop ends after its step.
    g_okl_key_runflag = 0;
}

void okl_xbar_irq_param_change(u32 param)
{
    const pid_t self = getpid();
    syslog(LOG_DEBUG, "func=[%s]pid=%d,gps_pid=%d,param=%d", __func__, static_cast<int>(param & 0xFFFFu),
           static_cast<int>(self), static_cast<int>(param));
    // Code 0 (the panel lock) with value 0, from another process: the panel's own toggles
    // come back too and are not read again.
    if (!okl_xbar_isig_pid_equal(param, self) && param < 0x10000u)
        okl_update_to_lock(OKL_LOCK_REREAD);
}

void okl_xbar_irq_process()
{
    OKL_XBAR_OBJ_SIGNAL_FLAG sig;
    std::memset(&sig, 0, sizeof(sig));
    // The event is fetched before the lock is taken, so the menu is not held up during the library
    // call.
    if (okl_xbar_get_inner_signal_information(pmatrixDllHandle, &sig) != 0)
        return;
    okl_menu_guard lk(okl_menu_mutex());
    // Checked with the lock held, because the panel may have been told to stop while this thread
    // waited for it.
    if (!g_okl_key_runflag)
        return;
    okl_menu_irq_dispatch(&sig);
}

void *okl_xbar_irq_thread(void *)
{
    // Only this thread takes the inner signal.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, OKL_XBAR_SIG_1);
    // pthread_sigmask changes the mask of the calling thread alone, so this must happen here and
    // not in okl_xbar_irq_open.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    const int fd = m_irq_wakeup_fd[0];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, -1);
        if (r < 0) {
            // The handler runs on this thread and so cuts short its own poll. The code goes on to
            // the read loop, where the byte just written is waiting.
            if (errno == EINTR)
                syslog(LOG_WARNING, "func=[%s]poll break by signal", __func__);
            else
                syslog(LOG_WARNING, "func=[%s]poll error", __func__);
        }
        // Empties the pipe before the next poll, with one fetch per byte. EAGAIN marks the empty
        // pipe; without O_NONBLOCK the read would block here.
        for (;;) {
            char b = 0;
            const ssize_t n = read(fd, &b, 1);
            if (n == 1) {
                // The stop byte queues behind wake-ups written earlier, so those are handled
                // before the thread ends.
                if (b == kStop)
                    return nullptr;
                okl_xbar_irq_process();
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                break;
            const int e = errno;
            syslog(LOG_ERR, "func=[%s]read from %d error: (%d)%s", __func__, fd, e, strerror(e));
            return nullptr;
        }
    }
}

void close_pipe()
{
    // Taken by reference, so that the -1 reaches the array and a second call does not close a
    // number that has been reused since.
    for (int &fd : m_irq_wakeup_fd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

}  // namespace

void okl_menu_irq_dispatch(const OKL_XBAR_OBJ_SIGNAL_FLAG *sig)
{
    if (sig == nullptr)
        return;
    const u32 bits = sig->sig_bit_map;
    const u32 param = sig->src_parameter;
    // While the update page is showing, other events are dropped and not kept for later.
    if (page() == menu_update) {
        if (bits & OKL_XBAR_ISIG_IAP)
            okl_xbar_irq_update_change(param);
        return;
    }
    if (bits & OKL_XBAR_ISIG_VIDEO_CONNECT)
        okl_xbar_irq_video_connect_change();
    if (bits & OKL_XBAR_ISIG_AUDIO_CONNECT)
        okl_xbar_irq_audio_connect_change();
    // One parameter serves every bit of the event: here it is the slot, further down an update
    // value, a reboot option or a system parameter.
    if (bits & OKL_XBAR_ISIG_CARD_STATE)
        okl_xbar_irq_slot_change(param);
    if (bits & OKL_XBAR_ISIG_VIDEO_PIPE_IO)
        okl_xbar_irq_video_port_change();
    if (bits & OKL_XBAR_ISIG_AUDIO_PIPE_IO)
        okl_xbar_irq_audio_port_change();
    if (bits & OKL_XBAR_ISIG_IAP)
        okl_xbar_irq_update_change(param);
    if (bits & OKL_XBAR_ISIG_REBOOT)
        okl_xbar_irq_reboot(param);
    if (bits & OKL_XBAR_ISIG_SYS_PARAM)
        okl_xbar_irq_param_change(param);
}

int okl_xbar_irq_open(void)
{
    // The pipe exists before the handler can write to it.
    if (pipe2(m_irq_wakeup_fd, O_NONBLOCK | O_CLOEXEC) != 0) {
        const int e = errno;
        syslog(LOG_ERR, "func=[%s]pipe open err:%d,%s", __func__, e, strerror(e));
        m_irq_wakeup_fd[0] = m_irq_wakeup_fd[1] = -1;
        return -1;
    }
    if (okl_xbar_register_inner_signal(pmatrixDllHandle, kPanelMask, okl_xbar_irq_callback) != 0) {
        syslog(LOG_ERR, "func=[%s]register inner signal failed", __func__);
        close_pipe();
        return -1;
    }
    m_registered = true;
    const int rc = pthread_create(&m_irq_thread, nullptr, okl_xbar_irq_thread, nullptr);
    // pthread_create returns its error and does not set errno. The registration and the pipe stay
    // in place here until okl_xbar_irq_close removes them.
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]pthread_create: (%d)%s", __func__, rc, strerror(rc));
        return -1;
    }
    m_irq_running = true;
    return 0;
}

void okl_xbar_irq_close(void)
{
    // The registration goes first, while the pipe is still open for a handler that is just
    // running.
    if (m_registered) {
        okl_xbar_unregister_inner_signal(pmatrixDllHandle, kPanelMask);
        m_registered = false;
    }
    okl_menu_sleep_ms(1);
    // The exchange lets a second call skip the join. Do not call this with the menu lock held: the
    // thread may be waiting for that lock, and the join would not return.
    if (m_irq_running.exchange(false)) {
        const char b = kStop;
        if (write(m_irq_wakeup_fd[1], &b, 1) == 1)
            pthread_join(m_irq_thread, nullptr);
        else
            pthread_detach(m_irq_thread);
    }
    close_pipe();
}
