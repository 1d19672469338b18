// One retry of an output's switch-ready command, and its re-send count.
#include <syslog.h>

#include "okl_dbTable.h"
#include "okl_exfunction.h"
#include "okl_xbar_card_info.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_resend.h"
#include "okl_xbar_resend_params.h"

namespace {

// Retries the switch-ready command of one output and keeps its re-send count. The retry works out
// which port and input to address, builds the command from the database, then sends it under a
// hardware lock it takes itself. Success, or nothing to send, clears the count; a failed send
// lowers it by one. A lock that cannot be taken leaves the count alone, so the retry stays due.
constexpr int kVideo = 0;
constexpr int kSyncType = em_matrix_btype_Y9S;

void clear_count(u32 port) { okl_db_cmd_set_sendcount(static_cast<int>(port), 0); }

// What the retry addresses: the port itself, or the shown buffer of a seamless output.
struct Target {
    u32 input = 0;
    u32 addressed = 0;
    s8 seamless = -1;
};

// false: nothing to send (no route, or p is a hidden port of a seamless card).
bool target_of(u32 p, Target &t)
{
    const int slot = static_cast<int>((p + 1) / 2);
    const int seamless = okl_db_cardsml_get_physical_port_id(slot);
    if (seamless < 1) {
        const int in = okl_db_connect_get_input_port_id(kVideo, static_cast<int>(p));
        // An output routed from its own port number has no input to announce, just like one
        // without a route.
        if (in < 1 || static_cast<u32>(in) == p)
            return false;
        t.input = static_cast<u32>(in);
        t.addressed = p;
        return true;
    }
    if (static_cast<u32>(seamless) != p)
        return false;
    // Names the seamless output, while addressed names the buffer behind it.
    t.seamless = static_cast<s8>(okl_xbar::port_position(p));
    const int free_buffer = okl_db_cardsml_get_physical_freebuffer_id(slot);
    if (free_buffer < 1)
        return false;
    const bool even = free_buffer % 2 == 0;
    t.addressed = static_cast<u32>(even ? free_buffer - 1 : free_buffer + 1);
    // Index 0 is the odd buffer and 1 the even one, so this reads the input of the shown buffer.
    // With slot 3 and free buffer 6, the shown buffer is 5, at index 0.
    const int in = okl_db_cardsml_get_seamless_swchip_inport(slot, even ? 0 : 1);
    if (in < 1)
        return false;
    t.input = static_cast<u32>(in);
    return true;
}

}  // namespace

void okl_xbar_resend_switch_command(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id)
{
    if (handle == nullptr || output_port_id == 0 || output_port_id > handle->devtype)
        return;
    const u32 p = output_port_id;
    const u32 slot = (p + 1) / 2;
    Target t;
    if (!target_of(p, t)) {
        // Clearing the count ends the retries for an output that has nothing to send.
        clear_count(p);
        return;
    }
    syslog(LOG_DEBUG, "func=[%s]IN_%d > OUT_%d; \n", __func__, t.input, p);
    if (!okl_xbar::card_ready(handle, slot, em_matrix_out)) {
        clear_count(p);
        return;
    }
    const int generation = okl_xbar_get_card_infor_generation(handle, slot);
    const bool sync_card = okl_xbar_get_card_infor_typeid(handle, slot) == kSyncType;
    okl_xbar::SwReady cmd;
    // Has to come before input_params, which adds the signal bit only to a seamless value already
    // set.
    cmd.seamless = t.seamless;
    cmd.position = okl_xbar::port_position(t.addressed);
    okl_xbar::input_params(handle, t.input, cmd);
    int rc;
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return;
        okl_xbar::UartRoute route(handle->sppfd);
        route.open_slot(slot);
        // A card of a later generation takes no switch-ready: nothing to retry.
        rc = okl_xbar::takes_swready(generation) ? okl_xbar::send_swready(generation, cmd) : 0;
        route.close();
        // Runs whatever the send returned, after the UART route is closed but still under the
        // hardware lock. The port frozen is the addressed buffer, which on a seamless card may
        // differ from the requested output.
        if (sync_card) {
            syslog(LOG_DEBUG, "func=[%s]OutPort_%d Reset SYNC Active; \n", __func__, t.addressed);
            const u16 frozen = static_cast<u16>(t.addressed);
            okl_exf_port_set_SYNC_freeze(handle->sppfd, &frozen, 1);
            okl_exf_port_set_SYNC_active_ALL(handle->sppfd);
        }
    }
    if (rc == 0) {
        clear_count(p);
        return;
    }
    syslog(LOG_ERR, "func=[%s]cmd_0x0D - result = %d;", __func__, rc);
    const int old = okl_db_cmd_get_sendcount(static_cast<int>(p));
    // 3 becomes 2, 2 becomes 1, and 1, 0 or a negative read result becomes 0.
    const int left = old > 1 ? old - 1 : 0;
    okl_db_cmd_set_sendcount(static_cast<int>(p), left);
    syslog(LOG_ERR, "func=[%s]resend count = %d; \n", __func__, left);
}

int okl_xbar_get_resend_switch_command_count(OBJ_OKL_XBAR_HANDLE *handle, u32 output_port_id)
{
    if (handle == nullptr || output_port_id == 0 || output_port_id > handle->devtype)
        return -2;
    const int n = okl_db_cmd_get_sendcount(static_cast<int>(output_port_id));
    // A negative database result is turned into one code, so callers can tell it from a count.
    return n < 0 ? -12 : n;
}
