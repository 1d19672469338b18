// Polling of a normal card: input signals of an input card, displays of an output card;
// changes are stored, published and followed by lane power, EDID and re-sends.
#ifndef OKL_CARD_POLL_H
#define OKL_CARD_POLL_H

#include "okl_module_card.h"

// Change classes of the comparisons; the first match wins.
enum {
    kChangeNullRecord = -1,
    kChangeNone = 0,
    kChangePresence = 1,  // signal or display appeared or went
    kChangeMajor = 2,     // HDCP, SCDC, resolution (inputs) / HDCP (outputs)
    kChangeMinor = 3      // rate, colour space or depth (inputs) / abilities (outputs)
};

int okl_card_work_normal_input_objcmp(const OKL_XBAR_OBJ_INPUT_SIGNAL *stored, const OKL_XBAR_OBJ_INPUT_SIGNAL *fresh);
int okl_card_work_normal_output_objcmp(const OKL_XBAR_OBJ_OUTPUT_DISPLAY *stored,
                                       const OKL_XBAR_OBJ_OUTPUT_DISPLAY *fresh);

// One poll; who_use_me only tells who called (1 the timed poll, 0 the interrupt pass).
void okl_card_work_normal_input(CModuleCard *card, int who_use_me);
void okl_card_work_normal_output(CModuleCard *card);

// The output's load EDID from the display (status 1..3) or the port's default (0).
void okl_card_work_update_output_db_edid(OBJ_OKL_XBAR_HANDLE *handle, u32 port, int display_status);

#endif
