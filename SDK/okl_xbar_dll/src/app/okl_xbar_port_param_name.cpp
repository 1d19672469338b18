// Names of the parameters: the built-in table below 151, the card's detail reply above.
#include <syslog.h>

#include <algorithm>
#include <cstring>

#include "okl_prtl_parse_para.h"
#include "okl_prtl_public.h"
#include "okl_xbar_card_txn.h"
#include "okl_xbar_port_param_intra.h"

using namespace okl_xbar::portparam;

namespace {

// The detail reply: four summary bytes, then the name.
constexpr size_t kNameOffset = 4;

// Rows with id 0 are skipped, so they never count as a match, not even for id 0.
bool table_has(u8 id)
{
    for (const OKL_STRUCT_SUBFUN_INFO &row : m_okl_pobj_subfun_info_tag)
        if (row.subfun_id != 0 && row.subfun_id == id)
            return true;
    return false;
}

// Cuts to the destination and always terminates: 40 characters into 32 bytes copy 31 and put the
// zero at index 31. dst_size must be at least 1, because dst_size - 1 would wrap at 0; both
// callers make sure of that.
int copy_name(const char *src, size_t len, char *dst, size_t dst_size)
{
    const size_t n = std::min(len, dst_size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace

namespace okl_xbar::portparam {

int card_name(const u8 *reply, size_t room, char *dst, size_t dst_size)
{
    if (dst_size == 0)
        return 0;
    // A reply with no room beyond the four summary bytes has no name. The test also keeps the
    // subtraction below from wrapping.
    if (room <= kNameOffset) {
        dst[0] = '\0';
        return 0;
    }
    const char *text = reinterpret_cast<const char *>(reply + kNameOffset);
    // The text may fill the reply without a zero byte, so the search is bounded: a 64-byte reply
    // gives at most 60 characters.
    const size_t len = strnlen(text, room - kNameOffset);
    return copy_name(text, len, dst, dst_size);
}

}  // namespace okl_xbar::portparam

// Returns the length of the name copied, or a negative code: -2 for bad arguments, -8 when the
// table has no name, -10 when the card gives none, or the status of a failed exchange.
int okl_xbar_get_port_parameter_name(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST param_sid,
                                     char *get_name_buffer, u32 name_buffer_len)
{
    if (handle == nullptr || get_name_buffer == nullptr || name_buffer_len < OKL_XBAR_PARA_NAME_LEN ||
        !id_ok(param_sid))
        return -2;
    const int slot = slot_of(handle, port_id);
    if (slot < 0)
        return -2;
    const u8 id = static_cast<u8>(param_sid);
    // Ids up to 150 are answered without any card exchange, though the port must still map to a
    // slot.
    if (param_sid < kFirstCardNamedId) {
        char name[OKL_XBAR_PARA_NAME_LEN] = {0};
        const int res = okl_inner_prtl_sfun_get_subfun_name(id, name, sizeof(name));
        // Both conditions must hold: the id has a row in the table and the lookup succeeded. The
        // lookup runs first so that its result can be logged in either case.
        if (!table_has(id) || res < 0) {
            syslog(LOG_ERR, "func=[%s]DLL don't get sid_%d name; no record. (res=%d)\n", __func__,
                   static_cast<int>(param_sid), res);
            return -8;
        }
        return copy_name(name, strnlen(name, sizeof(name)), get_name_buffer, name_buffer_len);
    }
    // The detail request hands back no length, so the zero fill is what ends a name that the card
    // sends without a terminator.
    u8 reply[kReplyRoom] = {0};
    int rc;
    {
        okl_xbar::cardtxn::CardExchange x(handle, static_cast<u32>(slot), __func__, okl_xbar::cardtxn::kFlushUart);
        if (x.status() != 0)
            return x.status();
        rc = okl_inner_prtl_get_parameter_greater_than150_detail_info(port_byte(handle, port_id), id, reply,
                                                                      sizeof(reply));
    }
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]Port_%d don't support 80_02 CMD for sid_%d.(res=%d)\n", __func__,
               static_cast<int>(port_id), static_cast<int>(param_sid), rc);
        return -10;
    }
    return card_name(reply, sizeof(reply), get_name_buffer, name_buffer_len);
}
