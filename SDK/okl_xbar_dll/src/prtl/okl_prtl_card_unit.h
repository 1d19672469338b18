/* Orders that the input- and output-card units carry alike, each with its own buffers,
 * order code and check byte (internal to src/prtl). */
#ifndef OKL_PRTL_CARD_UNIT_H
#define OKL_PRTL_CARD_UNIT_H

#include "okl_prtl_frame.h"

namespace oklprtl {

/* Factory reset (sub = fac_mode); the card must answer with the accepted status. */
OKL_ERROR unit_factory(const Unit &unit, u8 order, u8 fac_mode);

/* Information query (sub 0x01): the reply's payload, format byte first, into getbuf.
 * caller names the public function in the no-reply log line. */
OKL_ERROR unit_information(const Unit &unit, u8 order, u8 *getbuf, u16 buflen, u16 *getlen,
                           const char *caller);

} // namespace oklprtl

#endif
