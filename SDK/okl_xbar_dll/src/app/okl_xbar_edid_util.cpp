// EDID bytes: block checksums, the default for a card type, the monitor-name field and the
// single-block adjustment of input EDIDs.
#include <algorithm>
#include <cstring>

#include "okl_xbar_card_info.h"
#include "okl_xbar_edid_intra.h"

namespace okl_xbar::edid {

namespace {
// Picks a built-in EDID by card type and edits EDID bytes in place. Whoever changes a byte of a
// block must recompute that block's checksum afterwards, as the name patch and the extension-count
// step both do for block 0.
constexpr u8 kLineFeed = 0x0A;
constexpr u8 kBlank = 0x20;
}  // namespace

const u8 *default_for_type(int card_type)
{
    switch (card_type) {
    case em_matrix_btype_DVI_NoHDCP:
    case em_matrix_btype_VGA:
    case em_matrix_btype_VGA_SAUDIO:
    case em_matrix_btype_VGA_DAUDIO:
    case em_matrix_btype_SDI_AngAUDIO:
    case em_matrix_btype_SDI_DigAUDIO:
        return NLV_EDID_DEF_DVI;
    case em_matrix_btype_DP:
        return NLV_EDID_DEF_DP;
    default:
        return NLV_EDID_DEF_HDMI;
    }
}

// Follows the choice of default by comparing table pointers, so adding a type to the DVI list
// above also makes its inputs single-block.
bool single_block_type(int card_type) { return default_for_type(card_type) == NLV_EDID_DEF_DVI; }

bool file_type(int card_type)
{
    return card_type == em_matrix_btype_AUDIO_ANALOG || card_type == em_matrix_btype_SDI_AngAUDIO ||
           card_type == em_matrix_btype_SDI_DigAUDIO;
}

void patch_monitor_name(u8 *edid, const std::string &text)
{
    // At most 12, so the line feed lands at offset 107 at the latest, the last of the 13 text
    // bytes.
    const size_t n = std::min(text.size(), kNameMax);
    std::memset(edid + kNameText, kBlank, kNameTextLen);
    std::memcpy(edid + kNameText, text.data(), n);
    edid[kNameText + n] = kLineFeed;
    okl_xbar_edid_CountEDIDCRC(edid, 0);
}

std::string card_monitor_name(const std::string &device_name, const std::string &card_name)
{
    // Cutting the device name first keeps the subtraction below from wrapping: a 10-byte device
    // name leaves 2 bytes for the card name, one of 12 or more leaves none.
    const std::string dev = device_name.substr(0, kNameMax);
    return dev + card_name.substr(0, kNameMax - dev.size());
}

}  // namespace okl_xbar::edid

int okl_xbar_edid_CountEDIDCRC(u8 *edid, int block)
{
    if (edid == nullptr || (block != 0 && block != 1))
        return -1;
    u8 *b = edid + block * OKL_XBAR_EDID_BLOCK_LEN;
    u8 sum = 0;
    for (int i = 0; i < OKL_XBAR_EDID_BLOCK_LEN - 1; ++i)
        sum = static_cast<u8>(sum + b[i]);
    // Makes the 128 bytes add up to 0 modulo 256: a sum of 0x30 gives 0xD0, and a sum of 0 gives
    // 0x100, which the cast turns into 0.
    b[OKL_XBAR_EDID_BLOCK_LEN - 1] = static_cast<u8>(0x100 - sum);
    return 0;
}

int okl_xbar_modify_inputport_ediddata(OBJ_OKL_XBAR_HANDLE *handle, u32 pip_id, u8 *edid_buf, int buf_len)
{
    if (handle == nullptr || edid_buf == nullptr || buf_len < OKL_XBAR_EDID_BLOCK_LEN)
        return -2;
    const int type = okl_xbar_get_card_infor_typeid(handle, okl_xbar::edid::slot_of(pip_id));
    // An unknown card type counts as success and leaves the EDID as it came.
    if (type < 0 || !okl_xbar::edid::single_block_type(type))
        return 0;
    if (edid_buf[okl_xbar::edid::kExtensionCount] != 0) {
        edid_buf[okl_xbar::edid::kExtensionCount] = 0;
        okl_xbar_edid_CountEDIDCRC(edid_buf, 0);
    }
    return 0;
}
