// Card factory reset: the card restores its factory settings, and the hardware server
// brings it up again.
#include <syslog.h>

#include "okl_prtl_incard.h"
#include "okl_prtl_outcard.h"
#include "okl_xbar_card_info.h"
#include "okl_xbar_card_net_intra.h"
#include "okl_xbar_card_txn.h"

// Checks the slot, the direction and the mode, sends the reset to the card and returns the card
// call's result.
int okl_xbar_card_factory(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_IO_TYPE io_type,
                          EM_MATRIX_FACTORY_MODE mode)
{
    if (okl_xbar::cardnet::bad_slot(h, slot_id) || io_type < em_matrix_in || io_type > em_matrix_ioundefine ||
        (mode != em_matrix_oklen_mode && mode != em_matrix_nelvor_mode))
        return -2;
    // The direction selects between the output-card and the input-card command below, so the
    // caller's claim has to match the stored record.
    if (okl_xbar_get_card_infor_direction(h, slot_id) != io_type)
        return -2;
    int rc;
    {
        // The block ends the exchange with the card before the result is logged and the server is
        // signalled.
        okl_xbar::cardtxn::CardExchange x(h, slot_id, __func__);
        if (x.status() != 0)
            return x.status();
        const u8 m = static_cast<u8>(mode);
        rc = io_type == em_matrix_out ? okl_inner_prtl_outcard_factory(m) : okl_inner_prtl_incard_factory(m);
    }
    syslog(LOG_DEBUG, "func=[%s]Factory Slot[%d]_type_%d = %d;", __func__, static_cast<int>(slot_id),
           static_cast<int>(io_type), rc);
    // The server is told only about a successful reset, and only while no inner signals are
    // disabled in the handle.
    if (rc == 0 && h->inner_sig_disable_map == 0)
        okl_xbar_dlltoServer_innersignal_card_network(h, slot_id, em_matrix_card_param_irq_reset);
    return rc;
}
