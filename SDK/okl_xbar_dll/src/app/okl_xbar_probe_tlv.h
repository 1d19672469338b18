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
