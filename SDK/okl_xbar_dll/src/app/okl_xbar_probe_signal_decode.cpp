// Decoding of an input card's signal reply (order 0x12): one byte per port in the old
// layout, port items in the TLV layout.
#include <syslog.h>

#include "okl_xbar_probe.h"
#include "okl_xbar_probe_tlv.h"

namespace {

// SCDC value of a port that reports none.
constexpr u32 kScdcNone = 0x2000;
// SCDC values wider than this are not a register value the library can keep.
constexpr u16 kScdcMaxBytes = 4;

// The old layout's two colour-space bits count YUV422 before YUV444.
EM_MATRIX_COLORSPACE_STATUS old_colour_space(u8 bits)
{
    // 0x81 has code 1 and gives YUV422; code 3 falls through to unknown.
    switch (bits & 0x03) {
    case 0:
        return em_matrix_signal_cs_RGB444;
    case 1:
        return em_matrix_signal_cs_YUV422;
    case 2:
        return em_matrix_signal_cs_YUV444;
    default:
        return em_matrix_signal_cs_unknown;
    }
}

// A "valid" byte (bit 7) with a code 0..3 in bits 2-0; anything else is unknown.
int valid_code(u8 b) { return (b & 0x07) <= 3 ? (b & 0x07) : -1; }

}  // namespace

int okl_xbar_get_card_input_signal_infor_oldprtl(u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *list, const u8 *data,
                                                 u16 length, u16 obj_number)
{
    return okl_xbar::for_each_old_port(list, data, length, obj_number, [](OKL_XBAR_OBJ_INPUT_SIGNAL &s, u8 b) {
        s.signal_status = (b & 0x20) ? em_matrix_input_signal_hdmi : em_matrix_input_signal_dvi;
        s.hdcp_version = (b & 0x10) ? em_matrix_HDCP_version_1_4 : em_matrix_HDCP_version_none;
        s.cs_status = old_colour_space(b);
        s.tmds_rates = em_matrix_signal_TMDS_rates_unknown;
        s.cd_status = em_matrix_signal_cd_unknown;
        s.scdc_value = kScdcNone;
    });
}

// Takes the port's main signal item; an error or a port that does not report returns early and
// leaves the object as it was. The bytes {0xEA, 0x81, 0x82, 0x22} mean HDMI, TMDS code 2,
// colour-space code 1, depth code 2 and HDCP 2.0.
int okl_xbar_check_insignal_information_newprtl_tag1(u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *sig, const u8 *data,
                                                     u16 length)
{
    const int r = okl_xbar::port_item_check(sig, data, length);
    if (r <= 0)
        return r;
    const u8 d0 = data[0];
    // The stored version is passed in as the fallback for items shorter than four bytes, so it
    // must not be cleared beforehand.
    sig->hdcp_version = okl_xbar::port_item_hdcp(data, length, sig->hdcp_version);
    // Depth and colour space keep their old value when the byte is not sent or its bit 7 is clear;
    // a marked byte with a code of 4 to 7 stores -1.
    if (length >= 3 && (data[2] & 0x80))
        sig->cd_status = static_cast<EM_MATRIX_COLORDEPTH_STATUS>(valid_code(data[2]));
    if (length >= 2 && (data[1] & 0x80))
        sig->cs_status = static_cast<EM_MATRIX_COLORSPACE_STATUS>(valid_code(data[1]));
    sig->signal_status = (d0 & 0x40) ? em_matrix_input_signal_hdmi : em_matrix_input_signal_dvi;
    // Bit 3 marks the rate code in bits 2-0 as valid. Unlike depth and colour space, an unmarked
    // rate is overwritten with unknown.
    sig->tmds_rates = (d0 & 0x08) ? static_cast<EM_MATRIX_TMDS_RATES>(valid_code(d0)) : em_matrix_signal_TMDS_rates_unknown;
    return 0;
}

// Stores the SCDC value, read with the high byte first: {0x12, 0x34} becomes 0x1234. An empty item
// on a port with a signal stores 0, not the none value.
int okl_xbar_check_insignal_information_newprtl_tag2(u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *sig, const u8 *data,
                                                     u16 length)
{
    if (sig == nullptr || (length > 0 && data == nullptr))
        return -2;
    if (length > kScdcMaxBytes) {
        syslog(LOG_ERR, "func=[%s]slot[%d] tag2, data length is Error! tag_data_len = %d;\n", __func__,
               static_cast<int>(slot_id), length);
        return -9;
    }
    // The value only means something for a port whose signal item came first.
    if (sig->signal_status <= em_matrix_input_signal_none) {
        sig->scdc_value = kScdcNone;
        return 0;
    }
    u32 v = 0;
    for (u16 i = 0; i < length; ++i)
        v = v << 8 | data[i];
    sig->scdc_value = v;
    return 0;
}

int okl_xbar_check_insignal_information_newprtl_tag4(u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *sig, const u8 *data,
                                                     u16 length)
{
    if (sig == nullptr || (length > 0 && data == nullptr))
        return -2;
    if (length != 4) {
        syslog(LOG_ERR, "func=[%s]slot[%d] tag4, data length is Error! tag_data_len = %d;\n", __func__,
               static_cast<int>(slot_id), length);
        return -9;
    }
    // Both sizes come as two 7-bit halves, high half first: {0x0F, 0x00, 0x08, 0x38} is 15 * 128 +
    // 0 = 1920 by 8 * 128 + 56 = 1080. The largest result, 16383, fits in s16.
    sig->signal_resolution.active_hor = static_cast<s16>((data[0] & 0x7F) * 128 + (data[1] & 0x7F));
    sig->signal_resolution.active_ver = static_cast<s16>((data[2] & 0x7F) * 128 + (data[3] & 0x7F));
    return 0;
}

int okl_xbar_get_card_input_signal_infor_newprtl(u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *list, const u8 *data,
                                                 u16 length, u16 obj_number)
{
    if (list == nullptr || data == nullptr || obj_number < 1)
        return -2;
    // Items are applied in the order received, which matters because tag 2 looks at the signal
    // status tag 1 stored. The results of the tag functions are dropped, so one bad item does not
    // keep the following ones from being taken.
    okl_xbar::walk_port_items(data, length, [&](u8 tag, u8 port, const u8 *item, u16 len) {
        if (port >= obj_number)
            return;
        OKL_XBAR_OBJ_INPUT_SIGNAL *s = &list[port];
        switch (tag) {
        case 1:
            okl_xbar_check_insignal_information_newprtl_tag1(slot_id, s, item, len);
            break;
        case 2:
            okl_xbar_check_insignal_information_newprtl_tag2(slot_id, s, item, len);
            break;
        case 4:
            okl_xbar_check_insignal_information_newprtl_tag4(slot_id, s, item, len);
            break;
        default:
            // The name is written out because __func__ inside a lambda names its call operator.
            // One is added to len to count the port byte again that the walk took off.
            syslog(LOG_DEBUG, "func=[%s]slot[%d], Port[%d], Not Support tag[%d], len=%d;",
                   "okl_xbar_get_card_input_signal_infor_newprtl", static_cast<int>(slot_id), port, tag, len + 1);
            break;
        }
    });
    return 0;
}
