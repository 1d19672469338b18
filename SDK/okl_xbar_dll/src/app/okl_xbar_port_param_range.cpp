// Relevance, minimum and maximum of a parameter at a port, from the card's attribute reply.
#include <syslog.h>

#include "okl_xbar_port_param_intra.h"

using namespace okl_xbar::portparam;

namespace {

// Attribute reply bytes: 0 ability and type, 1 relevance, 2-3 minimum, 4-5 maximum.
constexpr u16 kRelevanceByte = 1;
constexpr u16 kMinBytes = 4;
constexpr u16 kMaxBytes = 6;

// Asks the attribute; the link status (0, -5, -1). With the card's refusal or a reply
// shorter than need (both logged) *len is 0.
int attribute_bytes(OBJ_OKL_XBAR_HANDLE *h, u32 port, int slot, EM_MATRIX_PARA_LIST id, u8 *buf, u16 *len, u16 need,
                    const char *func)
{
    int card = 0;
    const int link = ask_attribute(h, port, static_cast<u32>(slot), static_cast<u8>(id), buf, kReplyRoom, len,
                                   &card, func);
    if (link != 0)
        return link;
    if (card != 0) {
        syslog(LOG_ERR, "func=[%s]Get Port_%d parameter attribute, result=%d; \n", func, static_cast<int>(port), card);
        *len = 0;
    } else if (*len < need) {
        syslog(LOG_ERR, "func=[%s]Get Port_%d parameter attribute, value too short, getlen=%d; \n", func,
               static_cast<int>(port), *len);
        *len = 0;
    }
    return 0;
}

// Minimum (first pair) or maximum (second pair): 7-bit pairs, as the attribute reader
// decodes them.
int range_value(OBJ_OKL_XBAR_HANDLE *h, u32 port, EM_MATRIX_PARA_LIST id, u16 need, const char *func)
{
    if (h == nullptr)
        return -5;
    const int slot = slot_of(h, port);
    if (slot < 0 || !id_ok(id))
        return -2;
    u8 a[kReplyRoom];
    u16 n = 0;
    const int link = attribute_bytes(h, port, slot, id, a, &n, need, func);
    if (link != 0)
        return link;
    if (n == 0)
        return 0;
    return pair7(a[need - 2], a[need - 1]);
}

}  // namespace

int okl_xbar_get_port_parameter_relevance(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST param_sid)
{
    if (handle == nullptr)
        return -1;
    const int slot = slot_of(handle, port_id);
    if (slot < 0 || !id_ok(param_sid))
        return -1;
    switch (param_sid) {
    case em_volume:
    case em_audio_balance:
    case em_audio_bass:
    case em_audio_treble:
    case em_audio_mute:
    case em_audio_mix_mode:
        return em_no_relevance;
    case em_recall_setup:
        return em_relevance;
    default:
        break;
    }
    u8 a[kReplyRoom];
    u16 n = 0;
    const int link = attribute_bytes(handle, port_id, slot, param_sid, a, &n, kRelevanceByte + 1, __func__);
    if (link != 0)
        return link;
    const int bits = n == 0 ? 0 : a[kRelevanceByte] & 3;
    if (bits != 0)
        return bits;
    return param_sid == em_card_port_reset ? em_relevance : em_no_relevance;
}

int okl_xbar_get_port_parameter_minimum(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST param_sid)
{
    return range_value(handle, port_id, param_sid, kMinBytes, __func__);
}

int okl_xbar_get_port_parameter_maximum(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, EM_MATRIX_PARA_LIST param_sid)
{
    return range_value(handle, port_id, param_sid, kMaxBytes, __func__);
}
