/* Orders every card and board answers: board attributes (0x00) and the parameter service
 * (0x80), plus the reply status table. All requests are fixed frames ending in 0xA5. */
#include <syslog.h>

#include <array>
#include <cstring>

#include "okl_prtl_frame.h"
#include "okl_prtl_public.h"

using namespace oklprtl;

namespace {

// Builds request frames for board attributes and the parameter service, sends them and checks what
// comes back. The read requests of the parameter service share para_get, which runs the exchange
// and lets take_para_data match the echo and copy the data behind it. Setting and stepping a value
// use para_exchange directly, because their replies carry a status instead of data. An exchange
// that yields no bytes is reported as a timeout in the parameter functions, whatever code the
// transport gave.
constexpr u32 kBoardAttrWaitMs = 500;
constexpr u32 kParaWaitMs = 3000;
constexpr u16 kBoardAttrRecv = 128;
constexpr u16 kParaRecv = 64;
// Exactly the longest set reply handled here: a 3-byte echo and a status inside the 5 frame bytes.
constexpr u16 kParaSetRecv = 9;
constexpr u8 kFirstGen2Para = 151;

/* One parameter-service exchange: a fixed frame and its reply into recv. */
template <size_t N>
int para_exchange(const u8 *frame, u16 len, std::array<u8, N> &recv)
{
    return exchange(frame, len, recv.data(), N, kParaWaitMs);
}

/* Checks a get-style reply: order 0x80, payload longer than the echo, echo bytes equal to
 * the request's, data no longer than the caller's buffer. Copies the data and returns its
 * length, or a negative code. */
int take_para_data(const u8 *r, int n, const u8 *echo, int echo_len, u8 *buf, u16 buffer_len)
{
    // The length byte must agree with the bytes received, which keeps the later compare and copy
    // inside the reply.
    if (r[kOrder] != em_inprtl_order_parameter || r[kComLen] + kFrameOverhead != n)
        return em_err_inprtl_format;
    // A reply with nothing behind the echo is taken as the card not supporting the request.
    if (r[kComLen] <= echo_len)
        return em_err_inprtl_com_nosup;
    // A payload of 5 with a 3-byte echo leaves 2 data bytes.
    const int data_len = r[kComLen] - echo_len;
    if (data_len > buffer_len)
        return em_err_inparam;
    // The echo ties the reply to this request, so a late answer for another port or parameter is
    // not handed out as this one's value.
    if (memcmp(r + kStatus, echo, echo_len) != 0)
        return em_err_inprtl_format;
    memcpy(buf, r + kStatus + echo_len, data_len);
    return data_len;
}

/* A get-style request whose reply echoes its first echo_len payload bytes ahead of the
 * data: the data into buf, their length into getlen. logged_as, when given, names the
 * public function in the no-reply log line. */
template <size_t N>
OKL_ERROR para_get(const u8 (&req)[N], int echo_len, u8 *buf, u16 buffer_len, u16 *getlen,
                   const char *logged_as = nullptr)
{
    std::array<u8, kParaRecv> r{};
    const int n = para_exchange(req, N, r);
    if (n <= 0) {
        if (logged_as)
            syslog(LOG_DEBUG, "func=[%s]RECV CMD = 0; (res=%d)", logged_as, n);
        return em_err_inprtl_timeout;
    }
    const int got = take_para_data(r.data(), n, req + kStatus, echo_len, buf, buffer_len);
    if (got < 0)
        return static_cast<OKL_ERROR>(got);
    *getlen = static_cast<u16>(got);
    return em_success;
}

} // namespace

OKL_ERROR okl_inner_prtl_check_backflag(u8 backflag)
{
    // Status codes without a case, 0xF3 and 0xF6 among them, count as a malformed reply.
    switch (backflag) {
    case 0xFA:
        return em_success;
    case 0xF1:
        return em_err_inprtl_com_nosup;
    case 0xF2:
        return em_err_inprtl_com_senddata;
    case 0xF4:
        return em_err_inprtl_com_bufout;
    case 0xF5:
        return em_err_inprtl_com_crc;
    case 0xF7:
        return em_err_inprtl_com_length;
    case 0xF8:
        return em_err_inprtl_com_sendtimeout;
    default:
        return em_err_inprtl_format;
    }
}

void okl_inner_prtl_cmd_debugprint(u8 b_excmd, const u8 *data_buffer, u16 data_len)
{
}

void okl_inner_prtl_cmd_dbgp_edid(u8 b_excmd, const u8 *data_buffer, u16 data_len)
{
}

OKL_ERROR okl_inner_prtl_get_boardattr(u8 *getbuf, u16 buflen, u16 *getlen)
{
    if (!getbuf || !getlen || buflen < 6)
        return em_err_inparam;
    static const u8 kReq[] = {0xEB, OKL_INPRTL_ADDRESS, em_inprtl_order_boardattr, 0x01, 0x01,
                              OKL_INPRTL_CONST_CHECK};
    std::array<u8, kBoardAttrRecv> r{};
    const int n = okl_inprtl_cmd_process(kReq, sizeof(kReq), r.data(), kBoardAttrRecv, kBoardAttrWaitMs);
    return payload_reply(r.data(), n, em_inprtl_order_boardattr, getbuf, buflen, getlen);
}

OKL_ERROR okl_inner_prtl_get_parameter_value(u8 port, u8 parameter, u8 *buf, u16 buffer_len, u16 *getlen)
{
    if (!buf || buffer_len == 0 || !getlen)
        return em_err_inparam;
    // The payload length of 3 covers the sub-order, port and parameter, the same three bytes the
    // reply must echo.
    const u8 req[] = {0xEB, OKL_INPRTL_ADDRESS, em_inprtl_order_parameter, 0x03, em_inprtl_para_get,
                      port, parameter, OKL_INPRTL_CONST_CHECK};
    // The name is passed in because __func__ inside the template would log para_get instead of
    // this function.
    return para_get(req, 3, buf, buffer_len, getlen, __func__);
}

OKL_ERROR okl_inner_prtl_set_parameter_value(u8 port, u8 parameter, const u8 *buf, u16 buffer_len)
{
    /* The value must fit the 64-byte request frame. */
    if (!buf || buffer_len == 0 || buffer_len > OKL_INPRTL_PARA_SET_MAX)
        return em_err_inparam;
    std::array<u8, 64> req{};
    req[0] = 0xEB;
    req[1] = OKL_INPRTL_ADDRESS;
    req[kOrder] = em_inprtl_order_parameter;
    // The length counts sub-order, port and parameter besides the value. A 2-byte value gives 5,
    // puts the closing constant at index 9 and makes a frame of 10 bytes.
    req[kComLen] = static_cast<u8>(buffer_len + 3);
    req[kStatus] = em_inprtl_para_set;
    req[5] = port;
    req[6] = parameter;
    memcpy(&req[7], buf, buffer_len);
    req[7 + buffer_len] = OKL_INPRTL_CONST_CHECK;
    std::array<u8, kParaSetRecv> r{};
    const int n = para_exchange(req.data(), static_cast<u16>(buffer_len + 8), r);
    if (n <= 0) {
        syslog(LOG_DEBUG, "func=[%s]RECV CMD = 0; (res=%d)", __func__, n);
        return em_err_inprtl_timeout;
    }
    const OKL_ERROR e = check_reply(r.data(), n, em_inprtl_order_parameter);
    if (e != em_success)
        return e;
    // The short form has its status right after the length byte and no echo, so the parameter
    // cannot be verified here.
    if (r[kStatus] == OKL_INPRTL_BACK_OK)
        return em_success;
    /* Some cards answer with the echo first and the status at byte 7. */
    if (n >= 9 && r[7] == OKL_INPRTL_BACK_OK)
        return r[6] == parameter ? em_success : em_err_inprtl_format;
    // Other status codes are not told apart here; they all become "not supported".
    return em_err_inprtl_com_nosup;
}

OKL_ERROR okl_inner_prtl_get_parameter_greater_than150_detail_info(u8 port, u8 parameter, u8 *buf,
                                                                    u16 buffer_len)
{
    if (!buf || buffer_len == 0 || parameter < kFirstGen2Para)
        return em_err_inparam;
    const u8 req[] = {0xEB, OKL_INPRTL_ADDRESS, em_inprtl_order_parameter, 0x03, em_inprtl_para_detail,
                      port, parameter, OKL_INPRTL_CONST_CHECK};
    // The received length is discarded, so the caller must know from the parameter how many bytes
    // of buf are filled.
    u16 unused_len;
    return para_get(req, 3, buf, buffer_len, &unused_len);
}

OKL_ERROR okl_inner_prtl_set_parameter_value_plus_or_reduce_1(u8 port, u8 parameter, u8 plus_or_reduce)
{
    const u8 req[] = {0xEB, OKL_INPRTL_ADDRESS, em_inprtl_order_parameter, 0x04, em_inprtl_para_step,
                      port, parameter, plus_or_reduce, OKL_INPRTL_CONST_CHECK};
    std::array<u8, kParaSetRecv> r{};
    const int n = para_exchange(req, sizeof(req), r);
    if (n <= 0)
        return em_err_inprtl_timeout;
    // Here just the echo-first form is accepted: parameter in byte 6 and status in byte 7, a
    // payload of 4 bytes.
    const OKL_ERROR e = check_reply(r.data(), n, em_inprtl_order_parameter, 4);
    if (e != em_success)
        return e;
    if (r[7] != OKL_INPRTL_BACK_OK)
        return em_err_inprtl_com_nosup;
    return r[6] == parameter ? em_success : em_err_inprtl_format;
}

OKL_ERROR okl_inner_prtl_get_parameter_list(u8 port, u8 *buf, u16 buffer_len, u16 *getlen)
{
    if (!buf || buffer_len == 0 || !getlen)
        return em_err_inparam;
    const u8 req[] = {0xEB, OKL_INPRTL_ADDRESS, em_inprtl_order_parameter, 0x02, em_inprtl_para_list,
                      port, OKL_INPRTL_CONST_CHECK};
    // A list request names no parameter, so the echo is two bytes, sub-order and port, and the
    // data starts one byte earlier than in the other reads.
    return para_get(req, 2, buf, buffer_len, getlen);
}

OKL_ERROR okl_inner_prtl_get_parameter_attribute(u8 port, u8 parameter, u8 *buf, u16 buffer_len, u16 *getlen)
{
    if (!buf || buffer_len == 0 || !getlen)
        return em_err_inparam;
    const u8 req[] = {0xEB, OKL_INPRTL_ADDRESS, em_inprtl_order_parameter, 0x03, em_inprtl_para_attribute,
                      port, parameter, OKL_INPRTL_CONST_CHECK};
    // The attribute bytes are returned raw; nothing here decodes them into an attribute record.
    return para_get(req, 3, buf, buffer_len, getlen);
}
