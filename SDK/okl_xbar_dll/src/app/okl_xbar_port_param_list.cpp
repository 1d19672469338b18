// The parameter ids a port's card offers: its list, or for cards of the old attribute
// layout the ids in their board attributes.
#include <syslog.h>

#include "okl_prtl_public.h"
#include "okl_xbar_card_txn.h"
#include "okl_xbar_port_param_intra.h"

using namespace okl_xbar::portparam;

namespace {

// Board attributes of the old layout: byte 0 is 1, the parameter ids start at byte 5.
constexpr u8 kOldLayout = 1;
constexpr u16 kOldIdsAt = 5;
// Board attributes are read into this many bytes (a 128-byte reply frame).
constexpr u16 kAttrRoom = 128;

}  // namespace

int okl_xbar_get_port_parameter_list(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST *listbuf,
                                     u8 buflen, u16 *para_list_len)
{
    if (handle == nullptr || listbuf == nullptr || buflen == 0 || para_list_len == nullptr)
        return -2;
    const int slot = slot_of(handle, port_id);
    if (slot < 0)
        return -2;
    u8 list[kReplyRoom];
    u16 n = 0;
    u8 attr[kAttrRoom];
    u16 attr_len = 0;
    int rc;
    int attr_rc = 0;
    {
        okl_xbar::cardtxn::CardExchange x(handle, static_cast<u32>(slot), __func__);
        if (x.status() != 0)
            return x.status();
        rc = okl_inner_prtl_get_parameter_list(port_byte(handle, port_id), list, sizeof(list), &n);
        if (rc != 0)
            attr_rc = okl_inner_prtl_get_boardattr(attr, sizeof(attr), &attr_len);
    }
    const u8 *ids = list;
    if (rc != 0) {
        if (attr_rc != 0) {
            syslog(LOG_ERR, "func=[%s]Don't get subfun list! CMD_0x00, return code_%d; \n", __func__, attr_rc);
            return attr_rc;
        }
        if (attr_len < 1 || attr[0] != kOldLayout) {
            syslog(LOG_ERR, "func=[%s]This is new card, but don't support 80_06; \n", __func__);
            return -2;
        }
        if (attr_len <= kOldIdsAt) {
            *para_list_len = 0;
            return 0;
        }
        ids = attr + kOldIdsAt;
        n = static_cast<u16>(attr_len - kOldIdsAt);
    }
    if (n > buflen) {
        syslog(LOG_ERR, "func=[%s]tmp buffer is too small; \n", __func__);
        return -2;
    }
    for (u16 i = 0; i < n; ++i)
        listbuf[i] = static_cast<EM_MATRIX_PARA_LIST>(ids[i]);
    *para_list_len = n;
    return 0;
}
