// Delay step of an output port: kept in the state database, taken by the output card.
#include "okl_dbTablePipe.h"
#include "okl_prtl_outcard.h"
#include "okl_xbar_card_txn.h"
#include "okl_xbar_pipe_io.h"
#include "okl_xbar_port_param_intra.h"

using namespace okl_xbar::portparam;

namespace {

// Reads an output port's delay step from the database, or sends a new one to the port's card and
// records it if the card accepts. Both directions first require a real port whose stored video
// direction is output.
constexpr u8 kDelaySteps = 16;

bool output_port(OBJ_OKL_XBAR_HANDLE *h, u32 port)
{
    return real_port(h, port) && okl_xbar_get_video_pipe_io(h, port) == em_matrix_out;
}

}  // namespace

int okl_xbar_get_port_delay(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id)
{
    if (!output_port(handle, port_id))
        return -2;
    const int delay = okl_db_pipe_get_output_delay(static_cast<int>(port_id), em_matrix_port_v);
    return delay < 0 ? -8 : delay;
}

int okl_xbar_set_port_delay(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id, u8 delay_step)
{
    // Steps 0 to 15 pass; 16 is refused before the card is contacted.
    if (delay_step >= kDelaySteps || !output_port(handle, port_id))
        return -2;
    int rc;
    {
        okl_xbar::cardtxn::CardExchange x(handle, static_cast<u32>(slot_of(handle, port_id)), __func__);
        if (x.status() != 0)
            return x.status();
        rc = okl_inner_prtl_outport_delay(port_byte(handle, port_id), delay_step);
    }
    // Runs after the exchange has ended with its block. A negative card result keeps the old
    // stored step, and the caller gets the card's result, not the database's.
    if (rc >= 0)
        okl_db_pipe_set_output_delay(static_cast<int>(port_id), em_matrix_port_v, delay_step);
    return rc;
}
