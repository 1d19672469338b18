// Routing the card UART to a slot inside a caller's hardware lock.
#include <syslog.h>
#include <unistd.h>

#include "okl_baseuart.h"
#include "okl_exfunction.h"
#include "okl_xbar_slot.h"
#include "okl_wait.h"

namespace {
// Pipe of the fan and environment board, reached as slot 0.
constexpr int kFanBoardPipe = OKL_EXF_SLOT_FANBOARD - 1;
constexpr useconds_t kSettle = 1000;
}  // namespace

int okl_xbar_set_back_uart(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    if (handle == nullptr || slot_id > OKL_EXF_CARD_SLOT_MAX)
        return -2;
    const int pipe = slot_id == 0 ? kFanBoardPipe : static_cast<int>(slot_id) - 1;
    if (okl_exf_board_uartpipe_open(handle->sppfd, pipe) != 0) {
        syslog(LOG_ERR, "func=[%s]slot %u route error", __func__, slot_id);
        return -3;
    }
    // Bytes left from the previous slot would be taken for this card's reply.
    okl_buart_empty_wr(handle->comfd);
    okl_wait_us(kSettle);
    return 0;
}
