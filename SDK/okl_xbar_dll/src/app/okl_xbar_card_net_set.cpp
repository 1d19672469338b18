// Card network values set on the card after the checks against the stored values.
#include <syslog.h>

#include "okl_dbTableCardNetwork.h"
#include "okl_xbar_card_net_intra.h"

using namespace okl_xbar::cardnet;

namespace {

// Sets a card's network values only when they differ from the stored ones and clash with nothing.
// Each setter clears the caller's flag, checks its arguments, compares with the database and then
// passes the value to send_and_store, which writes the row once the card has accepted it. MAC and
// address share one path because both must be unique among the cards. The combined call runs
// address, mask and gateway in turn.
void clear_flag(u8 *act_flag)
{
    if (act_flag != nullptr)
        *act_flag = 0;
}

// Sends the value and stores it when the card took it (after the lock is gone).
int send_and_store(OBJ_OKL_XBAR_HANDLE *h, u32 slot, const u8 *value, const Field &f, u8 *act_flag,
                   const char *func)
{
    // Kept apart from the result: a value can reach the card and still be refused.
    bool sent = false;
    const int rc = send_item(h, slot, f.item, value, f.len, func, &sent);
    // Raised even when the card refused the value; it tells that the frame went out, not that it
    // was accepted.
    if (act_flag != nullptr && sent)
        *act_flag = 1;
    // A refused value stays out of the database, so trying it again is not taken for an unchanged
    // one.
    if (rc == 0)
        f.db_set(static_cast<int>(slot), value, f.len);
    return rc;
}

// MAC and address: an unchanged value is not sent, one held by any row belongs to another
// card.
int set_unique(OBJ_OKL_XBAR_HANDLE *h, u32 slot, const u8 *value, const Field &f, int (*count)(const u8 *, int),
               u8 *act_flag, const char *func)
{
    clear_flag(act_flag);
    if (bad_slot(h, slot) || value == nullptr)
        return -2;
    // Counted over the rows of the table, the slot's own included. A failed count ends the call
    // before anything is sent, even for an unchanged value.
    const int rows = count(value, f.len);
    if (rows < 0) {
        syslog(LOG_ERR, "func=[%s]%s record count failed (res=%d);\n", func, f.label, rows);
        return -8;
    }
    // Must come before the row test: when slot 2 sets the address it already has, rows is 1
    // through its own row, and the result has to be 0, not -2.
    if (stored_equals(f, slot, value)) {
        syslog(LOG_DEBUG, "func=[%s]%s same value with now;\n", func, f.label);
        return 0;
    }
    if (rows >= 1) {
        syslog(LOG_ERR, "func=[%s]%s same value with other card;\n", func, f.label);
        return -2;
    }
    return send_and_store(h, slot, value, f, act_flag, func);
}

int set_ip(OBJ_OKL_XBAR_HANDLE *h, u32 slot, const u8 *ip, u8 *act_flag, const char *func)
{
    return set_unique(h, slot, ip, kIp, okl_db_cardnet_get_ip_record_number, act_flag, func);
}

int set_mask(OBJ_OKL_XBAR_HANDLE *h, u32 slot, const u8 *mask, u8 *act_flag, const char *func)
{
    clear_flag(act_flag);
    if (bad_slot(h, slot) || mask == nullptr)
        return -2;
    // Cards may share a mask: no clash test.
    if (stored_equals(kMask, slot, mask)) {
        syslog(LOG_DEBUG, "func=[%s]MASK same value with now;\n", func);
        return 0;
    }
    return send_and_store(h, slot, mask, kMask, act_flag, func);
}

// Unlike the address, the gateway is not searched for in other rows, so cards may share one. It is
// only compared with the slot's own stored values.
int set_gate(OBJ_OKL_XBAR_HANDLE *h, u32 slot, const u8 *gate, u8 *act_flag, const char *func)
{
    clear_flag(act_flag);
    if (bad_slot(h, slot) || gate == nullptr)
        return -2;
    if (stored_equals(kGate, slot, gate)) {
        syslog(LOG_DEBUG, "func=[%s]GATE same value with now;\n", func);
        return 0;
    }
    // Compares with the stored address, so a new address has to be set before the gateway that
    // goes with it.
    if (stored_equals(kIp, slot, gate)) {
        syslog(LOG_ERR, "func=[%s]GATE same value with IP;\n", func);
        return -2;
    }
    return send_and_store(h, slot, gate, kGate, act_flag, func);
}

}  // namespace

int okl_xbar_set_card_mac(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mac)
{
    // The MAC call offers no flag, so null is passed and the flag steps are skipped.
    return set_unique(h, slot_id, mac, kMac, okl_db_cardnet_get_mac_record_number, nullptr, __func__);
}

int okl_xbar_set_card_net_ip(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *ip, u8 *act_flag)
{
    return set_ip(h, slot_id, ip, act_flag, __func__);
}

int okl_xbar_set_card_net_mask(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mask, u8 *act_flag)
{
    return set_mask(h, slot_id, mask, act_flag, __func__);
}

int okl_xbar_set_card_net_gate(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *gate, u8 *act_flag)
{
    return set_gate(h, slot_id, gate, act_flag, __func__);
}

int okl_xbar_set_card_ip(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *ip)
{
    return set_ip(h, slot_id, ip, nullptr, __func__);
}

int okl_xbar_set_card_mask(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *mask)
{
    return set_mask(h, slot_id, mask, nullptr, __func__);
}

int okl_xbar_set_card_gate(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *gate)
{
    return set_gate(h, slot_id, gate, nullptr, __func__);
}

int okl_xbar_set_card_netcfg(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, const u8 *ip, const u8 *mask, const u8 *gate)
{
    // All three pointers are checked before the first step, so a null gateway cannot leave the
    // address already changed.
    if (bad_slot(h, slot_id) || ip == nullptr || mask == nullptr || gate == nullptr)
        return -2;
    // One variable serves all three steps, since each setter clears it on entry; every log line
    // shows the flag of its own step.
    u8 act = 0;
    // The address goes first, so the gateway check sees the new one.
    const int r_ip = set_ip(h, slot_id, ip, &act, __func__);
    syslog(LOG_DEBUG, "func=[%s]Set Card net_IP = %d, act_flag=%d;  \n", __func__, r_ip, act);
    // Runs even when the address was refused. Each step takes the hardware lock anew, so another
    // process may use the card link in between.
    const int r_mask = set_mask(h, slot_id, mask, &act, __func__);
    syslog(LOG_DEBUG, "func=[%s]Set Card net_MASK = %d, act_flag=%d;  \n", __func__, r_mask, act);
    const int r_gate = set_gate(h, slot_id, gate, &act, __func__);
    syslog(LOG_DEBUG, "func=[%s]Set Card net_GATEWAY = %d, act_flag=%d;  \n", __func__, r_gate, act);
    // Results of -2, 0 and -7 add up to -9 and are returned as -1; which step failed shows only in
    // the log lines.
    const int sum = r_ip + r_mask + r_gate;
    return sum < 0 ? -1 : sum;
}
