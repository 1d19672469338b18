// The protocol object and the session lifecycle: creation, byte feeding, execution, mode
// and state queries, idle limits and destruction.
#include <syslog.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "okl_cmdset.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

extern "C" {

// Runs a protocol session from creation to destruction and offers its functions to the caller as a
// table working on an opaque handle. Bytes go in through okl_cmdset_unpacks, which hands them to
// the line or the packet assembler by the session's mode; okl_cmdset_handle_packs then carries out
// what was completed. Both steps share the session's status fields, and the idle limits are
// measured from its datatime stamp. Destruction and time-out both leave packet mode through
// okl_cmdset_set_prtl_mode, which gives the device's upload back.
OBJ_OKL_PTRL_FRAME g_okl_prtl_obj = {
    OKL_PRTL_FRAME_VERSION, okl_cmdset_init,         okl_cmdset_unpacks,     okl_cmdset_handle_packs,
    okl_cmdset_stat,        okl_cmdset_getmode,      okl_cmdset_destroy,     okl_cmdset_timeout_set,
    okl_cmdset_timeout_check, okl_cmdset_init_lib,
};

}

namespace {

OBJ_Q7_MSG *session_of(void *h) { return static_cast<OBJ_Q7_MSG *>(h); }

// Signed distance from then to now on the wrapping clock: a stamp moved ahead (the grace
// of a first packet) reads as negative rather than as a huge idle time.
long long since(u32 then, u32 now) { return static_cast<s32>(now - then); }

// After this much silence the rest of a refused packet is no longer expected, and new bytes count
// as a command again.
constexpr long long kDiscardPauseMs = 1000;

}  // namespace

u32 okl_cmdset_now_ms(void)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The 32-bit value wraps after about 49.7 days, so two stamps must be compared through
    // since(), never directly. The monotonic clock does not jump when the system time is set.
    return static_cast<u32>(static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u);
}

void *okl_cmdset_init(PORT_WRITE pwrite, void *param)
{
    std::unique_ptr<OBJ_Q7_MSG> s;
    try {
        s = std::make_unique<OBJ_Q7_MSG>();
    } catch (const std::bad_alloc &) {
        syslog(LOG_ERR, "func=[%s]malloc err", __func__);
        return nullptr;
    }
    s->commandMessage.status = EM_Q7_COMMAND_INVALID;
    s->commandMessage.deviceAddress = 1;
    s->commandMessage.currentID = OKL_Q7_CMD_NONE;
    s->commandMessage.packetErrorType = 0;
    s->commandMode = em_q7_mode_normal;
    s->responseMessage.deviceAddress = 1;
    s->p_write = pwrite;
    s->pwrite_param = param;
    s->stat = em_q7_stat_idle;
    s->datatime = okl_cmdset_now_ms();
    static std::atomic<u32> next_holder{0};
    // The number names this session when it claims, renews or releases the device's upload. The
    // counter is shared by all sessions and atomic, so two created at once get different numbers;
    // 0 is skipped when it wraps.
    do
        s->busyHolder = ++next_holder;
    while (s->busyHolder == 0);
    // The caller now owns the session and must end it with okl_cmdset_destroy.
    return s.release();
}

int okl_cmdset_init_lib(void *session, struct obj_okl_xbar_handle *dllhandle)
{
    OBJ_Q7_MSG *s = session_of(session);
    if (s == nullptr)
        return -2;
    // A repeated call replaces the device information, so the old one is destroyed first. If the
    // new one cannot be made, the pointer stays null and the result is -1.
    if (s->app_dev_info != nullptr)
        okl_xbar_app_device_info_destroy(s->app_dev_info);
    s->app_dev_info = okl_xbar_app_device_info_init(dllhandle);
    return s->app_dev_info != nullptr ? 0 : -1;
}

int okl_cmdset_unpacks(void *session, const u8 *databuff, int datalen)
{
    OBJ_Q7_MSG *s = session_of(session);
    if (s == nullptr || databuff == nullptr || datalen < 1)
        return -2;
    if (s->commandMode != em_q7_mode_normal && s->commandMode != em_q7_mode_packet)
        return -2;
    const u32 now = okl_cmdset_now_ms();
    // Has to run before datatime is renewed below, or the pause would always measure as zero and
    // the dropping would go on into the next command.
    if (oklq7::discarding(s) && since(s->datatime, now) >= kDiscardPauseMs)
        oklq7::discard_clear(s);
    // The grace an upload command gives its first packet survives the LF that follows the
    // command's CR; any byte of a packet, or of a line, measures from now.
    const bool before_first_packet = s->commandMode == em_q7_mode_packet &&
                                     s->commandMessage.previousPacketID == 0 && s->commandReceivedIndex == 0;
    // During the grace the stamp lies in the future and since() is negative, so it is kept: with
    // datatime 15000 and now 10000 the result is -5000. Once the stamp has passed, arriving bytes
    // renew it as usual.
    if (!before_first_packet || since(s->datatime, now) > 0)
        s->datatime = now;
    if (s->commandMode == em_q7_mode_packet) {
        // The busy state lapses unless its holder shows it is alive; one look a second.
        if (since(s->busyRenewed, now) >= OKL_Q7_BUSY_RENEW_MS) {
            s->busyRenewed = now;
            // The arguments are swapped on purpose: this is how far the stamp still lies ahead,
            // the unused grace. The hold must outlast it: with 5000 ms left it is renewed for 5000
            // ms plus the packet time-out and the slack.
            const long long ahead = since(now, s->datatime);
            okl_xbar_upload_renew(okl_cmdset_dll(s), s->busyHolder,
                                  static_cast<u32>((ahead > 0 ? ahead : 0) + OKL_Q7_PACKET_TIMEOUT_MS +
                                                   OKL_Q7_BUSY_SLACK_MS));
        }
        return unpacks_PacketCommand(s, databuff, datalen);
    }
    // The front of the data may still belong to a refused packet. With 4 bytes left to drop and 10
    // received, the last 6 go to the line assembler; if all were dropped there is no command yet.
    const int taken = oklq7::discard_bytes(s, databuff, datalen);
    if (taken >= datalen)
        return -1;
    return unpacks_NormalCommand(s, databuff + taken, datalen - taken);
}

int okl_cmdset_handle_packs(void *session, PORT_WRITE write)
{
    OBJ_Q7_MSG *s = session_of(session);
    if (s == nullptr)
        return 0;
    // Cleared before the handler runs, so nothing of the previous answer can reach this one.
    std::memset(s->responseMessage.content, 0, sizeof(s->responseMessage.content));
    s->responseMessage.byteLength = 0;
    s->p_write = write;
    if (s->commandMode == em_q7_mode_normal) {
        // Only a line the assembler handed over runs, and only once.
        if (s->commandMessage.status == EM_Q7_COMMAND_RECEIVE_FINISH) {
            s->commandMessage.status = EM_Q7_COMMAND_INVALID;
            okl_cmdset_handle_normal(s);
        }
        // A command that started an upload has changed the mode and set stat to packet_in, which
        // this test leaves alone.
        if (s->stat == em_q7_stat_ready)
            s->stat = em_q7_stat_idle;
    } else if (s->commandMode == em_q7_mode_packet) {
        okl_cmdset_handle_packet(s);
    }
    return 0;
}

int okl_cmdset_stat(void *session)
{
    const OBJ_Q7_MSG *s = session_of(session);
    return s != nullptr && s->stat > 0 ? s->stat : 0;
}

int okl_cmdset_getmode(void *session)
{
    const OBJ_Q7_MSG *s = session_of(session);
    return s != nullptr ? static_cast<int>(s->commandMode) : 0;
}

int okl_cmdset_destroy(void *session)
{
    // The pointer takes the session back, so it is freed on return and the handle must not be used
    // again.
    std::unique_ptr<OBJ_Q7_MSG> s(session_of(session));
    if (!s)
        return 0;
    if (s->commandMode == em_q7_mode_packet) {
        // A dropped uploading client must not leave the device busy.
        okl_cmdset_set_prtl_mode(s.get(), em_q7_mode_normal);
        okl_cmdset_pace_sleep(100);
    }
    // Nor a session that goes while it applies an upload (its hold is its own).
    okl_xbar_upload_release(okl_cmdset_dll(s.get()), s->busyHolder, 0);
    oklq7::tmpfile_close(s.get(), true);
    if (s->app_dev_info != nullptr)
        okl_xbar_app_device_info_destroy(s->app_dev_info);
    s->app_dev_info = nullptr;
    return 0;
}

int okl_cmdset_timeout_set(void *session, u32 ms)
{
    OBJ_Q7_MSG *s = session_of(session);
    if (s == nullptr)
        return -2;
    // 0 switches the time-out check off, for packet mode as well.
    s->time_out_boundary = ms;
    return 0;
}

int okl_cmdset_timeout_check(void *session)
{
    OBJ_Q7_MSG *s = session_of(session);
    if (s == nullptr || s->time_out_boundary == 0)
        return 0;
    const bool packet = s->commandMode == em_q7_mode_packet;
    // A session waiting between commands never times out; in normal mode the limit applies only to
    // a started line or the packet_in state.
    if (!packet && s->stat != em_q7_stat_line && s->stat != em_q7_stat_packet_in)
        return 0;
    // Packet mode has its own fixed limit; the value set by the caller only decides there whether
    // the check runs at all.
    const long long limit = packet ? OKL_Q7_PACKET_TIMEOUT_MS : static_cast<long long>(s->time_out_boundary);
    const u32 now = okl_cmdset_now_ms();
    // A stamp still ahead gives a negative distance, so the first packet's grace cannot time out
    // early.
    if (since(s->datatime, now) <= limit)
        return 0;
    syslog(LOG_WARNING, "func=[%s]CMD TimeOut: start time = %ld,now time =%ld,time_out=%ldms;", __func__,
           static_cast<long>(s->datatime), static_cast<long>(now), static_cast<long>(limit));
    okl_cmdset_timeout_rebacknormal(s);
    return 1;
}

void okl_cmdset_timeout_rebacknormal(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    // Sent first, while the response still holds the address of the command that stalled; it goes
    // back to 1 at the end.
    oklq7::emit(s, oklq7::fmt("~%02d@ ERR %03d\r\n", s->responseMessage.deviceAddress, OKL_Q7_ERR_TIMEOUT));
    s->stat = em_q7_stat_idle;
    prtl_q7_command &c = s->commandMessage;
    if (s->commandMode == em_q7_mode_packet) {
        syslog(LOG_WARNING, "func=[%s]q7_mode_packet totallen=[%d],previousid=[%d],recvlen=[%d]", __func__,
               static_cast<int>(c.packetDataTotalLength), c.previousPacketID,
               static_cast<int>(c.packetDataReceivedLength));
    } else {
        // The index is limited so that the terminator stays within the line buffer, and the text
        // is logged before the memset below wipes it.
        const size_t end = s->commandReceivedIndex < OKL_Q7_LINE_MAX ? s->commandReceivedIndex : OKL_Q7_LINE_MAX;
        c.content[end] = '\0';
        syslog(LOG_WARNING, "func=[%s]q7_mode_normal time out command[%s]", __func__, c.content);
    }
    std::memset(&c, 0, sizeof(c));
    c.status = EM_Q7_COMMAND_INVALID;
    c.deviceAddress = 1;
    c.currentID = OKL_Q7_CMD_NONE;
    c.packetErrorType = 0;
    s->commandReceivedIndex = 0;
    oklq7::discard_clear(s);
    // The mode is kept outside the cleared command, so the switch still sees packet mode, releases
    // the upload and removes the partial file. In that case it also sets stat to packet_out,
    // replacing the idle set above.
    okl_cmdset_set_prtl_mode(s, em_q7_mode_normal);
    s->responseMessage.deviceAddress = 1;
}
