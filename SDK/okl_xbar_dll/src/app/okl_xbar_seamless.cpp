// Seamless phase of the video commit: a new input goes on the crosspoint to the buffer
// the card does not show, then the card is told to show that buffer; the buffer shown
// before becomes the free one.
#include <syslog.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "okl_dbTableCardSeamless.h"
#include "okl_dbTableConnect.h"
#include "okl_devswitch.h"
#include "okl_exfunction.h"
#include "okl_inner_prtl_form.h"
#include "okl_intra_matrix_dll.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_port_signal.h"
#include "okl_xbar_slot.h"
#include "okl_xbar_video_state.h"
#include "okl_xbar_video_switch.h"
#include "okl_wait.h"

namespace {

// Carries out the queued switches of seamless outputs. The commit function drains the queue under
// the queue guard and the hardware lock, and calls the one-port function for each pair. That one
// picks the buffer, switches the crosspoint if needed, sends the switch-ready and updates the
// card's seamless record. The connection table is written afterwards, just for the pairs that
// succeeded.
constexpr int kVideo = 0;
constexpr u32 kSwitchReadyTimeoutMs = 2000;
// Bit 4 of the seamless item: the new input carries a signal.
constexpr int kItemSignal = 0x10;

using Route = std::pair<u16, u16>;  // input, output

}  // namespace

// Returns the number of outputs switched, 0 also when there is no queue, no entry or no lock. The
// queue guard is taken before the hardware lock; other code needing both must keep that order to
// avoid a deadlock.
int ex_okl_xbar_set_seamless_switch_done(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr || handle->seamless_sw_queue == nullptr)
        return 0;
    okl_xbar::VideoCommitState &st = okl_xbar::video_commit_state(handle);
    std::lock_guard<std::recursive_mutex> guard(st.queue_guard);
    OBJ_OKL_XBAR_SW_BUFF *q = handle->seamless_sw_queue;
    const u32 n = q->out_index;
    if (n == 0)
        return 0;
    syslog(LOG_DEBUG, "func=[%s]seamless_switch Start -- swqueue length = %u;", __func__, n);
    // Without the lock the pairs stay queued for the next commit of this process.
    okl_xbar::HwLock lock(handle);
    if (!lock)
        return 0;
    std::vector<Route> switched;
    OBJ_OKL_XBAR_SW_PORT pin{};
    OBJ_OKL_XBAR_SW_PORT pout{};
    // n is the length at the start, so the loop ends after that many pairs or at the first failed
    // pop.
    for (u32 i = 0; i < n && okl_xbar_swbuff_pop(q, &pin, &pout) == 0; ++i) {
        if (ex_okl_xbar_set_seamless_switch_oneport(handle, pin.port, pout.port) == 0)
            switched.emplace_back(pin.port, pout.port);
    }
    // Pairs that failed are dropped too, not queued again.
    okl_xbar_swbuff_clean(q);
    lock.release();
    // Written in queue order, so if an output was queued twice the later input stays.
    for (const Route &r : switched)
        okl_db_connect_set_input_port_id(kVideo, r.second, r.first);
    syslog(LOG_DEBUG, "func=[%s]seamless_switch Over -- success count = %zu;", __func__, switched.size());
    return static_cast<int>(switched.size() & 0xFFFF);
}

// Expects the caller to hold the hardware lock. Once the buffer has the input the result is 0 even
// if the card refuses the command, so the caller records the route.
int ex_okl_xbar_set_seamless_switch_oneport(OBJ_OKL_XBAR_HANDLE *handle, u16 video_in, u16 video_out)
{
    if (handle == nullptr || video_out == 0 || video_out > handle->devtype || video_in > handle->devtype ||
        video_in == video_out)
        return -2;
    const int in = video_in;
    const int out = video_out;
    const int slot = (out + 1) / 2;
    int buffer;
    // If a buffer already carries the input, the crosspoint is left alone and the card is just
    // told to show that buffer. With IN_2 on buffer 5 and IN_4 on 6, a switch to IN_4 picks 6, and
    // 5 becomes free. If both carry it, the odd one is taken.
    if (in == okl_db_cardsml_get_seamless_swchip_inport(slot, 0)) {
        buffer = 2 * slot - 1;
        syslog(LOG_DEBUG, "func=[%s]Seamless Free Buffer_%d(IN_%d) is OK;", __func__, buffer, in);
    } else if (in == okl_db_cardsml_get_seamless_swchip_inport(slot, 1)) {
        buffer = 2 * slot;
        syslog(LOG_DEBUG, "func=[%s]Seamless Free Buffer_%d(IN_%d) is OK;", __func__, buffer, in);
    } else {
        buffer = okl_db_cardsml_get_physical_freebuffer_id(slot);
        if (buffer < 1) {
            syslog(LOG_ERR, "func=[%s]Get Seamless Free Buffer Error!(return = %d)", __func__, buffer);
            return -8;
        }
        // The -7 for a missing switch function appears in the log; the caller gets -23 for it as
        // for a failed switch.
        const int rc = g_p_okl_xpt_api == nullptr || g_p_okl_xpt_api->video_port_isos == nullptr
                           ? -7
                           : g_p_okl_xpt_api->video_port_isos(handle->sppfd, video_in, static_cast<u16>(buffer));
        if (rc != 0) {
            syslog(LOG_ERR, "func=[%s]Set Seamless Free Buffer Switch to IN%d Error!(return = %d)", __func__, in, rc);
            return -23;
        }
        // Recorded after the crosspoint accepted the switch, so a failure leaves the buffer's old
        // input in the record.
        okl_db_cardsml_set_seamless_physical_swchip_inport(buffer, in);
        syslog(LOG_DEBUG, "func=[%s]Seamless Free Buffer_%d is New Switch;", __func__, buffer);
    }
    syslog(LOG_DEBUG, "func=[%s]Get Seamless Free Buffer ID = %d(IN_%d);", __func__, buffer, in);

    OKL_XBAR_OBJ_INPUT_SIGNAL sig{};
    sig.port_id = video_in;
    // A failed read does not stop the switch; the command goes out with the default signal values.
    if (okl_xbar_get_port_input_signal_information(handle, video_in, &sig) != 0)
        okl_xbar_set_insignalObj_default(&sig);
    syslog(LOG_DEBUG, "func=[%s]IN Signal_0x%04X_HDCP%d;", __func__, sig.scdc_value, static_cast<int>(sig.hdcp_version));
    // The item holds the position of the output, the frame's first argument that of the buffer.
    // Output 6 with a signal gives 2 + 0x10 = 0x12, even when buffer 5 is addressed.
    const int item = (out % 2 == 1 ? 1 : 2) + (sig.signal_status > 0 ? kItemSignal : 0);
    const int version = sig.hdcp_version;
    const u8 scdc_bytes[2] = {static_cast<u8>((sig.scdc_value >> 8) & 0xFF), static_cast<u8>(sig.scdc_value & 0xFF)};

    okl_xbar::UartRoute route(handle->sppfd);
    route.adopt();
    okl_xbar_set_back_uart(handle, static_cast<u32>(slot));
    const int reply = okl_inner_prtl_outport_ex_swready(static_cast<u8>(buffer % 2 == 1 ? 1 : 2), version > 0 ? 1 : 0,
                                                        static_cast<u8>(version > 0 ? version : 0), scdc_bytes,
                                                        sizeof(scdc_bytes), static_cast<s8>(item),
                                                        kSwitchReadyTimeoutMs);
    syslog(LOG_DEBUG, "func=[%s]Send CMD reply = %d;", __func__, reply);
    // A card that did not take the frame gets time to settle; the buffers still swap,
    // since the crosspoint already carries the input.
    if (reply != 0)
        okl_wait_ms(1000);
    // The route is held through the wait above and closed after it.
    route.close();

    okl_db_cardsml_set_seamless_inport(slot, in);
    syslog(LOG_DEBUG, "func=[%s]Set Seamless IN = %d", __func__, in);
    // The other port of the same card: 5 gives 6, and 6 gives 5. The next new input will go there.
    const int free_buffer = buffer % 2 == 1 ? buffer + 1 : buffer - 1;
    okl_db_cardsml_set_physical_freebuffer_id(free_buffer);
    syslog(LOG_DEBUG, "func=[%s]Set Seamless New Free Buffer ID = %d", __func__, free_buffer);
    return 0;
}
