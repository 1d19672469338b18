// The decoders of card probing: board-attribute blocks (old and TLV layout), input-signal
// and output-display replies (old and TLV layout) and their item decoders, fed with what a
// card might answer.
//
// Input: selector (0 attributes, 1 signals, 2 displays, 3 single items; bits 2-7 pick the
// item tag or board), number of port records (1..4), then the reply payload (at most 255
// bytes, the format byte first).
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "okl_xbar_dll_for_app.h"

namespace {

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

void check_card(const OKL_XBAR_OBJ_CARD &c, u32 slot)
{
    if (c.slot_id != slot || c.card_status != em_matrix_card_init || !in(c.type_id, -1, 255) ||
        !in(c.ver_major, -1, 15) || !in(c.ver_minor, -1, 15) || !in(c.ver_build, -1, 255) || !in(c.io_dir, -1, 1) ||
        !in(c.link_mode, -1, 1) || !in(c.gens, -1, 2) || !in(c.iap_support, 0, 1) ||
        !in(c.audiomatrix_support, -1, 1) || !in(c.network_support, -1, 7) || !in(c.inner_irq_support, -1, 1) ||
        !in(c.uart_set_support, -1, 1) || !in(c.sync_support, -1, 1) || !in(c.subfun_number, -1, 255) ||
        !in(c.main_cpu_type, -1, 6))
        __builtin_trap();
}

void check_signals(const std::vector<OKL_XBAR_OBJ_INPUT_SIGNAL> &list)
{
    for (size_t i = 0; i < list.size(); ++i) {
        const OKL_XBAR_OBJ_INPUT_SIGNAL &s = list[i];
        if (s.port_id != 100 + i || !(s.signal_status == 0 || in(s.signal_status, 2, 3)) ||
            !in(s.hdcp_version, 0, 2) || !in(s.tmds_rates, -1, 3) || !in(s.cs_status, -1, 3) ||
            !in(s.cd_status, -1, 3) || !in(s.signal_resolution.active_hor, -1, 16383) ||
            !in(s.signal_resolution.active_ver, -1, 16383))
            __builtin_trap();
    }
}

void check_displays(const std::vector<OKL_XBAR_OBJ_OUTPUT_DISPLAY> &list)
{
    for (size_t i = 0; i < list.size(); ++i) {
        const OKL_XBAR_OBJ_OUTPUT_DISPLAY &d = list[i];
        if (d.port_id != 200 + i || !(d.display_status == 0 || in(d.display_status, 2, 3)) ||
            !in(d.hdcp_version, 0, 2) || !in(d.ssignal_ability, -1, 7) || !in(d.cs_ability, -1, 7) ||
            !in(d.cd_ability, -1, 7))
            __builtin_trap();
    }
}

bool good_rc(int rc) { return rc == 0 || rc == -2 || rc == -9; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oklfuzz::Input input(data, size);
    const u8 sel = input.u8();
    const u16 count = static_cast<u16>(1 + input.u8() % 4);
    std::vector<uint8_t> reply = input.rest();
    if (reply.size() > 0xFF)
        reply.resize(0xFF);
    const u16 len = static_cast<u16>(reply.size());
    // Exactly the received bytes: a read past them is seen.
    const u8 *bytes = reply.data();

    std::vector<OKL_XBAR_OBJ_INPUT_SIGNAL> sig(count);
    std::vector<OKL_XBAR_OBJ_OUTPUT_DISPLAY> disp(count);
    for (u16 i = 0; i < count; ++i) {
        sig[i].port_id = 100 + i;
        okl_xbar_set_insignalObj_default(&sig[i]);
        disp[i].port_id = 200 + i;
        okl_xbar_set_outdisplayObj_default(&disp[i]);
    }
    OKL_XBAR_OBJ_CARD card{};
    // A fixed board: the old layout asks a card slot's card more over the link.
    const u32 slot = 18 + (sel >> 2) % 3;
    card.slot_id = slot;
    card.card_status = em_matrix_card_init;
    okl_xbar_set_cardObj_default(&card);

    switch (sel & 3) {
    case 0:
        if (!good_rc(okl_xbar_check_card_information_newprtl(slot, &card, bytes, len)))
            __builtin_trap();
        check_card(card, slot);
        okl_xbar_set_cardObj_default(&card);
        if (!good_rc(okl_xbar_check_card_information_oldprtl(slot, &card, bytes, len)))
            __builtin_trap();
        check_card(card, slot);
        break;
    case 1:
        if (!good_rc(okl_xbar_get_card_input_signal_infor_newprtl(3, sig.data(), bytes, len, count)))
            __builtin_trap();
        check_signals(sig);
        if (!good_rc(okl_xbar_get_card_input_signal_infor_oldprtl(3, sig.data(), bytes, len, count)))
            __builtin_trap();
        check_signals(sig);
        break;
    case 2:
        if (!good_rc(okl_xbar_get_card_output_display_infor_newprtl(9, disp.data(), bytes, len, count)))
            __builtin_trap();
        check_displays(disp);
        if (!good_rc(okl_xbar_get_card_output_display_infor_oldprtl(9, disp.data(), bytes, len, count)))
            __builtin_trap();
        check_displays(disp);
        break;
    default: {
        // One item's data as the walk hands it over (any length the caller gives).
        int rc = 0;
        switch ((sel >> 2) % 7) {
        case 0:
            rc = okl_xbar_check_card_information_newprtl_tag1(slot, &card, bytes, len);
            break;
        case 1:
            rc = okl_xbar_check_card_information_newprtl_tag2(slot, &card, bytes, len);
            break;
        case 2:
            rc = okl_xbar_check_card_information_newprtl_tag3(slot, &card, bytes, len);
            break;
        case 3:
            rc = okl_xbar_check_insignal_information_newprtl_tag1(3, &sig[0], bytes, len);
            break;
        case 4:
            rc = okl_xbar_check_insignal_information_newprtl_tag2(3, &sig[0], bytes, len);
            break;
        case 5:
            rc = okl_xbar_check_insignal_information_newprtl_tag4(3, &sig[0], bytes, len);
            break;
        default:
            rc = okl_xbar_check_outdisplay_information_newprtl_tag1(9, &disp[0], bytes, len);
            break;
        }
        if (!good_rc(rc))
            __builtin_trap();
        check_card(card, slot);
        check_signals(sig);
        check_displays(disp);
        break;
    }
    }
    return 0;
}
