// Packet mode: the mode switch with its device state and inner signal, the packet
// assembler, the per-packet step of the upload commands and the dropping of a refused
// packet's rest.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "okl_cmdset.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"
#include "okl_root.h"

namespace {

constexpr u32 kBusyEnter = 0x011C0000u;  // em_okl_sys_param_prtl_busy, value 1
constexpr u32 kBusyLeave = 0x001C0000u;  // value 0

u16 be16(const u8 *p) { return static_cast<u16>(p[0] << 8 | p[1]); }

void announce(OBJ_Q7_MSG *s, u32 param)
{
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    if (h == nullptr)
        return;
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    sig.sig_bit_map = OKL_XBAR_ISIG_SYS_PARAM;
    sig.src_parameter = param | OKL_XBAR_ISIG_PID16(getpid());
    okl_xbar_set_inner_signal_flag(h, &sig);
}

// The upload target under the root; "" for a path that could leave its folder.
std::string upload_path(const char *path)
{
    const std::string p = oklq7::bounded(path, sizeof(OBJ_TMPFILE_INFO::path));
    if (p.empty() || p[0] != '/' || p.back() == '/' || p.find("/../") != std::string::npos ||
        (p.size() >= 3 && p.compare(p.size() - 3, 3, "/..") == 0))
        return std::string();
    return okl_root_path(p);
}

// Ends packet mode after a refused packet; the packet's rest, as far as the assembler did
// not take it, is dropped in normal mode.
void end_transfer(OBJ_Q7_MSG *s, int err, u8 head_left, u32 data_left)
{
    prtl_q7_command &c = s->commandMessage;
    c.packetErrorType = static_cast<char>(err);
    okl_cmdset_s_err(s, err);
    okl_cmdset_set_prtl_mode(s, em_q7_mode_normal);
    c.status = EM_Q7_COMMAND_INVALID;
    c.currentID = OKL_Q7_CMD_ENDED;
    s->discardHeadLeft = head_left;
    s->discardLeft = data_left;
}

// The part of the current packet the assembler left unread.
void rest_of_packet(const OBJ_Q7_MSG *s, u8 &head_left, u32 &data_left)
{
    const prtl_q7_command &c = s->commandMessage;
    head_left = 0;
    data_left = 0;
    if (be16(c.packet) != static_cast<u16>(c.previousPacketID + 1)) {
        head_left = 2;  // the assembler stopped after the number
        return;
    }
    const u32 len = be16(c.packet + 2);
    if (len > OKL_Q7_PACKET_DATA_MAX)
        data_left = len - OKL_Q7_PACKET_DATA_MAX;
}

bool write_all(FILE *fp, const u8 *data, size_t len)
{
    return len == 0 || std::fwrite(data, 1, len, fp) == len;
}

}  // namespace

namespace oklq7 {

bool discarding(const OBJ_Q7_MSG *s) { return s->discardHeadLeft > 0 || s->discardLeft > 0; }

void discard_clear(OBJ_Q7_MSG *s)
{
    s->discardHeadLeft = 0;
    s->discardLeft = 0;
}

int discard_bytes(OBJ_Q7_MSG *s, const u8 *bytes, int count)
{
    int i = 0;
    while (i < count && discarding(s)) {
        if (s->discardHeadLeft > 0) {
            s->discardHead[2 - s->discardHeadLeft] = bytes[i++];
            if (--s->discardHeadLeft == 0)
                s->discardLeft = be16(s->discardHead);
            continue;
        }
        --s->discardLeft;
        ++i;
    }
    return i;
}

void tmpfile_close(OBJ_Q7_MSG *s, bool remove)
{
    OBJ_TMPFILE_INFO &t = s->tmpfile_info;
    if (t.fp == nullptr)
        return;
    std::fclose(t.fp);
    t.fp = nullptr;
    if (remove) {
        const std::string path = upload_path(t.path);
        if (!path.empty())
            unlink(path.c_str());
    }
}

bool transfer_done(OBJ_Q7_MSG *s, EM_OKL_XBAR_UPLOAD_STAGE stage)
{
    const bool held = okl_xbar_upload_stage(okl_cmdset_dll(s), s->busyHolder, stage) == 0;
    tmpfile_close(s, false);
    okl_cmdset_set_prtl_mode(s, em_q7_mode_normal);
    if (!held) {
        syslog(LOG_WARNING, "func=[%s]%s: the upload is no longer this session's", __func__, s->tmpfile_info.path);
        okl_cmdset_s_err(s, OKL_Q7_ERR_BUSY);
    }
    return held;
}

}  // namespace oklq7

int okl_cmdset_set_prtl_mode(OBJ_Q7_MSG *s, OKL_EM_Q7_MODE mode)
{
    if (s == nullptr)
        return -1;
    if (s->commandMode == em_q7_mode_packet && mode == em_q7_mode_normal) {
        // Only a transfer that ends here: a finished one is already in its next stage, and
        // once lapsed, the upload may be another's.
        okl_xbar_upload_release(okl_cmdset_dll(s), s->busyHolder, 1);
        s->stat = em_q7_stat_packet_out;
        announce(s, kBusyLeave);
        s->commandMode = mode;
        s->commandReceivedIndex = 0;
        // Still open here only when the upload did not complete.
        oklq7::tmpfile_close(s, true);
        return 0;
    }
    if (s->commandMode == em_q7_mode_normal && mode == em_q7_mode_packet) {
        // The device's one upload, taken in one step: of two uploads at once only one gets
        // it, and none while another's installer or import runs. It names this session and
        // lapses after the upload's own time-out (the first packet's grace included) should
        // the session never give it back.
        const int rc = okl_xbar_upload_claim(okl_cmdset_dll(s), s->busyHolder,
                                             OKL_Q7_PACKET_TIMEOUT_MS + OKL_Q7_FIRST_PACKET_GRACE_MS +
                                                 OKL_Q7_BUSY_SLACK_MS);
        if (rc != 0) {
            syslog(LOG_WARNING, "func=[%s]device not normal or an upload in progress, packet mode refused (%d)",
                   __func__, rc);
            return -1;
        }
        s->busyRenewed = okl_cmdset_now_ms();
        s->stat = em_q7_stat_packet_in;
        announce(s, kBusyEnter);
        s->commandMode = mode;
        s->commandReceivedIndex = 0;
        s->commandMessage.status = EM_Q7_COMMAND_INVALID;
        oklq7::discard_clear(s);
        return 0;
    }
    s->commandMode = mode;
    return 0;
}

int unpacks_PacketCommand(OBJ_Q7_MSG *s, const u8 *bytes, int count)
{
    if (s == nullptr || bytes == nullptr)
        return -1;
    prtl_q7_command &c = s->commandMessage;
    for (int i = 0; i < count; ++i) {
        u16 &idx = s->commandReceivedIndex;
        // The LF after the upload command's CR.
        if (c.previousPacketID == 0 && idx == 0 && bytes[i] == '\n')
            continue;
        if (idx >= OKL_Q7_PACKET_BUF)
            idx = 0;
        c.packet[idx++] = bytes[i];
        if (idx == 2) {
            if (be16(c.packet) != static_cast<u16>(c.previousPacketID + 1)) {
                idx = 0;
                c.status = EM_Q7_PACKET_RECEIVE_FINISH;
                return 0;  // the per-packet step reports the number
            }
            continue;
        }
        if (idx < 4)
            continue;
        const u32 len = be16(c.packet + 2);
        // A length without room for the check bytes is refused at once: nothing more is read.
        const u32 want = len < 2 ? 0 : len < OKL_Q7_PACKET_DATA_MAX ? len : OKL_Q7_PACKET_DATA_MAX;
        if (static_cast<u32>(idx - 4) >= want) {
            if (len >= 2 && len <= OKL_Q7_PACKET_DATA_MAX)
                c.packetDataReceivedLength += len - 2;
            idx = 0;
            c.status = EM_Q7_PACKET_RECEIVE_FINISH;
            return 0;
        }
    }
    return -1;
}

void okl_cmdset_handle_packet(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    prtl_q7_command &c = s->commandMessage;
    if (c.status != EM_Q7_PACKET_RECEIVE_FINISH)
        return;
    c.status = EM_Q7_COMMAND_INVALID;
    const u16 row = c.currentID;
    if ((row == OKL_Q7_ROW_LOAD || row == OKL_Q7_ROW_LDEDID) && m_okl_cmdset_cmd_tag[row].function_handel != nullptr) {
        m_okl_cmdset_cmd_tag[row].function_handel(s);
        return;
    }
    u8 head_left = 0;
    u32 data_left = 0;
    rest_of_packet(s, head_left, data_left);
    end_transfer(s, OKL_Q7_ERR_FORMAT, head_left, data_left);
}

void okl_cmdset_packet_handle(OBJ_Q7_MSG *s, OKL_Q7_PACKET_FINISH q7_fun_normal)
{
    if (s == nullptr)
        return;
    prtl_q7_command &c = s->commandMessage;
    OBJ_TMPFILE_INFO &t = s->tmpfile_info;
    const u16 id = be16(c.packet);
    const u16 expected = static_cast<u16>(c.previousPacketID + 1);
    if (id != expected) {
        syslog(LOG_ERR, "func=[%s]get pageid=%d ,need %d\n", __func__, id, expected);
        end_transfer(s, OKL_Q7_ERR_PACKET_ID, 2, 0);
        return;
    }
    const u32 len = be16(c.packet + 2);
    if (len < 2 || len > OKL_Q7_PACKET_DATA_MAX) {
        // No room for the check bytes, or more than a packet holds: nothing is written.
        end_transfer(s, OKL_Q7_ERR_PACKET_LEN, 0, len > OKL_Q7_PACKET_DATA_MAX ? len - OKL_Q7_PACKET_DATA_MAX : 0);
        return;
    }
    c.previousPacketID = expected;
    if (c.previousPacketID == 1) {
        oklq7::tmpfile_close(s, false);
        const std::string path = upload_path(t.path);
        if (!path.empty()) {
            unlink(path.c_str());
            t.fp = std::fopen(path.c_str(), "w+e");
        }
        if (t.fp == nullptr) {
            syslog(LOG_ERR, "func=[%s]create %s failed", __func__, t.path);
            end_transfer(s, OKL_Q7_ERR_TMPFILE, 0, 0);
            return;
        }
        // Unbuffered: a full file system shows at the packet that meets it.
        std::setvbuf(t.fp, nullptr, _IONBF, 0);
        t.check_code = 0;
        t.size = 0;
    }
    if (t.fp == nullptr || !write_all(t.fp, c.packet + 4, len - 2)) {
        syslog(LOG_ERR, "func=[%s]write %s failed", __func__, t.path);
        end_transfer(s, OKL_Q7_ERR_TMPFILE, 0, 0);
        return;
    }
    t.size += len - 2;
    const std::string ack = oklq7::fmt("~%04X OK\r\n", c.previousPacketID);
    okl_cmdset_write_raw(s, ack.data(), static_cast<int>(ack.size()));
    c.packetErrorType = 0;
    if (c.packetDataReceivedLength == c.packetDataTotalLength) {
        syslog(LOG_INFO, "func=[%s]Normal,lastid=%d,alllen=%d\n", __func__, c.previousPacketID,
               static_cast<int>(c.packetDataTotalLength));
        c.currentID = OKL_Q7_CMD_ENDED;
        if (q7_fun_normal != nullptr) {
            q7_fun_normal(s);
        } else {
            oklq7::tmpfile_close(s, false);
            okl_cmdset_set_prtl_mode(s, em_q7_mode_normal);
        }
    } else if (c.packetDataReceivedLength > c.packetDataTotalLength) {
        end_transfer(s, OKL_Q7_ERR_PACKET_LEN, 0, 0);
    }
}
