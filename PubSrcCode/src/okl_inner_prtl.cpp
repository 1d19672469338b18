#include "okl_inner_prtl.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "okl_baseuart.h"
#include "okl_wait.h"

namespace {

std::atomic<int> m_inprtl_uartid{-1};
std::atomic<long> m_inprtl_line_speed{19200};

constexpr u32 kMaxTimeoutMs = 60000;
constexpr int kPollMs = 5;
constexpr int kDrainWaitMs = 10;
constexpr int kPacketReplyLen = 9;

/* Ends a receive. Empty polls count as idle time (a card still sending is not cut off),
 * but the whole receive never outlasts the idle limit plus one maximal frame: a card
 * that never stops sending would otherwise hold the receiver and the hardware lock. */
class RecvLimit {
public:
    explicit RecvLimit(u32 idle_limit_ms)
        : idle_limit_(idle_limit_ms),
          deadline_(std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<u64>(idle_limit_ms) + okl_inprtl_frame_time_ms()))
    {
    }
    /* An empty poll; true when the receive is over. */
    bool idle()
    {
        idle_ += kPollMs;
        return idle_ >= idle_limit_ || overdue();
    }
    bool overdue() const { return std::chrono::steady_clock::now() >= deadline_; }

private:
    u64 idle_ = 0;
    u64 idle_limit_;
    std::chrono::steady_clock::time_point deadline_;
};

/* One byte with a short poll; true when a byte came. */
bool poll_byte(int fd, u8 *b)
{
    return okl_buart_blockread_bytes(fd, b, 1, kPollMs) == 1;
}

} // namespace

int okl_inprtl_class_init(int inprtl_uart_fid)
{
    m_inprtl_uartid = inprtl_uart_fid > 0 ? inprtl_uart_fid : -1;
    return 0;
}

int okl_inprtl_class_destroy(void)
{
    m_inprtl_uartid = -1;
    return 0;
}

int okl_inprtl_class_get_version(void)
{
    return 0x10000;
}

void okl_inprtl_set_line_speed(long baud)
{
    if (baud > 0)
        m_inprtl_line_speed = baud;
}

u32 okl_inprtl_recv_timeout(u32 timeout_ms)
{
    return timeout_ms > kMaxTimeoutMs ? kMaxTimeoutMs : timeout_ms;
}

u32 okl_inptrl_packet_timeout(u32 timeout_ms)
{
    return (timeout_ms == 0 || timeout_ms > kMaxTimeoutMs) ? kMaxTimeoutMs : timeout_ms;
}

u32 okl_inprtl_frame_time_ms(void)
{
    const u64 bits = static_cast<u64>(OKL_INPRTL_MAX_FRAME) * 10;
    const u64 baud = static_cast<u64>(m_inprtl_line_speed.load());
    return static_cast<u32>((bits * 1000 + baud - 1) / baud);
}

u8 okl_inprtl_count_rong(const u8 *cmd_buffer, u16 cmd_length)
{
    if (!cmd_buffer || cmd_length < 4)
        return 0;
    u8 sum = 0;
    for (u16 i = (cmd_buffer[0] == OKL_INPRTL_HEAD0) ? 1 : 0; i < cmd_length; ++i)
        sum = static_cast<u8>(sum + cmd_buffer[i]);
    /* The receiver restarts a frame at every 0xEB, so the check byte must never be one. */
    return sum == OKL_INPRTL_HEAD0 ? 0x14 : sum;
}

int okl_inprtl_break_cmd(const u8 *cmd_buffer, u16 cmd_length, OKL_STRUCT_INPRTL_CMD *get_cmd_obj)
{
    if (!get_cmd_obj)
        return em_err_inparam;
    memset(get_cmd_obj, 0, sizeof(*get_cmd_obj));
    if (!cmd_buffer || cmd_length < OKL_INPRTL_MIN_FRAME || cmd_length > OKL_INPRTL_MAX_FRAME)
        return em_err_inparam;
    if (cmd_buffer[0] != OKL_INPRTL_HEAD0 || cmd_buffer[1] != OKL_INPRTL_HEAD1)
        return em_err_inprtl_format;
    const u16 com_len = cmd_buffer[3];
    if (com_len + 5 > cmd_length)
        return em_err_inprtl_format;
    get_cmd_obj->cmd_id = cmd_buffer[2];
    get_cmd_obj->cmd_len = com_len;
    memcpy(get_cmd_obj->cmd_buffer, cmd_buffer + 4, com_len);
    return em_success;
}

int okl_inprtl_send_cmd(const u8 *send_cmd_buffer, u16 send_cmd_length)
{
    const int fd = m_inprtl_uartid;
    if (fd < 0)
        return em_err_obj_invalid;
    if (!send_cmd_buffer || send_cmd_length < OKL_INPRTL_MIN_FRAME)
        return em_err_inparam;
    /* Whatever the card still sends from an earlier exchange must not be taken for the reply.
     * The wait for it is a pause (no byte is expected), scaled as the library's others. */
    for (int i = 0; i < 2; ++i) {
        u8 b;
        if (okl_buart_blockread_bytes(fd, &b, 1, okl_wait_poll_ms(kDrainWaitMs)) == 0)
            break;
        okl_buart_empty_wr(fd);
    }
    return okl_buart_write_bytes(fd, send_cmd_buffer, send_cmd_length);
}

int okl_inprtl_recv_cmd(u8 *recv_cmd_buffer, u16 recv_buffer_length, u32 timeout_ms)
{
    const int fd = m_inprtl_uartid;
    if (fd < 0)
        return em_err_obj_invalid;
    if (!recv_cmd_buffer || recv_buffer_length < OKL_INPRTL_MIN_FRAME)
        return em_err_inparam;
    if (timeout_ms == 0)
        return 0;

    RecvLimit limit(okl_inprtl_recv_timeout(timeout_ms));
    int state = 0;
    u16 pos = 0;
    u16 room = recv_buffer_length;
    u16 com_len = 0;
    u16 remaining = 0;
    for (;;) {
        u8 b;
        if (!poll_byte(fd, &b)) {
            if (limit.idle())
                return em_err_inprtl_timeout;
            continue;
        }
        if (b == OKL_INPRTL_HEAD0)
            state = 0;
        switch (state) {
        case 0:
            if (b != OKL_INPRTL_HEAD0)
                break;
            pos = 0;
            room = recv_buffer_length;
            recv_cmd_buffer[pos++] = b;
            state = 1;
            break;
        case 1:
        case 2:
            recv_cmd_buffer[pos++] = b;
            ++state;
            break;
        case 3:
            recv_cmd_buffer[pos++] = b;
            com_len = b;
            remaining = b;
            room = static_cast<u16>(room - 4);
            state = 4;
            break;
        default:
            if (remaining > 0) {
                /* The payload byte and the check byte after it must both fit. */
                if (room < 2)
                    return em_err_inprtl_dateflow;
                recv_cmd_buffer[pos++] = b;
                --room;
                --remaining;
            } else {
                recv_cmd_buffer[pos++] = b;
                return com_len + 5;
            }
            break;
        }
        if (limit.overdue())
            return em_err_inprtl_timeout;
    }
}

int okl_inprtl_cmd_process(const u8 *send_cmd_buffer, u16 send_cmd_length, u8 *recv_cmd_buffer,
                           u16 recv_buffer_length, u32 timeout_ms)
{
    if (m_inprtl_uartid < 0)
        return em_err_obj_invalid;
    if (!send_cmd_buffer || send_cmd_length < OKL_INPRTL_MIN_FRAME || send_cmd_length > OKL_INPRTL_MAX_FRAME ||
        !recv_cmd_buffer || recv_buffer_length < OKL_INPRTL_MIN_FRAME)
        return em_err_inparam;
    int n = okl_inprtl_send_cmd(send_cmd_buffer, send_cmd_length);
    if (n < send_cmd_length)
        return em_err_write;
    memset(recv_cmd_buffer, 0, recv_buffer_length);
    return okl_inprtl_recv_cmd(recv_cmd_buffer, recv_buffer_length, timeout_ms);
}

int okl_inptrl_packet_process(const u8 *send_cmd_buffer, u16 send_cmd_length, u8 *recv_cmd_buffer,
                              u16 recv_buffer_length, u32 timeout_ms)
{
    const int fd = m_inprtl_uartid;
    if (fd < 0)
        return em_err_obj_invalid;
    if (!send_cmd_buffer || send_cmd_length < OKL_INPRTL_MIN_FRAME || !recv_cmd_buffer ||
        recv_buffer_length < kPacketReplyLen)
        return em_err_inparam;
    int n = okl_inprtl_send_cmd(send_cmd_buffer, send_cmd_length);
    if (n < send_cmd_length)
        return em_err_write;
    memset(recv_cmd_buffer, 0, recv_buffer_length);

    /* The reply is read from its second start byte on; 0xEB inside it does not restart. */
    RecvLimit limit(okl_inptrl_packet_timeout(timeout_ms));
    int pos = 0;
    for (;;) {
        u8 b;
        if (!poll_byte(fd, &b)) {
            if (limit.idle())
                return em_err_inprtl_timeout;
            continue;
        }
        if (pos > 0 || b == OKL_INPRTL_HEAD1) {
            recv_cmd_buffer[pos++] = b;
            if (pos == kPacketReplyLen)
                return kPacketReplyLen;
        }
        if (limit.overdue())
            return em_err_inprtl_timeout;
    }
}

void okl_inprtl_print_buffer(const u8 *buffer, u16 buflen)
{
}
