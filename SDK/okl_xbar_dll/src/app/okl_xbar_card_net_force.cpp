// Card network set-up of the hardware server: values derived from the controller's own,
// sent without equality or clash checks.
#include <syslog.h>

#include "okl_prtl_gen2.h"
#include "okl_xbar_card_net_core.h"
#include "okl_xbar_card_net_intra.h"
#include "okl_xbar_card_txn.h"

using namespace okl_xbar::cardnet;

int okl_xbar_force_set_card_mac(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mac)
{
    if (bad_slot(h, slot_id) || mac == nullptr)
        return -2;
    const int rc = send_item(h, slot_id, kItemMac, mac, OKL_XBAR_NET_MAC_LEN, __func__);
    if (rc == 0) {
        kMac.db_set(static_cast<int>(slot_id), mac, OKL_XBAR_NET_MAC_LEN);
    } else {
        syslog(LOG_ERR, "func=[%s]Set Slot_%d MAC_%02X-%02X-%02X-%02X-%02X-%02X Failed! (ret=%d) \n", __func__,
               static_cast<int>(slot_id), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], rc);
    }
    return rc;
}

int okl_xbar_force_set_card_netcfg(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *ip, const u8 *mask,
                                   const u8 *gate)
{
    if (bad_slot(h, slot_id) || ip == nullptr || mask == nullptr || gate == nullptr)
        return -2;
    struct Step {
        const Field &field;
        const u8 *value;
        const char *failed;
    };
    const Step steps[] = {
        {kIp, ip, "func=[%s]Set Slot_%d IP_%d.%d.%d.%d Failed! (ret = %d)\n"},
        {kMask, mask, "func=[%s]Set Slot_%d MASK_%d.%d.%d.%d Failed! (ret = %d) \n"},
        {kGate, gate, "func=[%s]Set Slot_%d GATEWAY_%d.%d.%d.%d Failed! (ret = %d) \n"},
    };
    okl_xbar::cardtxn::CardExchange x(h, slot_id, __func__);
    if (x.status() != 0)
        return x.status();
    int first_refusal = 0;
    for (const Step &s : steps) {
        const int rc = okl_inner_prtl_gen2_net_cfg(s.field.item, kRoute, s.value, s.field.len);
        if (rc == 0) {
            // Stored at once, while the lock is still held: the card and the row agree
            // for anyone who takes the lock next.
            s.field.db_set(static_cast<int>(slot_id), s.value, s.field.len);
            continue;
        }
        syslog(LOG_ERR, s.failed, __func__, static_cast<int>(slot_id), s.value[0], s.value[1], s.value[2],
               s.value[3], rc);
        if (first_refusal == 0)
            first_refusal = rc;
    }
    return first_refusal;
}
