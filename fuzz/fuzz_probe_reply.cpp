// The decoders of card probing: board-attribute blocks (old and TLV layout), input-signal
// and output-display replies (old and TLV layout) and their item decoders, fed with what a
// card might answer; and, with bit 7 of the count byte, the reading functions the library
// calls, which read the reply over the card link and choose the old or the tag layout, for
// the fixed boards and card slots (the old attribute layout then asks the card more).
//
// Input: selector (0 attributes, 1 signals, 2 displays, 3 single items; bits 2-7 pick the
// item tag or board, or the slot 1..20 when reading), a count byte (bits 0-1: port records
// 1..4, 2..5 when reading; bit 7: through the reading function), then the reply payload (at
// most 255 bytes, the format byte first). When reading, the payload (at most 120 bytes,
// the status byte first) goes out as the card's reply frame, led by two filler bytes; the bytes after it follow on
// the line raw (the answers to the old layout's further orders).
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_epld.h"
#include "fuzz_support.h"
#include "okl_basespp.h"
#include "okl_inner_prtl.h"
#include "okl_prtl_public.h"
#include "okl_root.h"
#include "okl_xbar_dll_for_app.h"
#include "okl_xbar_probe.h"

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

// A session of the library as far as the reading functions use it: the EPLD (an in-process
// register server: every slot present, routes taken), the card UART's lock file, the
// thread lock. The card UART itself is the input's CardLine.
struct Reader {
    char root[32] = "/tmp/okl_fuzz_probe.XXXXXX";
    std::unique_ptr<okltest::FakeEpld> epld;
    OBJ_OKL_XBAR_HANDLE h{};
    std::string name = "fuzz_probe_reply";

    Reader()
    {
        if (mkdtemp(root) == nullptr)
            abort();
        setenv("OKL_ROOT", root, 1);
        okl_root_reload();
        mkdir((std::string(root) + "/dev").c_str(), 0755);
        epld = std::make_unique<okltest::FakeEpld>(root);
        h.pid = getpid();
        h.name = &name[0];
        h.devtype = 34;
        h.slot_number = 17;
        h.sppfd = okl_bspp_open();
        h.comfd = open((std::string(root) + "/dev/ttyPSC4").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        h.pidfd = -1;
        h.shm_fd = -1;
        pthread_mutex_init(&h.thread_mutex_lock, nullptr);
        if (h.sppfd < 0 || h.comfd < 0)
            abort();
    }
};

std::unique_ptr<Reader> g_reader;

void remove_reader()
{
    if (g_reader != nullptr)
        std::filesystem::remove_all(g_reader->root);
}

// The reply frame of an order: header, address, order, length and the payload (status
// byte first), the check byte (the sum from the address on; never 0xEB).
std::vector<uint8_t> reply_frame(u8 order, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> f = {0x00, 0x00, OKL_INPRTL_HEAD0, 0x5F, order, static_cast<u8>(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    u8 sum = 0;
    for (size_t i = 3; i < f.size(); ++i)
        sum = static_cast<u8>(sum + f[i]);
    f.push_back(sum == OKL_INPRTL_HEAD0 ? 0x14 : sum);
    return f;
}

void read_through_link(u8 sel, u8 countbyte, const std::vector<uint8_t> &reply)
{
    const size_t cut = reply.size() < 120 ? reply.size() : 120;
    const std::vector<uint8_t> payload(reply.begin(), reply.begin() + static_cast<long>(cut));
    const u32 slot = 1 + (sel >> 2) % 20;
    const u16 count = static_cast<u16>(2 + countbyte % 4);
    static const u8 kOrders[] = {em_inprtl_order_boardattr, em_inprtl_order_insignal, em_inprtl_order_outdisplay};
    const u8 kind = static_cast<u8>((sel & 3) % 3);
    std::vector<uint8_t> line = reply_frame(kOrders[kind], payload);
    line.insert(line.end(), reply.begin() + static_cast<long>(cut), reply.end());
    oklfuzz::CardLine card(line);
    OBJ_OKL_XBAR_HANDLE *h = &g_reader->h;
    int rc = 0;
    if (kind == 0) {
        OKL_XBAR_OBJ_CARD card_rec{};
        card_rec.slot_id = slot;
        card_rec.card_status = em_matrix_card_init;
        rc = okl_xbar_get_card_information_fromHW(h, slot, &card_rec);
        if (rc == 0)
            check_card(card_rec, slot);
        else if (rc != -9 && rc != -10 && rc != -2)
            __builtin_trap();
    } else if (kind == 1) {
        std::vector<OKL_XBAR_OBJ_INPUT_SIGNAL> sig(count);
        for (u16 i = 0; i < count; ++i)
            sig[i].port_id = 100 + i;
        rc = okl_xbar_get_card_input_signal_information_fromHW(h, slot, sig.data(), count);
        if (rc != 0 && rc != -1 && rc != -2)
            __builtin_trap();
        check_signals(sig);
    } else {
        std::vector<OKL_XBAR_OBJ_OUTPUT_DISPLAY> disp(count);
        for (u16 i = 0; i < count; ++i)
            disp[i].port_id = 200 + i;
        rc = okl_xbar_get_card_output_display_information_fromHW(h, slot, disp.data(), count);
        if (rc != 0 && rc != -1 && rc != -2)
            __builtin_trap();
        check_displays(disp);
    }
    // Every route is closed again and the lock given back.
    if (h->lock_depth != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_reader = std::make_unique<Reader>();
    std::atexit(remove_reader);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oklfuzz::Input input(data, size);
    const u8 sel = input.u8();
    const u8 countbyte = input.u8();
    const u16 count = static_cast<u16>(1 + countbyte % 4);
    std::vector<uint8_t> reply = input.rest();
    if (reply.size() > 0xFF)
        reply.resize(0xFF);
    if (countbyte & 0x80) {
        read_through_link(sel, countbyte, reply);
        return 0;
    }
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
