// PoE records: queried every period while their card works and is PoE-capable; a port
// whose queries fail five times running is left alone until its card stops working once.
#include "okl_emnt_portpoe.h"

#include <syslog.h>

#include "okl_segment_env.h"

// Element i belongs to port i + 1; okl_emnt_portpoe_check_oneport refuses a record whose
// detect_point_id does not match.
std::vector<OKL_EMNT_BASE_OBJ> m_portpoe_obj;

namespace {

// Compared with "greater than", so queries go out at counts 0 to 4 and stop after the fifth
// failure.
constexpr int kMaxTries = 4;

// Tells whether the state really changed; this decides in the end whether the segment is
// rewritten.
bool set_state(OKL_EMNT_BASE_OBJ *rec, OKL_ENUM_ALARM_TYPE s)
{
    if (rec->act_status == s)
        return false;
    rec->act_status = s;
    return true;
}

}  // namespace

bool okl_emnt_portpoe_capable(int type_id)
{
    // Below 65 only the listed types count, so 58, 61, 62 and 64 are refused; from 65 upwards
    // every type is accepted.
    return type_id == 56 || type_id == 57 || type_id == 59 || type_id == 60 || type_id == 63 || type_id >= 65;
}

void okl_emnt_portpoe_init(OBJ_OKL_XBAR_HANDLE *handle, const int *count)
{
    if (count == nullptr || *count <= 0) {
        syslog(LOG_ERR, "func=[%s]There is not right emonitor_portpoe_num!", __func__);
        return;
    }
    m_portpoe_obj.assign(static_cast<size_t>(*count), OKL_EMNT_BASE_OBJ{});
    for (int i = 0; i < *count; ++i) {
        OKL_EMNT_BASE_OBJ &r = m_portpoe_obj[static_cast<size_t>(i)];
        // Two ports share a slot: ports 1 and 2 give slot 1, ports 3 and 4 give slot 2. The check
        // computes the same from the port number.
        r.slot_id = (i + 2) / 2;
        r.detect_point_id = i + 1;
        r.act_status = em_alarm_unknow;
    }
    for (int i = 0; i < *count; ++i)
        okl_emnt_portpoe_check_oneport(handle, i + 1, &m_portpoe_obj[static_cast<size_t>(i)]);
    const int w = okl_segment_env_poe_update(handle, m_portpoe_obj.data(), static_cast<int>(m_portpoe_obj.size()));
    if (w != 0) {
        syslog(LOG_ERR, "func=[%s]Update MMAP_PORTPOE_File failed! (code=%d)", __func__, w);
        // With no records left, okl_emnt_portpoe_auto_check returns at once, so PoE stays
        // unmonitored until another init.
        m_portpoe_obj.clear();
    }
}

void okl_emnt_portpoe_destroy() { m_portpoe_obj.clear(); }

// Returns 1 when the state changed, 0 when it did not, -1 for a null argument and -2 for a port
// out of range or not matching the record.
int okl_emnt_portpoe_check_oneport(OBJ_OKL_XBAR_HANDLE *handle, int port, OKL_EMNT_BASE_OBJ *rec)
{
    if (handle == nullptr || rec == nullptr)
        return -1;
    if (port < 1 || port > static_cast<int>(m_portpoe_obj.size()) || rec->detect_point_id != port)
        return -2;
    const u32 slot = static_cast<u32>((port + 1) / 2);
    if (okl_xbar_get_card_infor_workstatus(handle, slot) != em_matrix_card_normal) {
        // The only way back for a port that was given up: once its card is seen not working, the
        // count restarts and queries resume when the card works again.
        rec->cmd_try_number = 0;
        return set_state(rec, em_alarm_unknow) ? 1 : 0;
    }
    if (!okl_emnt_portpoe_capable(okl_xbar_get_card_infor_typeid(handle, slot)))
        return set_state(rec, em_alarm_unknow) ? 1 : 0;
    // The state remains em_alarm_unknow, as the fifth failure left it.
    if (rec->cmd_try_number > kMaxTries)
        return 0;
    const int rc = okl_xbar_get_port_poe(handle, static_cast<u32>(port));
    if (rc < 0) {
        ++rec->cmd_try_number;
        return set_state(rec, em_alarm_unknow) ? 1 : 0;
    }
    // One success clears the count, so only failures in a row add up. A result of 0 means closed,
    // above 0 open.
    rec->cmd_try_number = 0;
    return set_state(rec, rc > 0 ? em_alarm_poe_open : em_alarm_poe_close) ? 1 : 0;
}

void okl_emnt_portpoe_auto_check(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr || m_portpoe_obj.empty())
        return;
    bool any = false;
    // Goes through all ports even after a change is found, then writes the whole table once.
    // Negative returns do not count as changes.
    for (size_t i = 0; i < m_portpoe_obj.size(); ++i)
        if (okl_emnt_portpoe_check_oneport(handle, static_cast<int>(i) + 1, &m_portpoe_obj[i]) > 0)
            any = true;
    if (!any)
        return;
    const int w = okl_segment_env_poe_update(handle, m_portpoe_obj.data(), static_cast<int>(m_portpoe_obj.size()));
    if (w != 0)
        syslog(LOG_ERR, "func=[%s]Update MMAP_PORTPOE_File failed! (code=%d)", __func__, w);
}
