// Walking the tag-length-value items of a card reply, and the codes they share. Items start after the reply's
// format byte; each is {tag, len, data[len]}. The walk never reads past the received
// bytes: an item whose header or data would run past the end ends it.
#ifndef OKL_XBAR_PROBE_TLV_H
#define OKL_XBAR_PROBE_TLV_H

#include <cstddef>

#include "okl_types.h"
#include "okl_xbar_enums.h"

namespace okl_xbar {

// HDCP version code of signal and display items.
inline EM_MATRIX_HDCP_VERSION hdcp_from_code(u8 code)
{
    return code == 0x14 ? em_matrix_HDCP_version_1_4
           : code == 0x22 ? em_matrix_HDCP_version_2_0
                          : em_matrix_HDCP_version_none;
}

// Old-layout signal and display replies: one byte per port, bit 7 set for a port that
// reports. Calls fn(list[i], byte) for each such port; -2 without list or data, for fewer
// than two ports or a length other than the port count, else 0.
template <typename Obj, typename Fn>
int for_each_old_port(Obj *list, const u8 *data, u16 length, u16 obj_number, Fn fn)
{
    if (list == nullptr || data == nullptr || obj_number < 2 || length != obj_number)
        return -2;
    for (u16 i = 0; i < obj_number; ++i)
        if (data[i] & 0x80)
            fn(list[i], data[i]);
    return 0;
}

// The first item (tag 1) of a signal or display port: 1 to 4 bytes, byte 0's bit 7 set
// when the port reports. -2 without the port's object or the data, -9 for another
// length, 0 when the port does not report, 1 to take the item.
inline int port_item_check(const void *obj, const u8 *data, u16 length)
{
    if (obj == nullptr || (length > 0 && data == nullptr))
        return -2;
    if (length < 1 || length > 4)
        return -9;
    return (data[0] & 0x80) ? 1 : 0;
}

// HDCP of such an item: byte 0's bit 5 says whether it is on, byte 3 (when sent) which
// version, at least 1.4; without byte 3 the version known before stays.
inline EM_MATRIX_HDCP_VERSION port_item_hdcp(const u8 *data, u16 length, EM_MATRIX_HDCP_VERSION known)
{
    if (!(data[0] & 0x20))
        return em_matrix_HDCP_version_none;
    const EM_MATRIX_HDCP_VERSION v = length >= 4 ? hdcp_from_code(data[3]) : known;
    return v < em_matrix_HDCP_version_1_4 ? em_matrix_HDCP_version_1_4 : v;
}

// Calls fn(tag, data, len) for every whole item of payload[1..length-1]; fn returns
// false to stop the walk.
template <typename Fn>
void walk_tlv_items(const u8 *payload, size_t length, Fn fn)
{
    size_t at = 1;
    while (at + 2 <= length) {
        const u8 tag = payload[at];
        const size_t len = payload[at + 1];
        if (len > length - at - 2)
            return;
        if (!fn(tag, payload + at + 2, len))
            return;
        at += 2 + len;
    }
}

// Port items of signal and display replies: {tag, len, port, data[len-1]}. An item
// without its port byte ends the walk, like one that runs past the end.
template <typename Fn>
void walk_port_items(const u8 *payload, size_t length, Fn fn)
{
    walk_tlv_items(payload, length, [&](u8 tag, const u8 *data, size_t len) {
        if (len == 0)
            return false;
        fn(tag, data[0], data + 1, static_cast<u16>(len - 1));
        return true;
    });
}

}  // namespace okl_xbar

#endif
