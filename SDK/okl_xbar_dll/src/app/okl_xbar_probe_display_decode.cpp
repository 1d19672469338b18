// Decoding of an output card's display reply (order 0x02): one byte per port in the old
// layout, port items in the TLV layout.
#include <syslog.h>

#include "okl_xbar_probe.h"
#include "okl_xbar_probe_tlv.h"

namespace {

// Ability bytes carry a set of the members 1, 2 and 4 in bits 0-2.
int ability_bits(u8 b) { return b & 0x07; }

}  // namespace

// One byte describes one port: 0x61 has bits 6 and 5 set and 1 in the low two bits, which gives
// HDMI, HDCP 1.4 and colorspace ability 1.
int okl_xbar_get_card_output_display_infor_oldprtl(u32 slot_id, OKL_XBAR_OBJ_OUTPUT_DISPLAY *list, const u8 *data,
                                                   u16 length, u16 obj_number)
{
    return okl_xbar::for_each_old_port(list, data, length, obj_number, [](OKL_XBAR_OBJ_OUTPUT_DISPLAY &d, u8 b) {
        d.display_status = (b & 0x40) ? em_matrix_output_display_hdmi : em_matrix_output_display_dvi;
        d.hdcp_version = (b & 0x20) ? em_matrix_HDCP_version_1_4 : em_matrix_HDCP_version_none;
        d.cs_ability = static_cast<EM_MATRIX_COLORSPACE_ABILITY>(b & 0x03);
        // The byte is not decoded for signal ability or color depth, so these two are fixed.
        d.ssignal_ability = em_matrix_ssignal_support_unknown;
        d.cd_ability = em_matrix_cd_support_24bit;
    });
}

int okl_xbar_check_outdisplay_information_newprtl_tag1(u32 slot_id, OKL_XBAR_OBJ_OUTPUT_DISPLAY *disp,
                                                       const u8 *data, u16 length)
{
    const int r = okl_xbar::port_item_check(disp, data, length);
    // A zero also ends the decode here, reported as success, and the fields below stay as they
    // are.
    if (r <= 0)
        return r;
    const u8 d0 = data[0];
    disp->hdcp_version = okl_xbar::port_item_hdcp(data, length, disp->hdcp_version);
    // An item may stop after any byte; a one-byte item leaves the color depth and colorspace
    // abilities unchanged.
    if (length >= 3)
        disp->cd_ability = static_cast<EM_MATRIX_COLORDEPTH_ABILITY>(ability_bits(data[2]));
    if (length >= 2)
        disp->cs_ability = static_cast<EM_MATRIX_COLORSPACE_ABILITY>(ability_bits(data[1]));
    disp->display_status = (d0 & 0x40) ? em_matrix_output_display_hdmi : em_matrix_output_display_dvi;
    // The first byte serves twice: 0x43 gives HDMI from bit 6 and signal ability 3 from the low
    // bits.
    disp->ssignal_ability = static_cast<EM_MATRIX_SINK_SIGNAL_ABILITY>(ability_bits(d0));
    return 0;
}

int okl_xbar_get_card_output_display_infor_newprtl(u32 slot_id, OKL_XBAR_OBJ_OUTPUT_DISPLAY *list, const u8 *data,
                                                   u16 length, u16 obj_number)
{
    if (list == nullptr || data == nullptr || obj_number < 1)
        return -2;
    okl_xbar::walk_port_items(data, length, [&](u8 tag, u8 port, const u8 *item, u16 len) {
        // The port number comes from the card, so this check keeps the index inside the caller's
        // list. With two records an item for port 2 is dropped.
        if (port >= obj_number)
            return;
        switch (tag) {
        case 1:
            okl_xbar_check_outdisplay_information_newprtl_tag1(slot_id, &list[port], item, len);
            break;
        // These tags are accepted without being decoded, which keeps them out of the debug log.
        case 2:
        case 3:
            break;
        default:
            // The walker has taken off the port byte, so 1 is added to log the item's full length.
            syslog(LOG_DEBUG, "func=[%s]slot[%d], Port[%d], tag[%d], len=%d;",
                   "okl_xbar_get_card_output_display_infor_newprtl", static_cast<int>(slot_id), port, tag, len + 1);
            break;
        }
    });
    return 0;
}
