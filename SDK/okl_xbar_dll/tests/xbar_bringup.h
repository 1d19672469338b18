// Bringing the simulated chassis up through the library, as the hardware server does for
// each present card, for sandbox tests that need working cards.
//
// bringup(h): for every card slot with a card: power the slot, read the card (board
// attributes), store the record as a normal card, read and store its ports' signal or
// display state; then set the video and audio direction of every port of the input and
// output cards (one list call each, lanes powered) and refresh each card's seamless record.
// The boards in slots 18, 19 and 20 are read and stored as normal too.
// repoll(h, slot): reads and stores the slot's signal or display state again (after
// `okl_simctl signal|display`).
//
// Including this header adds the agent commands "bringup", "cardup SLOT" and "repoll SLOT"
// (see xbar_agent.h): a core agent that has opened the library answers
//   bringup      -> "ok S:TYPE:DIR ..." (one entry per card read), or "err SLOT STEP RC"
//   cardup SLOT  -> "RC": a card inserted after the bring-up powered, read and stored as a
//                   normal card ("power" when the slot could not be powered)
//   repoll SLOT  -> "RC PORT:FIELDS PORT:FIELDS" (signal_text / display_text below)
#ifndef XBAR_BRINGUP_H
#define XBAR_BRINGUP_H

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "okl_xbar_dll_for_core.h"
#include "xbar_agent.h"

namespace xbartest {

// "type,major.minor,build,dir,link,gens,iap,audio,net,irq,uart,sync,subfun,chip"
inline std::string card_text(const OKL_XBAR_OBJ_CARD &c)
{
    char b[128];
    std::snprintf(b, sizeof(b), "%d,%d.%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", c.type_id, c.ver_major, c.ver_minor,
                  c.ver_build, static_cast<int>(c.io_dir), static_cast<int>(c.link_mode), static_cast<int>(c.gens),
                  static_cast<int>(c.iap_support), static_cast<int>(c.audiomatrix_support),
                  static_cast<int>(c.network_support), static_cast<int>(c.inner_irq_support),
                  static_cast<int>(c.uart_set_support), static_cast<int>(c.sync_support), c.subfun_number,
                  static_cast<int>(c.main_cpu_type));
    return b;
}

// "status,hdcp,tmds,cs,cd,scdc(hex),hor,ver"
inline std::string signal_text(const OKL_XBAR_OBJ_INPUT_SIGNAL &s)
{
    char b[96];
    std::snprintf(b, sizeof(b), "%d,%d,%d,%d,%d,%x,%d,%d", static_cast<int>(s.signal_status),
                  static_cast<int>(s.hdcp_version), static_cast<int>(s.tmds_rates), static_cast<int>(s.cs_status),
                  static_cast<int>(s.cd_status), s.scdc_value, s.signal_resolution.active_hor,
                  s.signal_resolution.active_ver);
    return b;
}

// "status,hdcp,sink,cs,cd"
inline std::string display_text(const OKL_XBAR_OBJ_OUTPUT_DISPLAY &d)
{
    char b[64];
    std::snprintf(b, sizeof(b), "%d,%d,%d,%d,%d", static_cast<int>(d.display_status), static_cast<int>(d.hdcp_version),
                  static_cast<int>(d.ssignal_ability), static_cast<int>(d.cs_ability), static_cast<int>(d.cd_ability));
    return b;
}

// Reads the slot's two ports from the card and stores them; the answer is the read's
// result and each port's state as stored.
inline std::string repoll(OBJ_OKL_XBAR_HANDLE *h, u32 slot)
{
    const int dir = okl_xbar_get_card_infor_direction(h, slot);
    const u32 first = 2 * slot - 1;
    std::string out;
    if (dir == em_matrix_in) {
        OKL_XBAR_OBJ_INPUT_SIGNAL s[2]{};
        s[0].port_id = first;
        s[1].port_id = first + 1;
        const int rc = okl_xbar_get_card_input_signal_information_fromHW(h, slot, s, 2);
        out = std::to_string(rc);
        for (auto &x : s) {
            if (rc == 0)
                okl_xbar_set_port_input_signal_information(h, x.port_id, &x);
            out += " " + std::to_string(x.port_id) + ":" + signal_text(x);
        }
    } else if (dir == em_matrix_out) {
        OKL_XBAR_OBJ_OUTPUT_DISPLAY d[2]{};
        d[0].port_id = first;
        d[1].port_id = first + 1;
        const int rc = okl_xbar_get_card_output_display_information_fromHW(h, slot, d, 2);
        out = std::to_string(rc);
        for (auto &x : d) {
            if (rc == 0)
                okl_xbar_set_port_output_display_information(h, x.port_id, &x);
            out += " " + std::to_string(x.port_id) + ":" + display_text(x);
        }
    } else {
        out = "-2";
    }
    return out;
}

inline std::string bringup(OBJ_OKL_XBAR_HANDLE *h)
{
    if (h == nullptr)
        return "err 0 open -2";
    auto err = [](u32 slot, const char *step, int rc) {
        return "err " + std::to_string(slot) + " " + step + " " + std::to_string(rc);
    };
    std::string done = "ok";
    std::vector<OKL_XBAR_OBJ_PORT> ports;
    std::vector<u32> cards;
    std::vector<u32> slots;
    for (u32 s = 1; s <= h->slot_number; ++s)
        slots.push_back(s);
    for (u32 s : {18u, 19u, 20u})
        slots.push_back(s);
    for (u32 slot : slots) {
        const bool card_slot = slot <= h->slot_number;
        if (card_slot) {
            if (okl_xbar_get_slot_online_state(h, slot) != 1)
                continue;
            const int rc = okl_xbar_set_slot_power(h, slot, em_matrix_poweron);
            if (rc != 0)
                return err(slot, "power", rc);
        }
        OKL_XBAR_OBJ_CARD card{};
        card.slot_id = slot;
        int rc = okl_xbar_get_card_information_fromHW(h, slot, &card);
        if (rc != 0) {
            if (card_slot)
                return err(slot, "probe", rc);
            continue;  // a board that does not answer stays out of the records
        }
        card.slot_id = slot;
        card.card_status = em_matrix_card_normal;
        rc = okl_xbar_set_card_information(h, slot, &card);
        if (rc != 0)
            return err(slot, "store", rc);
        done += " " + std::to_string(slot) + ":" + std::to_string(card.type_id) + ":" + std::to_string(card.io_dir);
        if (!card_slot || (card.io_dir != em_matrix_in && card.io_dir != em_matrix_out))
            continue;
        const std::string polled = repoll(h, slot);
        if (polled.compare(0, 2, "0 ") != 0)
            return err(slot, "poll", std::atoi(polled.c_str()));
        for (u32 p = 2 * slot - 1; p <= 2 * slot; ++p)
            ports.push_back(OKL_XBAR_OBJ_PORT{p, card.io_dir, em_matrix_poweron});
        cards.push_back(slot);
    }
    if (!ports.empty()) {
        int rc = okl_xbar_set_video_mutil_pipe_io(h, ports.data(), static_cast<u16>(ports.size()));
        if (rc != 0)
            return err(0, "video_io", rc);
        rc = okl_xbar_set_audio_mutil_pipe_io(h, ports.data(), static_cast<u16>(ports.size()));
        if (rc != 0)
            return err(0, "audio_io", rc);
    }
    for (u32 slot : cards) {
        const int rc = okl_xbar_refresh_card_seamless_information(h, slot);
        if (rc != 0)
            return err(slot, "seamless", rc);
    }
    return done;
}

inline AgentCommand g_cmd_bringup("bringup", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) { return bringup(h); });
inline AgentCommand g_cmd_cardup("cardup", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 slot = 0;
    in >> slot;
    // A card inserted after the bring-up sits in an unpowered slot.
    if (okl_xbar_set_slot_power(h, slot, em_matrix_poweron) != 0)
        return std::string("power");
    OKL_XBAR_OBJ_CARD c{};
    c.slot_id = slot;
    const int rc = okl_xbar_get_card_information_fromHW(h, slot, &c);
    if (rc != 0)
        return std::to_string(rc);
    c.slot_id = slot;
    c.card_status = em_matrix_card_normal;
    return std::to_string(okl_xbar_set_card_information(h, slot, &c));
});
inline AgentCommand g_cmd_repoll("repoll", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    u32 slot = 0;
    in >> slot;
    if (h == nullptr || slot == 0 || slot > h->slot_number)
        return std::string("-2");
    return repoll(h, slot);
});

}  // namespace xbartest

#endif
