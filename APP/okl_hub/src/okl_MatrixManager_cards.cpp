// Card refresh: the direction okl_hub last applied to a slot against the card the library
// reports now, and the transition between them.
#include <syslog.h>

#include "okl_MatrixManager.h"
#include "okl_nlv_dbtable.h"

namespace {
// Brings the two ports of a slot into line with the card that the library reports.
// okl_manager_refresh_card compares the direction last stored in matrixObj with the present one
// and picks a transition, which sets the hardware and, unless the card is gone or not working,
// records the result in the database and the model. The transitions build on each other: a change
// of direction first clears up routes that no longer hold and then runs the set-up for an empty
// slot. They expect an open session, an allocated model and a slot number from 1 up.
OBJ_OKL_XBAR_HANDLE *handle() { return matrixObj.pmatrixDllHandle; }

// The first of the slot's two ports: slot 3 gives 2 * 2 + 1 = 5, and the second is 6.
u32 first_port(const OKL_XBAR_OBJ_CARD *card) { return 2 * (card->slot_id - 1) + 1; }

// Switches one output in the hardware only; the callers keep model and database in step
// themselves. Input 0 stands for no input. The done call comes last, after the switch has been set
// and stashed.
void route(int medium, u32 output, s32 input)
{
    if (medium == 0) {
        okl_xbar_set_video_switch(handle(), static_cast<u32>(input), output);
        okl_xbar_stash_video_switch_data(handle(), static_cast<u32>(input), output);
        okl_xbar_set_video_switch_done(handle());
    } else {
        okl_xbar_set_audio_switch(handle(), static_cast<u32>(input), output);
        okl_xbar_stash_audio_switch_data(handle(), static_cast<u32>(input), output);
        okl_xbar_set_audio_switch_done(handle());
    }
}

// Records direction and link mode in both database and model, so that the next refresh, also after
// a restart, compares against this card.
void store_card(const OKL_XBAR_OBJ_CARD *card, int dir)
{
    const u32 s = card->slot_id;
    okl_nlvdb_card_set_direction(static_cast<int>(s), dir);
    matrixObj.card_obj_dir[s - 1] = dir;
    okl_nlvdb_card_set_linkmode(static_cast<int>(s), card->link_mode);
    matrixObj.card_obj_linkmode[s - 1] = card->link_mode;
}
}  // namespace

void okl_manager_card_NULLtoIN(const OKL_XBAR_OBJ_CARD *card)
{
    const u32 p1 = first_port(card);
    syslog(LOG_DEBUG, "func=[%s]IN_PORT[0]=%u; IN_PORT[1]=%u; \n", __func__, p1, p1 + 1);
    for (u32 p = p1; p <= p1 + 1; ++p) {
        const int ip = static_cast<int>(p);
        okl_xbar_set_video_pipe_io(handle(), p, em_matrix_in, em_matrix_poweron);
        okl_nlvdb_pipe_set_direction(ip, 0, em_matrix_in);
        matrixObj.pipe_obj_dir_vid[p - 1] = em_matrix_in;
        // An input port takes no route, so a value left from an earlier output card is cleared in
        // the model and the database, for video here and for audio below.
        matrixObj.pipe_obj_switch_vid[p - 1] = 0;
        okl_nlvdb_connect_set_input_port_id(0, ip, 0);
        okl_nlvdb_pipe_set_output_delay(ip, 0, 0);
        okl_xbar_set_audio_pipe_io(handle(), p, em_matrix_in);
        okl_nlvdb_pipe_set_direction(ip, 1, em_matrix_in);
        matrixObj.pipe_obj_dir_aud[p - 1] = em_matrix_in;
        matrixObj.pipe_obj_switch_aud[p - 1] = 0;
        okl_nlvdb_connect_set_input_port_id(1, ip, 0);
    }
    store_card(card, em_matrix_in);
}

// A changed input card gets the complete set-up again, since the new card has to be told its
// direction and power like a first one.
void okl_manager_card_INtoIN(const OKL_XBAR_OBJ_CARD *card) { okl_manager_card_NULLtoIN(card); }

void okl_manager_card_NULLtoOUT(const OKL_XBAR_OBJ_CARD *card)
{
    const u32 p1 = first_port(card);
    syslog(LOG_DEBUG, "func=[%s]OUT_PORT[0]=%u; OUT_PORT[1]=%u; \n", __func__, p1, p1 + 1);
    for (u32 p = p1; p <= p1 + 1; ++p) {
        const int ip = static_cast<int>(p);
        // Asked once per port and used for video and audio alike. It is 0 when no default is set
        // or its card is not a working input, and the output then starts without a source.
        const int d = okl_manager_get_def_input_port(p);
        okl_xbar_set_video_pipe_io(handle(), p, em_matrix_out, em_matrix_poweron);
        okl_nlvdb_pipe_set_direction(ip, 0, em_matrix_out);
        matrixObj.pipe_obj_dir_vid[p - 1] = em_matrix_out;
        route(0, p, d);
        matrixObj.pipe_obj_switch_vid[p - 1] = d;
        okl_nlvdb_connect_set_input_port_id(0, ip, d);
        // A new output card starts without delay, in the hardware and in the database;
        // okl_manager_card_OUTtoOUT keeps the stored delay instead.
        okl_xbar_set_port_delay(handle(), p, 0);
        okl_nlvdb_pipe_set_output_delay(ip, 0, 0);
        okl_xbar_set_audio_pipe_io(handle(), p, em_matrix_out);
        okl_nlvdb_pipe_set_direction(ip, 1, em_matrix_out);
        matrixObj.pipe_obj_dir_aud[p - 1] = em_matrix_out;
        route(1, p, d);
        matrixObj.pipe_obj_switch_aud[p - 1] = d;
        okl_nlvdb_connect_set_input_port_id(1, ip, d);
    }
    store_card(card, em_matrix_out);
}

// The slot's inputs are about to vanish, so outputs that still show them are moved to their
// default input first; only then do the two ports become outputs.
void okl_manager_card_INtoOUT(const OKL_XBAR_OBJ_CARD *card)
{
    const u32 p1 = first_port(card);
    syslog(LOG_DEBUG, "func=[%s]IN_PORT[0]=%u; IN_PORT[1]=%u; \n", __func__, p1, p1 + 1);
    const u32 n = matrixObj.port_total_number;
    for (u32 o = 1; o <= n; ++o) {
        const s32 in = matrixObj.pipe_obj_switch_vid[o - 1];
        // Picks outputs fed by either port of the slot. For slot 2 these are inputs 3 and 4, so an
        // output on input 4 is moved and one on input 5 is left alone.
        if (matrixObj.pipe_obj_dir_vid[o - 1] != em_matrix_out || (in != static_cast<s32>(p1) && in != static_cast<s32>(p1 + 1)))
            continue;
        const int d = okl_manager_get_def_input_port(o);
        route(0, o, d);
        matrixObj.pipe_obj_switch_vid[o - 1] = d;
        okl_nlvdb_connect_set_input_port_id(0, static_cast<int>(o), d);
        okl_manager_broadcast_q7(0, o, d);
    }
    // Audio has its own directions and routes, so an output may need a move here although its
    // video came from another card.
    for (u32 o = 1; o <= n; ++o) {
        const s32 in = matrixObj.pipe_obj_switch_aud[o - 1];
        if (matrixObj.pipe_obj_dir_aud[o - 1] != em_matrix_out || (in != static_cast<s32>(p1) && in != static_cast<s32>(p1 + 1)))
            continue;
        const int d = okl_manager_get_def_input_port(o);
        route(1, o, d);
        matrixObj.pipe_obj_switch_aud[o - 1] = d;
        okl_nlvdb_connect_set_input_port_id(1, static_cast<int>(o), d);
        // The audio route changes in any case, but it is only announced when the output's own card
        // reports an audio matrix. Outputs 5 and 6 both belong to slot (o + 1) / 2 = 3.
        if (okl_xbar_get_card_infor_audiomatrix(handle(), (o + 1) / 2) == 1)
            okl_manager_broadcast_q7(1, o, d);
    }
    okl_manager_card_NULLtoOUT(card);
}

void okl_manager_card_OUTtoIN(const OKL_XBAR_OBJ_CARD *card)
{
    const u32 p1 = first_port(card);
    syslog(LOG_DEBUG, "func=[%s]OUT_PORT[0]=%u; OUT_PORT[1]=%u; \n", __func__, p1, p1 + 1);
    // The routes are taken off while the ports are still outputs; okl_manager_card_NULLtoIN turns
    // them into inputs afterwards.
    for (int medium = 0; medium <= 1; ++medium) {
        std::vector<int> &dir = medium ? matrixObj.pipe_obj_dir_aud : matrixObj.pipe_obj_dir_vid;
        std::vector<s32> &sw = medium ? matrixObj.pipe_obj_switch_aud : matrixObj.pipe_obj_switch_vid;
        for (u32 p = p1; p <= p1 + 1; ++p) {
            // Video and audio directions are stored separately, so one medium can be skipped while
            // the other is cleared.
            if (dir[p - 1] != em_matrix_out)
                continue;
            route(medium, p, 0);
            sw[p - 1] = 0;
            okl_nlvdb_connect_set_input_port_id(medium, static_cast<int>(p), 0);
        }
    }
    okl_manager_card_NULLtoIN(card);
}

// Keeps the routes: the replacement card gets the video and audio inputs that the model holds for
// its ports. The start-up restore relies on this to bring stored routes into the hardware.
void okl_manager_card_OUTtoOUT(const OKL_XBAR_OBJ_CARD *card)
{
    const u32 p1 = first_port(card);
    for (u32 p = p1; p <= p1 + 1; ++p) {
        const int ip = static_cast<int>(p);
        const s32 r = matrixObj.pipe_obj_switch_vid[p - 1];
        const s32 a = matrixObj.pipe_obj_switch_aud[p - 1];
        okl_xbar_set_video_pipe_io(handle(), p, em_matrix_out, em_matrix_poweron);
        okl_nlvdb_pipe_set_direction(ip, 0, em_matrix_out);
        matrixObj.pipe_obj_dir_vid[p - 1] = em_matrix_out;
        route(0, p, r);
        okl_nlvdb_connect_set_input_port_id(0, ip, r);
        // The database value is passed on only within 0 to 15; outside that range the delay of the
        // port is not set.
        const int delay = okl_nlvdb_pipe_get_output_delay(ip, 0);
        if (delay >= 0 && delay <= 15)
            okl_xbar_set_port_delay(handle(), p, static_cast<u8>(delay));
        syslog(LOG_DEBUG, "func=[%s]VID %d>%u; \n", __func__, r, p);
        okl_xbar_set_audio_pipe_io(handle(), p, em_matrix_out);
        okl_nlvdb_pipe_set_direction(ip, 1, em_matrix_out);
        matrixObj.pipe_obj_dir_aud[p - 1] = em_matrix_out;
        route(1, p, a);
        okl_nlvdb_connect_set_input_port_id(1, ip, a);
        syslog(LOG_DEBUG, "func=[%s]AUD %d>%u; \n", __func__, a, p);
    }
}

// Only takes the power off. Model and database keep the old direction and routes, so an output
// card that comes back is handled as output to output and gets its routes again.
void okl_manager_card_toNULL(const OKL_XBAR_OBJ_CARD *card)
{
    const u32 p1 = first_port(card);
    for (u32 p = p1; p <= p1 + 1; ++p) {
        okl_xbar_set_video_pipe_power(handle(), p, em_matrix_in, em_matrix_poweroff);
        okl_xbar_set_video_pipe_power(handle(), p, em_matrix_out, em_matrix_poweroff);
        okl_xbar_set_audio_pipe_power(handle(), p, em_matrix_poweroff);
    }
}

// Returns 1 when the direction differs from the stored one, 0 when it is the same, -2 for a slot
// outside the model and -3 when the card cannot be read or is not in normal state.
int okl_manager_refresh_card(u32 slot)
{
    if (!okl_mng_slot_ok(slot))
        return -2;
    OKL_XBAR_OBJ_CARD card{};
    if (okl_xbar_get_card_information(handle(), slot, &card) != 0)
        return -3;
    // The transitions work out their ports and array indexes from slot_id, so it is set to the
    // slot that was asked for.
    card.slot_id = slot;
    if (card.card_status != em_matrix_card_normal) {
        okl_manager_card_toNULL(&card);
        return -3;
    }
    // Has to be read before the transition, because store_card overwrites the entry and the result
    // below compares against the old value.
    const int was = matrixObj.card_obj_dir[slot - 1];
    const int now = card.direction;
    syslog(LOG_DEBUG, "func=[%s]Card Direction - OLD_%d, NEW_%d;", __func__, was, now);
    if (was == em_matrix_in) {
        if (now == em_matrix_in)
            okl_manager_card_INtoIN(&card);
        else if (now == em_matrix_out)
            okl_manager_card_INtoOUT(&card);
    } else if (was == em_matrix_out) {
        if (now == em_matrix_in)
            okl_manager_card_OUTtoIN(&card);
        else if (now == em_matrix_out)
            okl_manager_card_OUTtoOUT(&card);
    } else {
        // A stored direction that is neither input nor output is treated as an empty slot: from -1
        // to input card 0 runs okl_manager_card_NULLtoIN and returns 1.
        if (now == em_matrix_in)
            okl_manager_card_NULLtoIN(&card);
        else if (now == em_matrix_out)
            okl_manager_card_NULLtoOUT(&card);
        else
            okl_manager_card_toNULL(&card);
    }
    return now != was ? 1 : 0;
}
