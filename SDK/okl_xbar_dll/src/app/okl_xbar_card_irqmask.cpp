// The EPLD card interrupt mask, kept in line with what the stored card records say.
#include <syslog.h>

#include <vector>

#include "okl_xbar_card_info.h"
#include "okl_exfunction.h"

int okl_xbar_update_card_IRQMask(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr)
        return -2;
    // Read before locking: the records are database state, the lock guards only the EPLD.
    std::vector<u16> masked;
    for (u32 slot = 1; slot <= handle->slot_number; ++slot) {
        if (okl_xbar_get_card_infor_irq(handle, slot) != em_matrix_card_irq_enable)
            masked.push_back(static_cast<u16>(slot));
    }
    if (okl_xbar_lock(handle, 0) != 0) {
        syslog(LOG_ERR, "func=[%s]hardware lock failed", __func__);
        return -5;
    }
    okl_exf_board_set_IRQMask(handle->sppfd, masked.data(), static_cast<int>(masked.size()));
    okl_xbar_unlock(handle);
    return 0;
}
