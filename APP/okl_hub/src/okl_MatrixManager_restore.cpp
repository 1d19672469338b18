// The start-up restore: directions, routes and cards from okl_hub.db into the model and
// the hardware, the factory check, segments, welcome text and switch groups.
#include <syslog.h>

#include <cstring>
#include <vector>

#include "okl_MatrixManager.h"
#include "okl_cfgfile.h"
#include "okl_nlv_dbtable.h"
#include "okl_xbar_interrupt.h"


namespace {
// Puts the state stored in the database back into the model and the hardware at start-up.
// Directions come first because the routes are checked against them, and the card refresh then
// applies those routes to the output ports. Factory check, configuration files, welcome text and
// switch groups follow, and at the end the device lock taken by okl_manager_init is released and
// interrupts are opened.
OBJ_OKL_XBAR_HANDLE *handle() { return matrixObj.pmatrixDllHandle; }

void restore_directions(int medium)
{
    std::vector<OKL_XBAR_OBJ_PORT> list;
    std::vector<int> &dir = medium ? matrixObj.pipe_obj_dir_aud : matrixObj.pipe_obj_dir_vid;
    for (u32 p = 1; p <= matrixObj.port_total_number; ++p) {
        const int d = okl_nlvdb_pipe_get_direction(static_cast<int>(p), medium);
        // Only ports with a known direction go into the list for the hardware, which is sent in
        // one call; the others are just marked unknown in the model.
        if (d == em_matrix_in || d == em_matrix_out) {
            dir[p - 1] = d;
            list.push_back({p, static_cast<EM_MATRIX_IO_TYPE>(d), em_matrix_poweron});
        } else {
            dir[p - 1] = em_matrix_unknown;
        }
        // Signal and display state exist once per port, not per medium, so the video pass alone
        // resets them.
        if (medium == 0) {
            OKL_XBAR_OBJ_INPUT_SIGNAL in{};
            in.port_id = p;
            in.scdc_value = 8192;
            matrixObj.pipe_obj_insignal[p - 1] = in;
            OKL_XBAR_OBJ_OUTPUT_DISPLAY out{};
            out.port_id = p;
            matrixObj.pipe_obj_outdisplay[p - 1] = out;
        }
    }
    if (list.empty())
        return;
    if (medium == 0)
        okl_xbar_set_video_mutil_pipe_io(handle(), list.data(), static_cast<u16>(list.size()));
    else
        okl_xbar_set_audio_mutil_pipe_io(handle(), list.data(), static_cast<u16>(list.size()));
}

// Fills the model only and needs the directions of the same medium. The hardware gets the routes
// later, through okl_manager_refresh_card.
void restore_routes(int medium)
{
    const std::vector<int> &dir = medium ? matrixObj.pipe_obj_dir_aud : matrixObj.pipe_obj_dir_vid;
    std::vector<s32> &route = medium ? matrixObj.pipe_obj_switch_aud : matrixObj.pipe_obj_switch_vid;
    const u32 n = matrixObj.port_total_number;
    for (u32 p = 1; p <= n; ++p) {
        route[p - 1] = 0;
        if (dir[p - 1] != em_matrix_out)
            continue;
        const int in = okl_nlvdb_connect_get_input_port_id(medium, static_cast<int>(p));
        // A stored route counts only if its source is another port, within the model, that is an
        // input. With 16 ports a stored 20 becomes 0, as does an input whose slot now holds an
        // output.
        if (in >= 1 && static_cast<u32>(in) <= n && static_cast<u32>(in) != p && dir[in - 1] == em_matrix_in)
            route[p - 1] = in;
    }
}
}  // namespace

void okl_manager_reback_check_factory(void)
{
    if (okl_manager_get_factory_flag() != OKL_MNG_FACTORY_MARK)
        return;
    okl_nlvdb_device_factory_name(handle(), 0);
    syslog(LOG_DEBUG, "func=[%s]Factory NAME;\n", __func__);
    // The first pass takes the odd ports and the second the even ones: for s = 2 these are ports 5
    // and 6.
    for (int pass = 1; pass <= 2; ++pass) {
        for (u32 s = 0; s < matrixObj.slot_total_number; ++s) {
            const u32 p = 2 * s + static_cast<u32>(pass);
            if (okl_xbar_get_active_video_pipe_io(handle(), p) != em_matrix_in)
                continue;
            u8 edid[256];
            std::memset(edid, 0xFF, sizeof edid);
            // The input EDID is overwritten only when the default one could be read, so a failed
            // read leaves the port's EDID as it is.
            if (okl_xbar_get_port_edid(handle(), p, em_matrix_edid_default, edid, sizeof edid) == 0)
                okl_xbar_set_port_edid(handle(), p, em_matrix_edid_in, edid, sizeof edid);
        }
    }
    // Cleared last, so that a start interrupted before this point repeats the whole step next
    // time.
    okl_manager_set_factory_flag(0);
}

void okl_manager_reback_setting(void)
{
    // Keeps the route changes made by the card refresh from being broadcast one by one.
    okl_manager_set_init_flag(1);
    if (handle() != nullptr) {
        restore_directions(0);
        restore_directions(1);
        restore_routes(0);
        restore_routes(1);
        for (u32 s = 1; s <= matrixObj.slot_total_number; ++s) {
            const int d = okl_nlvdb_card_get_direction(static_cast<int>(s));
            // An unexpected database value becomes unknown, which makes the refresh below set the
            // card up as if the slot had been empty.
            matrixObj.card_obj_dir[s - 1] = (d == em_matrix_in || d == em_matrix_out) ? d : em_matrix_unknown;
            const int lm = okl_nlvdb_card_get_linkmode(static_cast<int>(s));
            matrixObj.card_obj_linkmode[s - 1] = lm == em_matrix_card_dlink ? lm : 0;
            okl_manager_refresh_card(s);
            // Input ports stay without power while the rest is restored; the second loop over the
            // slots switches them on again.
            if (matrixObj.card_obj_dir[s - 1] == em_matrix_in)
                okl_manager_set_slot_portpower(s, 0);
        }
        okl_manager_reback_check_factory();
        okl_manager_create_cfgfile();
        okl_manager_file_build_welbroadcast();
        okl_manager_refresh_switch_group();
    }
    okl_nelvordb_mode_transaction(0);
    if (handle() != nullptr) {
        for (u32 s = 1; s <= matrixObj.slot_total_number; ++s)
            if (matrixObj.card_obj_dir[s - 1] == em_matrix_in)
                okl_manager_set_slot_portpower(s, 1);
        okl_xbar_set_devlock(handle(), 0, 0);
        syslog(LOG_DEBUG, "func=[%s]Device Unlock;\n", __func__);
    }
    // Route broadcasts are allowed again before interrupts are opened, so changes caused by the
    // first events can be announced.
    okl_manager_set_init_flag(0);
    okl_xbar_irq_open(handle());
}
