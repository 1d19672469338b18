// Decoding of the board-attribute block (reply to order 0x00) into the card record, in
// the old fixed layout and in the TLV layout.
#include <syslog.h>

#include <array>

#include "okl_prtl_iap.h"
#include "okl_prtl_incard.h"
#include "okl_prtl_outcard.h"
#include "okl_xbar_enum_map.h"
#include "okl_xbar_probe.h"
#include "okl_xbar_probe_tlv.h"

namespace {

// Turns a card's attribute reply into the fields of its card record. The read path picks the
// decoder by byte 0 of the reply: 1 selects the fixed layout, other values the TLV layout. The
// fixed decoder may send further requests to the card and so depends on the route its caller
// opened, while the TLV decoder works from the buffer alone and hands each item to the handler of
// its tag. The TLV decoder itself clears only the sub-function count, so the caller sets the
// record to defaults first and fields of an absent item keep them.
constexpr u8 kOldLayout = 1;
constexpr u16 kOldHeaderLen = 5;
constexpr u16 kReplyBufLen = 128;
// The old layout tells a card's direction only by which request it answers: one byte
// per port of a two-port card.
constexpr u16 kPortBytes = 2;

// The read path skips its presence check for the same three slots, so the two ranges have to stay
// equal.
bool fixed_board(u32 slot_id) { return slot_id >= 18 && slot_id <= 20; }

// A card that answers the signal request with one byte per port is an input card, one
// that answers the display request an output card.
EM_MATRIX_IO_TYPE old_card_direction(u32 slot_id)
{
    std::array<u8, kReplyBufLen> buf{};
    u16 len = 0;
    // Success alone is not enough, the length must match exactly. This request goes first, so a
    // card that answered both with two bytes would count as input.
    if (okl_inner_prtl_get_insignal_information(buf.data(), kReplyBufLen, &len) == 0 && len == kPortBytes)
        return em_matrix_in;
    buf.fill(0);
    // The length decides the result, so the one left by the first request must not carry over into
    // the second test.
    len = 0;
    if (okl_inner_prtl_get_outdisplay_information(buf.data(), kReplyBufLen, &len) == 0 && len == kPortBytes)
        return em_matrix_out;
    syslog(LOG_ERR, "func=[%s]get slot[%d]'s direction error! \n", "okl_xbar_check_card_information_oldprtl",
           static_cast<int>(slot_id));
    // The decoder stores this value and still returns 0, so a caller learns of the failure only
    // from io_dir.
    return em_matrix_unknown;
}

// Support is inferred from the answer to the update information request: success with at least two
// bytes means enabled. A failed request and a shorter answer both read as disabled.
EM_MATRIX_CARD_IAP old_card_iap(void)
{
    std::array<u8, kReplyBufLen> buf{};
    u16 len = 0;
    if (okl_inner_prtl_update_get_info(0, buf.data(), kReplyBufLen, &len) == 0 && len > 1)
        return em_matrix_card_iap_enable;
    return em_matrix_card_iap_disable;
}

}  // namespace

// Codes 0x00 and 0x10 mean the same in both codings, the others do not. The old codes are even
// because bit 0 of their byte is the link flag, so 0x02 is the STC11F60XE in the old coding but
// the STC89LE516RD_PLUS in the TLV one.
EM_MATRIX_CARD_CHIP_TYPE okl_xbar_check_card_chiptype(u8 chip_code, u8 tlv_coding)
{
    switch (chip_code) {
    case 0x00:
        return em_matrix_card_chip_P89V51RD2BN;
    case 0x10:
        return em_matrix_card_chip_LPC1768;
    case 0x20:
        return tlv_coding ? em_matrix_card_chip_unknown : em_matrix_card_chip_BROADCOM;
    default:
        break;
    }
    if (tlv_coding) {
        switch (chip_code) {
        case 0x01:
            return em_matrix_card_chip_STC11F60XE;
        case 0x02:
            return em_matrix_card_chip_STC89LE516RD_PLUS;
        case 0x03:
            return em_matrix_card_chip_STC90C516RD_PLUS;
        case 0x11:
            return em_matrix_card_chip_LPC1778;
        default:
            return em_matrix_card_chip_unknown;
        }
    }
    switch (chip_code) {
    case 0x02:
        return em_matrix_card_chip_STC11F60XE;
    case 0x04:
        return em_matrix_card_chip_STC89LE516RD_PLUS;
    case 0x06:
        return em_matrix_card_chip_STC90C516RD_PLUS;
    case 0x12:
        return em_matrix_card_chip_LPC1778;
    default:
        return em_matrix_card_chip_unknown;
    }
}

int okl_xbar_check_card_information_oldprtl(u32 slot_id, OKL_XBAR_OBJ_CARD *card, const u8 *data, u16 length)
{
    // The length test also keeps the subtraction below from going negative.
    if (card == nullptr || data == nullptr || length < kOldHeaderLen)
        return -2;
    // Each byte after the five fixed ones counts as one sub-function: a block of 8 bytes gives 3.
    card->subfun_number = length - kOldHeaderLen;
    card->type_id = data[1];
    // One byte holds both numbers, major in the high nibble: 0x25 is version 2.5.
    card->ver_major = static_cast<s16>(data[2] >> 4);
    card->ver_minor = static_cast<s16>(data[2] & 0x0F);
    card->ver_build = data[4];
    // Byte 3 is shared between link flag and chip code. 0x13 gives dlink here and code 0x12, an
    // LPC1778, on the next line.
    card->link_mode = (data[3] & 0x01) ? em_matrix_card_dlink : em_matrix_card_slink;
    card->main_cpu_type = okl_xbar_check_card_chiptype(static_cast<u8>(data[3] & 0xFE), 0);
    if (fixed_board(slot_id)) {
        card->iap_support = em_matrix_card_iap_enable;
        card->io_dir = em_matrix_unknown;
    } else {
        // This and the next call talk to the card and overwrite no part of the block being
        // decoded, since each uses its own buffer.
        card->io_dir = old_card_direction(slot_id);
        card->iap_support = old_card_iap();
    }
    // No byte of the old block is decoded for these features, so they get fixed values.
    card->gens = em_matrix_card_gen_1;
    card->audiomatrix_support = em_matrix_card_audiomatrix_disable;
    card->network_support = em_matrix_card_network_disable;
    card->inner_irq_support = em_matrix_card_irq_disable;
    card->uart_set_support = em_matrix_card_uartset_disable;
    card->sync_support = em_matrix_card_sync_disable;
    return 0;
}

int okl_xbar_check_card_information_newprtl_tag1(u32 slot_id, OKL_XBAR_OBJ_CARD *card, const u8 *data, u16 length)
{
    if (card == nullptr || (length > 0 && data == nullptr))
        return -2;
    // The reset comes before the length check, so a refused item leaves unknown values and not
    // those of an earlier decode.
    card->type_id = -1;
    card->ver_major = -1;
    card->ver_minor = -1;
    card->ver_build = -1;
    card->main_cpu_type = em_matrix_card_chip_unknown;
    if (length < 1 || length > 4)
        return -9;
    card->type_id = data[0];
    // Shorter items are valid and fill only what they carry: with two bytes the type and version
    // are set, while the build stays -1 and the chip unknown.
    if (length >= 2) {
        card->ver_major = static_cast<s16>(data[1] >> 4);
        card->ver_minor = static_cast<s16>(data[1] & 0x0F);
    }
    if (length >= 3)
        card->ver_build = data[2];
    if (length >= 4)
        card->main_cpu_type = okl_xbar_check_card_chiptype(data[3], 1);
    return 0;
}

int okl_xbar_check_card_information_newprtl_tag2(u32 slot_id, OKL_XBAR_OBJ_CARD *card, const u8 *data, u16 length)
{
    if (card == nullptr || (length > 0 && data == nullptr))
        return -2;
    // These values also stand for the bytes a short item leaves out; a one-byte item sets only
    // direction and link mode.
    card->io_dir = em_matrix_unknown;
    card->link_mode = em_matrix_card_unlink;
    card->gens = em_matrix_card_gen_1;
    card->audiomatrix_support = em_matrix_card_audiomatrix_disable;
    card->network_support = em_matrix_card_network_disable;
    card->iap_support = em_matrix_card_iap_disable;
    card->inner_irq_support = em_matrix_card_irq_disable;
    card->sync_support = em_matrix_card_sync_disable;
    card->uart_set_support = em_matrix_card_uartset_disable;
    if (length < 1 || length > 7)
        return -9;
    card->io_dir = (data[0] & 0x01) ? em_matrix_out : em_matrix_in;
    card->link_mode = (data[0] & 0x02) ? em_matrix_card_dlink : em_matrix_card_slink;
    // Only the low nibble is used, so 0x12 and 0x02 give the same generation.
    if (length >= 2)
        card->gens = okl_xbar::enum_or(data[1] & 0x0F, em_matrix_card_gen_1, em_matrix_card_gen_3,
                                       em_matrix_card_gen_unknown);
    if (length >= 3)
        card->audiomatrix_support = static_cast<EM_MATRIX_CARD_AUDIOMATRIX>(data[2] & 0x01);
    if (length >= 4)
        card->network_support = static_cast<EM_MATRIX_CARD_NETWORK>(data[3] & 0x07);
    if (length >= 5)
        card->iap_support = static_cast<EM_MATRIX_CARD_IAP>(data[4] & 0x01);
    if (length >= 6)
        card->inner_irq_support = static_cast<EM_MATRIX_CARD_IRQ>(data[5] & 0x01);
    // The last byte carries two flags: 0x02 gives 0 for sync and 1 for UART setting.
    if (length >= 7) {
        card->sync_support = static_cast<EM_MATRIX_CARD_SYNC>(data[6] & 0x01);
        card->uart_set_support = static_cast<EM_MATRIX_CARD_UARTSETTING>((data[6] >> 1) & 0x01);
    }
    return 0;
}

// The data pointer is not read, so a null one is accepted with any length.
int okl_xbar_check_card_information_newprtl_tag3(u32 slot_id, OKL_XBAR_OBJ_CARD *card, const u8 *data, u16 length)
{
    if (card == nullptr)
        return -2;
    // Only the number of parameter ids counts here; the ids are asked for per port.
    card->subfun_number = length;
    return 0;
}

int okl_xbar_check_card_information_newprtl(u32 slot_id, OKL_XBAR_OBJ_CARD *card, const u8 *data, u16 length)
{
    if (card == nullptr || data == nullptr)
        return -2;
    // Without a tag 3 item the count stays 0; if a tag is repeated, the last item wins because
    // each handler overwrites its fields.
    card->subfun_number = 0;
    okl_xbar::walk_tlv_items(data, length, [&](u8 tag, const u8 *item, size_t len) {
        const u16 n = static_cast<u16>(len);
        // An item's own length error leaves its fields reset and does not stop the block.
        switch (tag) {
        case 1:
            okl_xbar_check_card_information_newprtl_tag1(slot_id, card, item, n);
            break;
        case 2:
            okl_xbar_check_card_information_newprtl_tag2(slot_id, card, item, n);
            break;
        case 3:
            okl_xbar_check_card_information_newprtl_tag3(slot_id, card, item, n);
            break;
        default:
            syslog(LOG_DEBUG, "func=[%s]slot[%d], Not Support tag[%d], len=%d;",
                   "okl_xbar_check_card_information_newprtl", static_cast<int>(slot_id), tag, static_cast<int>(len));
            break;
        }
        return true;
    });
    return 0;
}
