// Reading a parameter value of a port from its card.
#include <syslog.h>

#include "okl_prtl_parse_para.h"
#include "okl_prtl_public.h"
#include "okl_xbar_card_txn.h"
#include "okl_xbar_port_param_intra.h"

using namespace okl_xbar::portparam;

// The call works in two stages. The card exchange fills a raw byte reply, and the formatter then
// decodes those bytes into get_value for this id.
int okl_xbar_get_port_parameter_value(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST param_id,
                                      u32 *get_value, u16 get_value_buflen, u16 *get_value_len)
{
    if (handle == nullptr || get_value == nullptr || get_value_len == nullptr || get_value_buflen == 0 ||
        !id_ok(param_id))
        return -2;
    const int slot = slot_of(handle, port_id);
    if (slot < 0)
        return -2;
    const u8 id = static_cast<u8>(param_id);
    u8 reply[kReplyRoom];
    u16 n = 0;
    int rc;
    {
        // The inner block ends the exchange before the error is logged and the reply decoded, so
        // neither step holds it up. A non-zero status means the card was not asked.
        okl_xbar::cardtxn::CardExchange x(handle, static_cast<u32>(slot), __func__, okl_xbar::cardtxn::kCloseRoutes);
        if (x.status() != 0)
            return x.status();
        rc = okl_inner_prtl_get_parameter_value(port_byte(handle, port_id), id, reply, sizeof(reply), &n);
    }
    // Only a negative result counts as failure here and goes back unchanged; zero and positive
    // results go on to the decoder.
    if (rc < 0) {
        syslog(LOG_ERR, "func=[%s]Get Port[%d]_SFUN[%d] = %d; \n", __func__, static_cast<int>(port_id),
               static_cast<int>(param_id), rc);
        return rc;
    }
    // The reply buffer holds 64 bytes, so a length within it fits the u8 the formatter takes.
    return okl_inner_prtl_sfun_format_get_parameter(id, reply, static_cast<u8>(n), get_value, get_value_buflen,
                                                    get_value_len);
}
