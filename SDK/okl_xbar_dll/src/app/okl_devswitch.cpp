// The switch-chip plug-in of the chassis and the lane helpers over its operations.
#include "okl_devswitch.h"

#include <dlfcn.h>
#include <syslog.h>

#include <cstdio>
#include <string>

#include "okl_sw_audio.h"

// Loads a shared library chosen by device type, takes a table of operations from it and sends port
// requests to that table. The table pointer and the library handle are shared by the whole file:
// okl_dsw_class_init sets them and okl_dsw_class_destroy clears them, and without a table the lane
// helpers return -3. A power request picks an operation and repeats it over the lanes of one side
// of a port; okl_dsw_set_port_io combines such requests into a direction. Audio calls bypass the
// table and go straight to the audio module.
okl_xpt_api_t *g_p_okl_xpt_api = nullptr;
// Owns the loaded library. The table lies inside that library, so both pointers are cleared
// together.
static void *s_libhandle = nullptr;

namespace {
constexpr int kNoPlugin = -4;   // em_err_open
constexpr int kNoTable = -3;    // em_err_obj_invalid
// The table is loaded, but its entry for the requested operation is null.
constexpr int kNoOperation = -10;

using LaneOp = int (*)(int, u8, u8, u8);
using LaneForceOp = int (*)(int, u8, u8, u8, u8);

// Applies op to lanes 0..3; a failing lane stops the rest.
int each_lane(int fd, LaneOp op, u8 side, u16 port)
{
    // This test must come first: the pickers give null both without a table and without the
    // operation, and only this order tells -3 from -10.
    if (g_p_okl_xpt_api == nullptr)
        return kNoTable;
    if (op == nullptr)
        return kNoOperation;
    int rc = 0;
    // A negative result ends the loop and is returned, but lanes already done stay changed: if
    // lane 1 fails, lane 0 keeps its new state and lanes 2 and 3 are untouched. The table takes an
    // 8-bit port, so port must not exceed 255.
    for (u8 lane = 0; lane < OKL_XPT_LANES && rc >= 0; ++lane)
        rc = op(fd, side, static_cast<u8>(port), lane);
    return rc;
}

// The same walk and return codes as each_lane, with val passed unchanged to every lane.
int each_lane_force(int fd, LaneForceOp op, u8 side, u16 port, u8 val)
{
    if (g_p_okl_xpt_api == nullptr)
        return kNoTable;
    if (op == nullptr)
        return kNoOperation;
    int rc = 0;
    for (u8 lane = 0; lane < OKL_XPT_LANES && rc >= 0; ++lane)
        rc = op(fd, side, static_cast<u8>(port), lane, val);
    return rc;
}

// The pickers run while the arguments of each_lane are evaluated, before its own table test, so
// they must cope with a missing table themselves.
LaneOp poweron() { return g_p_okl_xpt_api ? g_p_okl_xpt_api->channel_poweron : nullptr; }
LaneOp poweroff() { return g_p_okl_xpt_api ? g_p_okl_xpt_api->channel_poweroff : nullptr; }
LaneForceOp poweron_f() { return g_p_okl_xpt_api ? g_p_okl_xpt_api->channel_poweron_forceval : nullptr; }
LaneForceOp poweroff_f() { return g_p_okl_xpt_api ? g_p_okl_xpt_api->channel_poweroff_forceval : nullptr; }

// Can be called repeatedly. It does not run the plug-in's own destroy operation;
// okl_dsw_class_destroy does that first.
void unload()
{
    if (s_libhandle != nullptr)
        dlclose(s_libhandle);
    s_libhandle = nullptr;
    g_p_okl_xpt_api = nullptr;
}
}  // namespace

int okl_dsw_class_init(int spp_fid, int devtype, int mainver, int b_reset_swchip)
{
    char name[64];
    std::snprintf(name, sizeof(name), OKL_XPT_PLUGIN_NAME_FMT, devtype);
    // Drops any library from an earlier call, so a failed load leaves no old table in use.
    unload();
    // Lazy binding resolves the plug-in's functions at their first call, so a missing one may not
    // show up here.
    s_libhandle = dlopen(name, RTLD_LAZY);
    if (s_libhandle == nullptr) {
        const char *err = dlerror();
        syslog(LOG_ERR, "func=[%s]dlopen:%s\n", __func__, err ? err : name);
        // An unsupported chassis is refused here, while the session can still fail
        // cleanly, rather than ending the process.
        syslog(LOG_ERR, "func=[%s]device type %d has no switch-chip plug-in %s: session refused", __func__,
               devtype, name);
        return kNoPlugin;
    }
    // Clears any older error, so that the text read after dlsym belongs to dlsym alone.
    dlerror();
    void *sym = dlsym(s_libhandle, OKL_XPT_API_SYMBOL);
    const char *err = dlerror();
    // A symbol can be found and still be null, so the error text and the pointer are both tested.
    if (err != nullptr || sym == nullptr) {
        syslog(LOG_ERR, "func=[%s]dlopen:%s\n", __func__, err ? err : OKL_XPT_API_SYMBOL);
        syslog(LOG_ERR, "func=[%s]%s has no table %s: session refused", __func__, name, OKL_XPT_API_SYMBOL);
        // Comes after the logging, because closing the library may overwrite the text that err
        // points to.
        unload();
        return kNoPlugin;
    }
    g_p_okl_xpt_api = static_cast<okl_xpt_api_t *>(sym);
    // The library stays loaded here and also when init fails; okl_dsw_class_destroy releases it.
    if (g_p_okl_xpt_api->init == nullptr)
        return kNoOperation;
    return g_p_okl_xpt_api->init(spp_fid, mainver, b_reset_swchip);
}

// The plug-in's destroy must run while its code is still mapped, hence before the unload. Without
// a loaded table the call has no effect.
void okl_dsw_class_destroy(void)
{
    if (g_p_okl_xpt_api != nullptr && g_p_okl_xpt_api->destroy != nullptr)
        g_p_okl_xpt_api->destroy(0);
    unload();
}

// For port 18 this calls the power-on operation for lanes 0 to 3 of input 18. The three below
// differ only in operation and side.
int okl_dsw_powerup_in(int spp_fid, u16 port) { return each_lane(spp_fid, poweron(), OKL_XPT_IO_IN, port); }
int okl_dsw_powerup_out(int spp_fid, u16 port) { return each_lane(spp_fid, poweron(), OKL_XPT_IO_OUT, port); }
int okl_dsw_powerdown_in(int spp_fid, u16 port) { return each_lane(spp_fid, poweroff(), OKL_XPT_IO_IN, port); }
int okl_dsw_powerdown_out(int spp_fid, u16 port) { return each_lane(spp_fid, poweroff(), OKL_XPT_IO_OUT, port); }

int okl_dsw_powerup_in_forceval(int spp_fid, u16 port, u8 forceval)
{
    return each_lane_force(spp_fid, poweron_f(), OKL_XPT_IO_IN, port, forceval);
}
int okl_dsw_powerup_out_forceval(int spp_fid, u16 port, u8 forceval)
{
    return each_lane_force(spp_fid, poweron_f(), OKL_XPT_IO_OUT, port, forceval);
}
int okl_dsw_powerdown_in_forceval(int spp_fid, u16 port, u8 forceval)
{
    return each_lane_force(spp_fid, poweroff_f(), OKL_XPT_IO_IN, port, forceval);
}
int okl_dsw_powerdown_out_forceval(int spp_fid, u16 port, u8 forceval)
{
    return each_lane_force(spp_fid, poweroff_f(), OKL_XPT_IO_OUT, port, forceval);
}

// Closes an output by switching each of its lanes to the same lane of port 0 in the input
// position. A failing lane stops the rest, as in each_lane.
int okl_dsw_close_out(int spp_fid, u16 port)
{
    if (g_p_okl_xpt_api == nullptr)
        return kNoTable;
    if (g_p_okl_xpt_api->tmds_channel_switch == nullptr)
        return kNoOperation;
    int rc = 0;
    for (u8 lane = 0; lane < OKL_XPT_LANES && rc >= 0; ++lane)
        rc = g_p_okl_xpt_api->tmds_channel_switch(spp_fid, 0, lane, static_cast<u8>(port), lane);
    return rc;
}

// The mirror of okl_dsw_close_out: port 0 takes the output position.
int okl_dsw_close_in(int spp_fid, u16 port)
{
    if (g_p_okl_xpt_api == nullptr)
        return kNoTable;
    if (g_p_okl_xpt_api->tmds_channel_switch == nullptr)
        return kNoOperation;
    int rc = 0;
    for (u8 lane = 0; lane < OKL_XPT_LANES && rc >= 0; ++lane)
        rc = g_p_okl_xpt_api->tmds_channel_switch(spp_fid, static_cast<u8>(port), lane, 0, lane);
    return rc;
}

// Makes a port an input or an output by powering its own side as asked and shutting the opposite
// side. For an output with power on, the output lanes go up and then the input lanes of the same
// port go down. Mixed and undefined ports return 0 untouched; unknown values give -2.
int okl_dsw_set_port_io(int spp_fid, u8 portid, EM_MATRIX_IO_TYPE io, EM_MATRIX_POWER_STATE powerstate)
{
    if (io == em_matrix_mix || io == em_matrix_ioundefine)
        return 0;
    if (io != em_matrix_in && io != em_matrix_out)
        return -2;
    // Own side first, then the other side of the crosspoint.
    const bool out = io == em_matrix_out;
    auto up_own = out ? okl_dsw_powerup_out : okl_dsw_powerup_in;
    auto down_own = out ? okl_dsw_powerdown_out : okl_dsw_powerdown_in;
    auto down_other = out ? okl_dsw_powerdown_in : okl_dsw_powerdown_out;
    int rc;
    switch (powerstate) {
    case em_matrix_poweroff:
        rc = down_own(spp_fid, portid);
        // The other side is left alone when the own side failed, so the first error is what the
        // caller sees.
        if (rc >= 0)
            rc = down_other(spp_fid, portid);
        return rc;
    case em_matrix_poweron:
        rc = up_own(spp_fid, portid);
        if (rc >= 0)
            rc = down_other(spp_fid, portid);
        return rc;
    case em_matrix_powernochange:
        // The own side keeps its present power; only the opposite side is shut.
        return down_other(spp_fid, portid);
    default:
        return -2;
    }
}

int okl_dsw_sw_audio(int spp_fid, u16 outid, u16 inid) { return okl_sw_audio_switch(spp_fid, outid, inid); }
int okl_dsw_close_audio_out(int spp_fid, u16 outid) { return okl_sw_audio_close_out(spp_fid, outid); }
int okl_dsw_set_audio_dir(int spp_fid, u16 port_id, EM_MATRIX_IO_TYPE io_type)
{
    return okl_sw_audio_set_direction(spp_fid, port_id, io_type);
}
