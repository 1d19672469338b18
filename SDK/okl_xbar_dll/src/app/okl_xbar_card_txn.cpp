// One locked exchange with the card of a slot.
#include "okl_xbar_card_txn.h"

#include <syslog.h>

#include "okl_baseuart.h"
#include "okl_exfunction.h"

namespace okl_xbar::cardtxn {

// Takes the hardware lock first and only then touches the UART, flushing it if asked before the
// route to the slot opens. Failure is reported through status(), which callers must test before
// they talk to the card.
CardExchange::CardExchange(OBJ_OKL_XBAR_HANDLE *h, u32 slot, const char *func, unsigned flags)
    : lock_(h), route_(h != nullptr ? h->sppfd : -1)
{
    if (!lock_) {
        status_ = -5;
        return;
    }
    if (flags & kFlushUart)
        okl_buart_empty_wr(h->comfd);
    // Board routes count from 0, so slot 1 opens route 0; slot 0 is refused before the
    // subtraction.
    const bool routed = (flags & kCloseRoutes)
                            ? route_.open_slot(slot)
                            : slot >= 1 && okl_exf_board_uartpipe_open(h->sppfd, static_cast<int>(slot) - 1) == 0;
    if (!routed) {
        syslog(LOG_ERR, "func=[%s]switch inner uart ERR \n", func);
        end();
        status_ = -1;
    }
}

}  // namespace okl_xbar::cardtxn
