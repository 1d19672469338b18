/* Card firmware-update orders (order 0x20) and the speed and buffer-size id tables. Every
 * frame is built locally and ends in the constant 0xA5; numbers travel nibble-split, most
 * significant byte first. */
#include <syslog.h>

#include <array>
#include <cstring>

#include "okl_prtl_frame.h"
#include "okl_prtl_iap.h"

using namespace oklprtl;

namespace {

// Runs the firmware-update dialogue with the card, one order per call. Most orders go through
// request, which builds the frame and exchanges it; the reset and descriptor orders call build
// themselves, because the first waits for no reply and the second has a fixed frame size. The
// reply is then checked for order, length, sub and result byte before its value is used. Buffers
// live on the stack, so no state is kept here between calls. The id lookups at the end only search
// the two constant tables and never touch the card.
enum IapSub : u8 {
    kSubMode = 0x00,
    kSubFileInfo = 0x01,
    kSubReset = 0x03,
    kSubInfo = 0x04,
    kSubDescriptor = 0x05,
    kSubChipState = 0x06,
    kSubBufferSize = 0x08,
    kSubUartSpeed = 0x0A,
};

constexpr u8 kModeEnter = 0x01;
constexpr u8 kModeLeave = 0x03;
/* Descriptor frames always go out as this many bytes, zero-padded. */
constexpr int kDescriptorFrame = 128;

// The position in the table is the id, so inserting or moving an entry renumbers the ones after
// it. In the speed table 115200 has id 5.
constexpr long kBufferSizes[] = {507, 1024, 4096, 8192, 12288};
constexpr long kUartSpeeds[] = {4800, 9600, 19200, 38400, 57600, 115200, 230400, 256000, 284000, 460800, 512000, 600000};
constexpr u8 kDefaultSpeedId = 2; /* 19200 */

/* Nibble-splits a big-endian number of nbytes into out (2 x nbytes bytes). */
u8 *put_number(u8 *out, u32 value, int nbytes)
{
    // Each byte becomes two, with the high nibble left in its upper half: 0x1234 in two bytes
    // gives 10 02 30 04.
    for (int i = nbytes - 1; i >= 0; --i) {
        const u8 b = static_cast<u8>(value >> (8 * i));
        *out++ = b & 0xF0;
        *out++ = b & 0x0F;
    }
    // Returns the position after the last nibble, so that fields can be chained one behind the
    // other.
    return out;
}

/* Frame EB 5F 20 com_len sub data... A5 in buf; returns its length. */
template <size_t N>
int build(std::array<u8, N> &buf, u8 sub, const u8 *data, int data_len)
{
    buf[0] = 0xEB;
    buf[1] = OKL_INPRTL_ADDRESS;
    buf[kOrder] = em_inprtl_order_update;
    // The length counts sub and data. One data byte gives length 2 and a frame of 7 bytes, so buf
    // must have room for data_len + 6.
    buf[kComLen] = static_cast<u8>(data_len + 1);
    buf[kStatus] = sub;
    if (data_len > 0)
        memcpy(&buf[5], data, data_len);
    buf[5 + data_len] = OKL_INPRTL_CONST_CHECK;
    return data_len + 6;
}

/* Builds a request of at most kShortData data bytes and exchanges it; the reply goes to recv. */
constexpr int kShortData = 20;
template <size_t M>
int request(u8 sub, const u8 *data, int data_len, std::array<u8, M> &recv, u32 wait_ms)
{
    // Six bytes beyond the data hold the four head bytes, sub and the end byte; data_len must not
    // exceed kShortData.
    std::array<u8, kShortData + 6> req{};
    const int len = build(req, sub, data, data_len);
    return exchange(req.data(), len, recv.data(), M, wait_ms);
}

/* The id list replies of the buffer-size and speed requests. */
OKL_ERROR get_list(u8 sub, u8 *list, u16 buflen, u16 *getlen)
{
    if (!list || !getlen)
        return em_err_inparam;
    const u8 data = 0x00;
    // Zeroed so that the order test below reads a defined, non-matching byte when a reply is very
    // short.
    std::array<u8, 16> r{};
    const int n = request(sub, &data, 1, r, 500);
    if (n <= 0)
        return em_err_inprtl_timeout;
    if (r[kOrder] != em_inprtl_order_update || !frame_holds(r.data(), n, 3) || r[kStatus] != sub || r[5] != 0x00)
        return em_err_inprtl_com_nosup;
    // Sub and result byte are not ids: a length of 6 means four ids, starting at r[6].
    u16 count = static_cast<u16>(r[kComLen] - 2);
    // A list longer than the caller's buffer is cut, and *getlen then gives the number copied, not
    // the number the card sent.
    if (count > buflen)
        count = buflen;
    memcpy(list, &r[6], count);
    *getlen = count;
    return em_success;
}

OKL_ERROR set_list_id(u8 sub, u8 id)
{
    // A first data byte of 0x01 sets the id, where get_list sends 0x00 to the same sub to read the
    // list.
    const u8 data[] = {0x01, id};
    std::array<u8, 16> r{};
    const int n = request(sub, data, 2, r, 500);
    if (n <= 0)
        return em_err_inprtl_timeout;
    if (r[kOrder] != em_inprtl_order_update || !frame_holds(r.data(), n, 2) || r[kStatus] != sub ||
        r[5] != OKL_INPRTL_BACK_OK)
        return em_err_inprtl_com_nosup;
    return em_success;
}

template <size_t N>
u8 id_of(const long (&table)[N], long value, u8 fallback)
{
    // Only an exact match counts. The fallback is a valid id too, so the caller cannot tell it
    // from a hit: size 2048 gives id 0, just as 507 does.
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value)
            return static_cast<u8>(i);
    return fallback;
}

template <size_t N>
long value_of(const long (&table)[N], u8 id)
{
    // Checked against the table size, so speed ids run from 0 to 11 and 12 gives -1.
    return id < N ? table[id] : -1;
}

} // namespace

OKL_ERROR okl_inner_prtl_update_set_mode(u8 enter_boot_mode)
{
    const bool enter = enter_boot_mode == 1;
    const u8 mode = enter ? kModeEnter : kModeLeave;
    std::array<u8, 32> r{};
    const int n = request(kSubMode, &mode, 1, r, 3000);
    if (n <= 0)
        return no_reply(n);
    if (r[kOrder] != em_inprtl_order_update || r[kStatus] != kSubMode)
        return em_err_inprtl_format;
    // The answer to entering has one byte more than the answer to leaving, the boot state in r[6],
    // hence the different minimum length.
    if (!frame_holds(r.data(), n, enter ? 3 : 2) || r[5] != OKL_INPRTL_BACK_OK)
        return em_err_inprtl_com_nosup;
    if (!enter)
        return em_success;
    // An acknowledged enter order succeeds only with state 1; state 0 is reported as its own
    // error, so a caller can tell it from a refusal.
    if (r[6] == 1)
        return em_success;
    return r[6] == 0 ? em_err_inprtl_com_unboot : em_err_inprtl_com_nosup;
}

OKL_ERROR okl_inner_prtl_update_set_fileinfor(u32 upfile_size, u16 upfile_crc, u32 upfile_sAddr)
{
    // Size and address take four bytes each and the checksum two; nibble-split, these 10 bytes
    // fill exactly 20.
    u8 data[20];
    u8 *p = put_number(data, upfile_size, 4);
    p = put_number(p, upfile_crc, 2);
    put_number(p, upfile_sAddr, 4);
    static_assert(sizeof(data) <= kShortData, "file information fits a short request");
    std::array<u8, 32> r{};
    const int n = request(kSubFileInfo, data, sizeof(data), r, 3000);
    if (n <= 0)
        return no_reply(n);
    if (r[kOrder] != em_inprtl_order_update || r[kStatus] != kSubFileInfo)
        return em_err_inprtl_format;
    if (!frame_holds(r.data(), n, 2))
        return em_err_unknow;
    if (r[5] == OKL_INPRTL_BACK_OK)
        return em_success;
    // Only 0xF9 is reported as busy; other results give the general error.
    return r[5] == 0xF9 ? em_err_inprtl_com_busy : em_err_unknow;
}

OKL_ERROR okl_inner_prtl_update_reset(u32 chip_addr)
{
    std::array<u8, 16> req{};
    int len;
    // Address 0 sends a single zero byte and a frame of 7 bytes; any other address sends eight
    // nibbles and a frame of 14.
    if (chip_addr == 0) {
        const u8 data = 0x00;
        len = build(req, kSubReset, &data, 1);
    } else {
        u8 data[8];
        put_number(data, chip_addr, 4);
        len = build(req, kSubReset, data, sizeof(data));
    }
    okl_inner_prtl_cmd_debugprint(0, req.data(), static_cast<u16>(len));
    const int n = okl_inprtl_send_cmd(req.data(), static_cast<u16>(len));
    // No reply is read, so success says only that sending returned no error, not that the reset
    // took place.
    return n < 0 ? static_cast<OKL_ERROR>(n) : em_success;
}

OKL_ERROR okl_inner_prtl_update_get_info(u8 info_id, u8 *getbuf, u8 buflen, u16 *getlen)
{
    if (info_id > 2 || !getbuf || !getlen || buflen < 6)
        return em_err_inparam;
    std::array<u8, 64> r{};
    const int n = request(kSubInfo, &info_id, 1, r, 1000);
    return payload_reply(r.data(), n, em_inprtl_order_update, getbuf, buflen, getlen);
}

OKL_ERROR okl_inner_prtl_send_des_seg(u8 datalen, const u8 *fix_seg)
{
    // Head, sub and end byte take 6 of the 128 bytes, so at most 122 data bytes fit.
    if (!fix_seg || datalen == 0 || datalen > kDescriptorFrame - 6)
        return em_err_inparam;
    std::array<u8, kDescriptorFrame> req{};
    // The end byte follows the data directly and the zeros come after it: for 64 data bytes 0xA5
    // is at index 69 and indexes 70 to 127 are zero.
    build(req, kSubDescriptor, fix_seg, datalen);
    std::array<u8, 16> r{};
    const int n = exchange(req.data(), kDescriptorFrame, r.data(), r.size(), 3000);
    if (n <= 0)
        return em_err_inprtl_timeout;
    // The log line reads up to r[6], so it needs at least seven received bytes.
    if (n >= 7)
        syslog(LOG_DEBUG, "func=[%s]recvbuf %d, %d %d %d;", __func__, r[3], r[4], r[5], r[6]);
    if (r[kOrder] != em_inprtl_order_update || !frame_holds(r.data(), n, 3) || r[kComLen] != 3 ||
        r[kStatus] != kSubDescriptor || r[5] != OKL_INPRTL_BACK_OK)
        return em_err_inprtl_com_nosup;
    if (r[6] == 1)
        return em_success;
    return r[6] == 2 ? em_err_inprtl_com_noiap : em_err_inprtl_com_nosup;
}

OKL_ERROR okl_inner_prtl_query_subchip_state(bool_t *state)
{
    if (!state)
        return em_err_inparam;
    const u8 data = 0x00;
    std::array<u8, 16> r{};
    const int n = request(kSubChipState, &data, 1, r, 1000);
    if (n <= 0)
        return em_err_inprtl_timeout;
    // The card's byte is inverted for the caller: 0 sets *state to 1, and 1 sets it to 0. On any
    // failure *state keeps its old value.
    if (r[kOrder] != em_inprtl_order_update || !frame_holds(r.data(), n, 3) || r[kComLen] != 3 ||
        r[kStatus] != kSubChipState || r[5] != OKL_INPRTL_BACK_OK || r[6] > 1)
        return em_err_inprtl_com_nosup;
    *state = r[6] == 0 ? 1 : 0;
    return em_success;
}

OKL_ERROR okl_inner_prtl_update_get_buffer_size(u8 *get_size_list_buffer, u16 buflen, u16 *getlen)
{
    return get_list(kSubBufferSize, get_size_list_buffer, buflen, getlen);
}

OKL_ERROR okl_inner_prtl_update_get_uart_speed(u8 *get_speed_list_buffer, u16 buflen, u16 *getlen)
{
    return get_list(kSubUartSpeed, get_speed_list_buffer, buflen, getlen);
}

OKL_ERROR okl_inner_prtl_update_set_buffer_size(u8 set_size_id)
{
    return set_list_id(kSubBufferSize, set_size_id);
}

OKL_ERROR okl_inner_prtl_update_set_uart_speed(u8 set_speed_id)
{
    return set_list_id(kSubUartSpeed, set_speed_id);
}

u8 okl_inner_prtl_update_get_uart_buffer_size_id(long size)
{
    return id_of(kBufferSizes, size, 0);
}

long okl_inner_prtl_update_get_uart_buffer_size_value(u8 id)
{
    return value_of(kBufferSizes, id);
}

u8 okl_inner_prtl_update_get_uart_speed_id(long baud)
{
    return id_of(kUartSpeeds, baud, kDefaultSpeedId);
}

long okl_inner_prtl_update_get_uart_speed_value(u8 id)
{
    return value_of(kUartSpeeds, id);
}
