// Rebuilding a card's seamless-switching record from its ports' seamless-enable
// parameter (14): which board port is the seamless output, which buffer is free and what
// each buffer shows.
#include <syslog.h>

#include <array>

#include "okl_dbTableCardSeamless.h"
#include "okl_dbTablePipe.h"
#include "okl_xbar_card_info.h"
#include "okl_xbar_port_param.h"
#include "okl_xbar_probe.h"
#include "okl_xbar_video_switch.h"

namespace {

// Reads the seamless-enable value of a card's two ports, folds the answers into a two-bit flag and
// writes what follows from it into the card's seamless record. The checks and reads come before
// the reset, so a card that is not in the normal state keeps its old record. After the reset, the
// seamless output and the free buffer follow from the flag alone, while the input of each buffer
// is taken from the crosspoint state.
constexpr int kSeamlessOn = 2;
constexpr int kClipperOn = 1;
constexpr int kVideo = 0;

// Seamless-enable value of one port, or the negative read result.
int seamless_value(OBJ_OKL_XBAR_HANDLE *h, u32 port, int &value)
{
    std::array<u32, 8> v{};
    u16 n = 0;
    const int rc = okl_xbar_get_port_parameter_value(h, port, em_seamless_enable, v.data(), v.size(), &n);
    // An answer without values counts as 0, which is neither seamless nor clipper on.
    value = n > 0 ? static_cast<int>(v[0]) : 0;
    return rc;
}

int routed_input(OBJ_OKL_XBAR_HANDLE *h, u32 out)
{
    const int in = okl_xbar_get_video_switch_state(h, out);
    // A failed state read becomes input 0, so no negative code reaches the record.
    return in < 0 ? 0 : in;
}

}  // namespace

int okl_xbar_refresh_card_seamless_information(void *handle, u32 slot_id)
{
    auto *h = static_cast<OBJ_OKL_XBAR_HANDLE *>(handle);
    syslog(LOG_DEBUG, "func=[%s]Check Slot%d Seamless States Start", __func__, static_cast<int>(slot_id));
    if (h == nullptr || slot_id == 0 || slot_id > h->slot_number)
        return -2;
    if (okl_xbar_get_card_infor_workstatus(h, slot_id) != em_matrix_card_normal)
        return -2;

    const int slot = static_cast<int>(slot_id);
    const u32 odd = 2 * slot_id - 1;
    const u32 even = 2 * slot_id;
    int flag = 0;
    // The even port goes first and is shifted up, so bit 1 stands for the even port and bit 0 for
    // the odd one. The shift precedes the read, so a failed read still leaves a 0 bit in the right
    // place.
    for (const u32 port : {even, odd}) {
        flag <<= 1;
        int value = 0;
        const int rc = seamless_value(h, port, value);
        if (rc != 0) {
            syslog(LOG_ERR, "func=[%s]Port[%d] CMD_0x08_00_14 = %d;", __func__, static_cast<int>(port), rc);
            continue;
        }
        syslog(LOG_DEBUG, "func=[%s]Slot%d Port%d Func_SealmessValue = %d;", __func__, slot, static_cast<int>(port),
               value);
        if (value == kSeamlessOn)
            flag |= 1;
        okl_db_pipe_set_clipper_status(static_cast<int>(port), kVideo, value == kClipperOn ? 1 : 0);
    }

    okl_db_cardsml_reset_record(slot);
    syslog(LOG_DEBUG, "func=[%s]Slot%d Seamless Flag= %d;", __func__, slot, flag);
    if (flag == 0)
        return 0;
    if (flag == 3) {
        // A card has one seamless output; two claimed ones leave the card without any
        // rather than guess which buffer pair is meant.
        syslog(LOG_ERR, "func=[%s]Slot%d both ports report seamless, no seamless output kept;", __func__, slot);
        return 0;
    }

    // Odd port alone: flag 1, board port 0, free buffer 1. Even port alone: flag 2, board port 1,
    // free buffer 0; for slot 3 that means output 6 is seamless and port 5 is free.
    const int board_port = flag - 1;
    okl_db_cardsml_set_board_port_id(slot, board_port);
    syslog(LOG_DEBUG, "func=[%s]Set Slot%d Seamless outport=%d;", __func__, slot, board_port);
    const int free_buffer = flag & 1;
    okl_db_cardsml_set_board_freebuffer_id(slot, free_buffer);
    syslog(LOG_DEBUG, "func=[%s]Set Slot%d Seamless free_buffer=%d;", __func__, slot, free_buffer);

    const std::array<u32, 2> phys{odd, even};
    std::array<int, 2> inputs{};
    for (int bp = 0; bp < 2; ++bp) {
        inputs[bp] = routed_input(h, phys[bp]);
        okl_db_cardsml_set_seamless_swchip_inport(slot, bp, inputs[bp]);
        syslog(LOG_DEBUG, "func=[%s]Set Slot%d Seamless SwChip[%d]=%d;", __func__, slot, static_cast<int>(phys[bp]),
               inputs[bp]);
    }
    okl_db_cardsml_set_seamless_inport(slot, inputs[board_port]);
    syslog(LOG_DEBUG, "func=[%s]Set Slot%d Seamless inport=%d;", __func__, slot, inputs[board_port]);
    return 0;
}
