// Switch-ready commands after an input changed: one route, and every output of an input.
#include <syslog.h>

#include <vector>

#include "okl_dbTable.h"
#include "okl_exfunction.h"
#include "okl_xbar_card_info.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_resend.h"
#include "okl_xbar_resend_params.h"
#include "okl_xbar_slot.h"

namespace {
// Tells output cards that the input they show has changed. The broadcast looks up the outputs
// routed from the input, takes the hardware lock once and sends one command per ready output
// through okl_xbar_send_cmd_when_sw, which takes no lock itself. Results are gathered while the
// lock is held and written to the database as re-send counts after it is released.
constexpr int kVideo = 0;
constexpr int kMaxOutputs = 64;
// Count stored after a failed send; failed calls of okl_xbar_resend_switch_command then take it
// down through 2 and 1 to 0.
constexpr int kRetries = 3;
}  // namespace

int okl_xbar_send_cmd_when_sw(OBJ_OKL_XBAR_HANDLE *handle, OBJ_OKL_XBAR_SW_PORT *phy_in,
                              OBJ_OKL_XBAR_SW_PORT *phy_out)
{
    if (handle == nullptr || phy_in == nullptr || phy_out == nullptr)
        return -2;
    const u32 in = phy_in->port;
    const u32 out = phy_out->port;
    // Without an input there is nothing to announce, and 0 makes the caller treat it as done.
    if (in == 0)
        return 0;
    okl_xbar::SwReady cmd;
    u32 addressed = out;
    const int slot = static_cast<int>((out + 1) / 2);
    const int seamless = okl_db_cardsml_get_physical_port_id(slot);
    if (seamless >= 1) {
        // Only the seamless output is shown; the command goes to the buffer not free.
        if (static_cast<u32>(seamless) != out)
            return 0;
        // The seamless item names the output's own position, while cmd.position below names the
        // buffer. It must be set before input_params, which adds the signal bit to a positive
        // value.
        cmd.seamless = static_cast<s8>(okl_xbar::port_position(out));
        const int free_buffer = okl_db_cardsml_get_physical_freebuffer_id(slot);
        syslog(LOG_DEBUG, "func=[%s]Now Free Buffer ID = OUT_%d;", __func__, free_buffer);
        if (free_buffer < 1)
            return -9;
        // The two buffers are the card's two ports, so the shown one is the neighbour of the free
        // one: free 6 gives 5, free 5 gives 6. The slot stays the same.
        addressed = static_cast<u32>(free_buffer % 2 == 0 ? free_buffer - 1 : free_buffer + 1);
        phy_out->port = static_cast<u16>(addressed);
    }
    const u32 out_slot = (addressed + 1) / 2;
    if (!okl_xbar::card_ready(handle, out_slot, em_matrix_out))
        return -9;
    const int generation = okl_xbar_get_card_infor_generation(handle, out_slot);
    okl_xbar::input_params(handle, in, cmd);
    syslog(LOG_DEBUG, "func=[%s]IN_%d hdcp%d_%d; scdc 0x%04X;", __func__, in, cmd.hdcp_mode, cmd.hdcp_version,
           cmd.scdc);
    cmd.position = okl_xbar::port_position(addressed);
    okl_xbar::UartRoute route(handle->sppfd);
    route.adopt();
    if (okl_xbar_set_back_uart(handle, out_slot) != 0)
        return -9;
    if (!okl_xbar::takes_swready(generation))
        return -3;
    const int rc = okl_xbar::send_swready(generation, cmd);
    route.close();
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]cmd_0x0D %d>%d - result = %d;", __func__, in, addressed, rc);
        return -9;
    }
    return 0;
}

int okl_xbar_send_cmd_when_audio_sw(OBJ_OKL_XBAR_HANDLE *handle, OBJ_OKL_XBAR_SW_PORT *phy_in,
                                    OBJ_OKL_XBAR_SW_PORT *phy_out)
{
    (void)handle;
    (void)phy_in;
    (void)phy_out;
    return 0;
}

void okl_xbar_broadcast_input_signal_change(OBJ_OKL_XBAR_HANDLE *handle, u32 input_port_id)
{
    if (handle == nullptr || input_port_id == 0 || input_port_id > handle->devtype)
        return;
    int32_t list[kMaxOutputs] = {};
    const int n = okl_db_connect_get_all_output_port_Id(kVideo, static_cast<int>(input_port_id), list, kMaxOutputs);
    if (n <= 0)
        return;
    // Entries start at 0, so an output skipped because its card is not ready ends with no re-sends
    // pending.
    std::vector<int> counts(static_cast<size_t>(n), 0);
    {
        okl_xbar::HwLock lock(handle);
        if (!lock)
            return;
        // Every other output first: the two ports of one card do not follow each other.
        for (int start = 0; start < 2; ++start) {
            // With five outputs the order of positions is 0, 2, 4, 1, 3.
            for (int i = start; i < n; i += 2) {
                const u32 out = static_cast<u32>(list[i]);
                if (!okl_xbar::card_ready(handle, (out + 1) / 2, em_matrix_out))
                    continue;
                syslog(LOG_DEBUG, "func=[%s]IN_%d > OUT_%d; \n", __func__, input_port_id, out);
                OBJ_OKL_XBAR_SW_PORT phy_in{};
                OBJ_OKL_XBAR_SW_PORT phy_out{};
                phy_in.port = static_cast<u16>(input_port_id);
                phy_out.port = static_cast<u16>(out);
                // Any failure code leads to the same count. It is kept by list position, since
                // phy_out.port may now name a buffer instead of the output.
                counts[static_cast<size_t>(i)] = okl_xbar_send_cmd_when_sw(handle, &phy_in, &phy_out) == 0 ? 0 : kRetries;
            }
        }
    }
    // Reached only if the lock was taken; otherwise the old counts stay as they were.
    for (int i = 0; i < n; ++i)
        okl_db_cmd_set_sendcount(list[i], counts[static_cast<size_t>(i)]);
}
