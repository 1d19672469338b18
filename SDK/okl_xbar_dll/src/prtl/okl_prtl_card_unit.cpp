/*
 * Sends two orders without data bytes, factory reset and information query, for whichever card
 * unit is passed in: each builds its frame in the unit's send buffer, exchanges it with a
 * one-second wait and judges the reply in the receive buffer.
 */
#include "okl_prtl_card_unit.h"

#include <sys/time.h>
#include <syslog.h>

#include "okl_basetool.h"

namespace oklprtl {

namespace {
constexpr u32 kReplyWaitMs = 1000;
constexpr u8 kInformationSub = 0x01;
} // namespace

OKL_ERROR unit_factory(const Unit &unit, u8 order, u8 fac_mode)
{
    const int len = add_head(unit, OKL_INPRTL_ADDRESS, order, fac_mode, 1);
    return accepted_reply(unit.recv, exchange(unit, len, kReplyWaitMs), order);
}

OKL_ERROR unit_information(const Unit &unit, u8 order, u8 *getbuf, u16 buflen, u16 *getlen,
                           const char *caller)
{
    if (!getbuf || !getlen || buflen < 6)
        return em_err_inparam;
    const int len = add_head(unit, OKL_INPRTL_ADDRESS, order, kInformationSub, 1);
    timeval start;
    gettimeofday(&start, nullptr);
    const int n = exchange(unit, len, kReplyWaitMs);
    // Silence and transport errors are only logged here; payload_reply turns the same n into the
    // returned code.
    if (n <= 0) {
        timeval end;
        gettimeofday(&end, nullptr);
        syslog(LOG_DEBUG, "func=[%s]RECV CMD = 0; (res=%d, TIMEOUT=%ld)", caller, n,
               static_cast<long>(okl_btool_timestep(&start, &end)));
    }
    return payload_reply(unit.recv, n, order, getbuf, buflen, getlen);
}

} // namespace oklprtl
