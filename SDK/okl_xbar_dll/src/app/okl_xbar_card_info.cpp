// Card records in tabcard: the core's store and the getters every program uses. Only the
// state database is touched here; the store ends with the interrupt-mask refresh.
#include <syslog.h>

#include "okl_xbar_card_info.h"
#include "okl_xbar_card_info_core.h"

#include "okl_dbTableCard.h"
#include "okl_dbTableCardNetwork.h"
#include "okl_dbTableCardSeamless.h"
#include "okl_dbTablePortEDID.h"
#include "okl_exfunction.h"

namespace {

// The accessors give -5 / -8 for a failed read; -2 also means "no row".
constexpr int kReadFailed = -2;

bool slot_ok(const OBJ_OKL_XBAR_HANDLE *handle, u32 slot) { return handle != nullptr && slot != 0; }

// Enumerated capability columns: 0..max as stored, anything else unknown.
int enum_column(OBJ_OKL_XBAR_HANDLE *handle, u32 slot, int (*get)(int), int max)
{
    if (!slot_ok(handle, slot))
        return -1;
    const int v = get(static_cast<int>(slot));
    // Everything outside the range collapses to -1: with a max of 1, a stored 2, a missing row
    // (-2) and a failed read (-5) all look the same to the caller.
    return (v >= 0 && v <= max) ? v : -1;
}

// Counting columns: a missing or unknown value (-2, -1) reads as 0, a failed read -1.
int count_column(OBJ_OKL_XBAR_HANDLE *handle, u32 slot, int (*get)(int))
{
    if (!slot_ok(handle, slot))
        return -1;
    const int v = get(static_cast<int>(slot));
    if (v < kReadFailed)
        return -1;
    return v < 0 ? 0 : v;
}

}  // namespace

// Writes the record column by column and returns 0, -2 for bad arguments, or the first database
// error below -2. The caller's record is modified when the card is not normal, because it is reset
// to the defaults before being stored.
int okl_xbar_set_card_information(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, OKL_XBAR_OBJ_CARD *card)
{
    if (handle == nullptr || card == nullptr || slot_id == 0 || card->slot_id != slot_id)
        return -2;
    // Taken before the defaults are applied, since they are written into the same record and the
    // answer is needed again after the store.
    const bool normal = card->card_status == em_matrix_card_normal;
    if (!normal)
        okl_xbar_set_cardObj_default(card);
    const int slot = static_cast<int>(slot_id);
    // A column refused for its value (-2) stays as it was; a write the database did not
    // take fails the store.
    int failed = 0;
    // Only the first failure is kept and the remaining columns are still written: results of 0,
    // -2, -8 and -5 leave failed at -8.
    const auto keep = [&failed](int rc) {
        if (rc < -2 && failed == 0)
            failed = rc;
    };
    // The state goes last: a reader that sees a normal card finds its other columns written.
    keep(okl_db_card_set_type(slot, card->type_id));
    keep(okl_db_card_set_version_major(slot, card->ver_major));
    keep(okl_db_card_set_version_minor(slot, card->ver_minor));
    keep(okl_db_card_set_version_build(slot, card->ver_build));
    keep(okl_db_card_set_direction(slot, card->io_dir));
    keep(okl_db_card_set_linkmode(slot, card->link_mode));
    keep(okl_db_card_set_generation(slot, card->gens));
    keep(okl_db_card_set_IAP_status(slot, card->iap_support));
    keep(okl_db_card_set_audiomatrix_status(slot, card->audiomatrix_support));
    keep(okl_db_card_set_network_status(slot, card->network_support));
    keep(okl_db_card_set_IRQ_status(slot, card->inner_irq_support));
    keep(okl_db_card_set_uart_setting_status(slot, card->uart_set_support));
    keep(okl_db_card_set_sync_status(slot, card->sync_support));
    keep(okl_db_card_set_subfun_number(slot, card->subfun_number));
    keep(okl_db_card_set_chip_type(slot, card->main_cpu_type));
    keep(okl_db_card_set_status(slot, card->card_status));
    // A slot without a normal card must not keep rows describing the card that was there. The
    // results of these deletions do not enter the return value.
    if (!normal) {
        okl_db_cardnet_reset_record(slot);
        okl_db_cardsml_reset_record(slot);
        // Each slot owns two ports, numbered 2 * slot - 1 and 2 * slot, so slot 3 drops the EDID
        // rows of ports 5 and 6.
        okl_db_portedid_delete_record(2 * slot - 1);
        okl_db_portedid_delete_record(2 * slot);
    }
    // Has to follow the writes, because the refresh reads the interrupt column back from the
    // database. It also takes the hardware lock. The net switch, controller and fan board slots do
    // not trigger it.
    if (slot_id != OKL_EXF_SLOT_NETSWITCH && slot_id != OKL_EXF_SLOT_CONTROLLER && slot_id != OKL_EXF_SLOT_FANBOARD)
        okl_xbar_update_card_IRQMask(handle);
    if (failed != 0)
        syslog(LOG_ERR, "func=[%s]slot[%d] card record not stored (%d)", __func__, slot, failed);
    return failed;
}

// A slot with no row reads as 0 here, and only a failed read or bad argument gives -1.
int okl_xbar_get_card_infor_workstatus(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return count_column(handle, slot_id, okl_db_card_get_status);
}

int okl_xbar_get_card_infor_typeid(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    if (!slot_ok(handle, slot_id))
        return -1;
    const int v = okl_db_card_get_type(static_cast<int>(slot_id));
    // Unlike the counting columns, a missing row is not turned into 0, so type 0 remains
    // distinguishable from no type.
    return v < 0 ? -1 : v;
}

int okl_xbar_get_card_infor_version(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    if (!slot_ok(handle, slot_id))
        return -1;
    int major = okl_db_card_get_version_major(static_cast<int>(slot_id));
    int minor = okl_db_card_get_version_minor(static_cast<int>(slot_id));
    // A failed read of either half fails the whole version, so a half-read number is never
    // returned.
    if (major < kReadFailed || minor < kReadFailed)
        return -1;
    // A missing half counts as 0 and each half is cut to one byte, so the two cannot overlap when
    // packed. Major 2 and minor 5 give (2 << 8) | 5 = 517; a missing major with minor 5 gives 5.
    major = major < 0 ? 0 : major & 0xFF;
    minor = minor < 0 ? 0 : minor & 0xFF;
    return (major << 8) | minor;
}

int okl_xbar_get_card_infor_ver_build(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return count_column(handle, slot_id, okl_db_card_get_version_build);
}

int okl_xbar_get_card_infor_direction(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    // The upper bound itself passes, so a direction stored as em_matrix_ioundefine comes back as
    // that value, while a missing row gives -1.
    return enum_column(handle, slot_id, okl_db_card_get_direction, em_matrix_ioundefine);
}

int okl_xbar_get_card_infor_linkmode(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return enum_column(handle, slot_id, okl_db_card_get_linkmode, em_matrix_card_dlink);
}

int okl_xbar_get_card_infor_generation(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return enum_column(handle, slot_id, okl_db_card_get_generation, em_matrix_card_gen_3);
}

int okl_xbar_get_card_infor_iap(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    // A flag column: the bound of 1 lets only 0 and 1 through. The audio-matrix, interrupt,
    // UART-setting and sync getters work the same way.
    return enum_column(handle, slot_id, okl_db_card_get_IAP_status, 1);
}

int okl_xbar_get_card_infor_audiomatrix(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return enum_column(handle, slot_id, okl_db_card_get_audiomatrix_status, 1);
}

int okl_xbar_get_card_infor_network(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    if (!slot_ok(handle, slot_id))
        return -1;
    // The column is a set of bits: 1 for network, 2 for command control, 4 for a net switch. The
    // extra bits count only together with the first, so 3, 5 and 7 are accepted while 2, 4 and 6
    // fall to -1.
    switch (okl_db_card_get_network_status(static_cast<int>(slot_id))) {
    case 0: return em_matrix_card_network_disable;
    case 1: return em_matrix_card_network_enable;
    case 3: return em_matrix_card_network_enable_and_cmdctrl;
    case 5: return em_matrix_card_network_enable_and_havenetsw;
    // All three bits: the enumeration has no 7, the callers test the net-switch bit.
    case 7: return em_matrix_card_network_enable_and_cmdctrl_and_havenetsw;
    default: return -1;
    }
}

int okl_xbar_get_card_infor_irq(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return enum_column(handle, slot_id, okl_db_card_get_IRQ_status, 1);
}

int okl_xbar_get_card_infor_uartsetting(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return enum_column(handle, slot_id, okl_db_card_get_uart_setting_status, 1);
}

int okl_xbar_get_card_infor_sync(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return enum_column(handle, slot_id, okl_db_card_get_sync_status, 1);
}

int okl_xbar_get_card_infor_subfun(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return count_column(handle, slot_id, okl_db_card_get_subfun_number);
}

int okl_xbar_get_card_infor_chiptype(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    return enum_column(handle, slot_id, okl_db_card_get_chip_type, em_matrix_card_chip_LPC1778);
}

// Rebuilds a record through the single-column getters. The result 0 says only that the arguments
// were good: a failed state read leaves -1 in card_status and still returns 0, so callers must
// look at card_status before using the other fields.
int okl_xbar_get_card_information(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, OKL_XBAR_OBJ_CARD *card)
{
    if (handle == nullptr || card == nullptr || slot_id == 0)
        return -2;
    card->slot_id = slot_id;
    // The defaults go in before the state is read, so the early return for a card that is not
    // normal leaves no field of the caller's old contents to be mistaken for data.
    okl_xbar_set_cardObj_default(card);
    card->card_status = static_cast<EM_MATRIX_CARD_STATE>(okl_xbar_get_card_infor_workstatus(handle, slot_id));
    if (card->card_status != em_matrix_card_normal)
        return 0;
    // Each column is a separate read, and one that fails puts -1 in its own field without failing
    // the call.
    card->type_id = static_cast<s16>(okl_xbar_get_card_infor_typeid(handle, slot_id));
    const int version = okl_xbar_get_card_infor_version(handle, slot_id);
    // Splits the packed version again: 517 gives 517 >> 8 = 2 and 517 & 0xFF = 5. The failure
    // value is tested first, because masking -1 would yield 255 for both halves.
    card->ver_major = static_cast<s16>(version < 0 ? -1 : (version >> 8) & 0xFF);
    card->ver_minor = static_cast<s16>(version < 0 ? -1 : version & 0xFF);
    card->ver_build = static_cast<s16>(okl_xbar_get_card_infor_ver_build(handle, slot_id));
    card->io_dir = static_cast<EM_MATRIX_IO_TYPE>(okl_xbar_get_card_infor_direction(handle, slot_id));
    card->link_mode = static_cast<EM_MATRIX_CARD_LINKMODE>(okl_xbar_get_card_infor_linkmode(handle, slot_id));
    card->gens = static_cast<EM_MATRIX_CARD_GEN>(okl_xbar_get_card_infor_generation(handle, slot_id));
    card->iap_support = static_cast<EM_MATRIX_CARD_IAP>(okl_xbar_get_card_infor_iap(handle, slot_id));
    card->audiomatrix_support =
        static_cast<EM_MATRIX_CARD_AUDIOMATRIX>(okl_xbar_get_card_infor_audiomatrix(handle, slot_id));
    card->network_support = static_cast<EM_MATRIX_CARD_NETWORK>(okl_xbar_get_card_infor_network(handle, slot_id));
    card->inner_irq_support = static_cast<EM_MATRIX_CARD_IRQ>(okl_xbar_get_card_infor_irq(handle, slot_id));
    card->uart_set_support =
        static_cast<EM_MATRIX_CARD_UARTSETTING>(okl_xbar_get_card_infor_uartsetting(handle, slot_id));
    card->sync_support = static_cast<EM_MATRIX_CARD_SYNC>(okl_xbar_get_card_infor_sync(handle, slot_id));
    card->subfun_number = okl_xbar_get_card_infor_subfun(handle, slot_id);
    card->main_cpu_type = static_cast<EM_MATRIX_CARD_CHIP_TYPE>(okl_xbar_get_card_infor_chiptype(handle, slot_id));
    return 0;
}
