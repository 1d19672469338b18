// Temperature points: one per board, queried over the card link, judged by the board's
// flags, one alarm per fault.
#include <syslog.h>

#include "okl_emnt_judge.h"
#include "okl_emnt_monitor.h"
#include "okl_emnt_point.h"
#include "okl_segment_env.h"

// Keeps one record per board in m_temperature_obj and brings it up to date by polling. Each check
// picks the card link for a slot, sends the temperature query and hands the reply to
// okl_emnt_temperature_apply_reply, which updates the record and raises or ends its alarm. A
// positive result from a check makes the periodic pass rewrite the temperature segment. The
// warning state and the highest temperature are read from the same records, so init has to fill
// them first. The type version query at the end uses the monitor board's link but none of these
// records.
std::vector<OKL_EMNT_BASE_OBJ> m_temperature_obj;

namespace {

constexpr int kTempReplyCap = 64;
constexpr int kTempReplyMin = 11;
constexpr double kMaxValid = 124.5;

void rewrite_segment(OBJ_OKL_XBAR_HANDLE *handle, const char *func)
{
    const int w =
        okl_segment_env_temp_update(handle, m_temperature_obj.data(), static_cast<int>(m_temperature_obj.size()));
    if (w != 0)
        syslog(LOG_ERR, "func=[%s]Update MMAP_TEMPERATURE_File failed! (code=%d)", func, w);
}

}  // namespace

void okl_emnt_temperature_init(OBJ_OKL_XBAR_HANDLE *handle, const int *count)
{
    // At least two points are needed, one for the controller and one for the monitor board. A
    // smaller count leaves the vector as it was.
    if (count == nullptr || *count < 2) {
        syslog(LOG_ERR, "func=[%s]There is not right emonitor_temperature_num!", __func__);
        return;
    }
    m_temperature_obj.assign(static_cast<size_t>(*count), OKL_EMNT_BASE_OBJ{});
    for (int i = 0; i < *count; ++i) {
        OKL_EMNT_BASE_OBJ &p = m_temperature_obj[static_cast<size_t>(i)];
        // Index 0 is the controller, the last index the monitor board, and those between are card
        // slots. A count of 4 gives slots 0, 1, 2 and 205.
        p.slot_id = i == *count - 1 ? OKL_EMNT_SLOT_MONITOR : i;
        p.detect_point_id = 0;
        p.std_value = 80.0;
        p.act_value = 30.0;
        p.act_status = em_alarm_unknow;
    }
    // The vector must have its full size before the first check, because
    // okl_emnt_temperature_check_board derives the highest card slot from it.
    for (OKL_EMNT_BASE_OBJ &p : m_temperature_obj)
        okl_emnt_temperature_check_board(handle, p.slot_id, &p);
    // The points stay even when this write fails: the fan-level rule and the alarms
    // depend on them; only the segment lags until the next successful rewrite.
    rewrite_segment(handle, __func__);
}

void okl_emnt_temperature_destroy() { m_temperature_obj.clear(); }

// Returns -3 and leaves the record untouched when the reply does not pass the check, so the last
// known state stays. Otherwise returns 0 to 2, where above 0 means the segment text is out of
// date.
int okl_emnt_temperature_apply_reply(OBJ_OKL_XBAR_HANDLE *handle, const uint8_t *reply, int len,
                                     OKL_EMNT_BASE_OBJ *p)
{
    if (!okl_emnt_reply_answers(reply, len, OKL_EMNT_PARAM_TEMPERATURE, kTempReplyMin))
        return -3;
    const OklEmntTemperature t = okl_emnt_decode_temperature(reply);
    int changes = 0;
    p->std_value = t.limit;
    if (t.value != p->act_value) {
        p->act_value = t.value;
        ++changes;
    }
    // Both warning cases share alarm_broad_flag, so a fault that moves from one kind to the other
    // is still one alarm. Only the normal case clears the flag and lets the next fault signal
    // again.
    switch (okl_emnt_judge_temperature(t.value, t.flags)) {
    case emnt_temp_warn_i2c:
        p->act_status = em_alarm_warn;
        if (p->alarm_broad_flag == 0) {
            okl_xbar_set_inner_signal_temp_alarm_opt(handle, static_cast<u32>(p->slot_id));
            syslog(LOG_WARNING, "func=[%s]Temperature Slot_%d Send_WARN_IRQ-I2C_ERROR!",
                   "okl_emnt_temperature_check_board", p->slot_id);
            p->alarm_broad_flag = 1;
            ++changes;
        }
        break;
    case emnt_temp_normal:
        if (p->act_status != em_alarm_normal)
            ++changes;
        p->act_status = em_alarm_normal;
        if (p->alarm_broad_flag == 1) {
            p->alarm_broad_flag = 0;
            ++changes;
            syslog(LOG_INFO, "func=[%s]Temperature Slot_%d From Bad to Good!", "okl_emnt_temperature_check_board",
                   p->slot_id);
        }
        break;
    case emnt_temp_warn_check:
        p->act_status = em_alarm_warn;
        if (p->alarm_broad_flag == 0) {
            okl_xbar_set_inner_signal_temp_alarm_opt(handle, static_cast<u32>(p->slot_id));
            // Only the low two flag bits are logged: flags of 0x06 appear as 02.
            syslog(LOG_WARNING, "func=[%s]Temperature Slot_%d Send_WARN_IRQ-CHECK_ERROR_CODE_%02X!",
                   "okl_emnt_temperature_check_board", p->slot_id, t.flags & 3);
            p->alarm_broad_flag = 1;
            ++changes;
        }
        break;
    }
    // A recovery can count three changes (value, status and flag) and is returned as 2.
    return changes > 2 ? 2 : changes;
}

// Returns -1 for a null record or bad slot, -2 for a card already known not to work, 1 when a card
// has just stopped working, and otherwise the result of applying the reply.
int okl_emnt_temperature_check_board(OBJ_OKL_XBAR_HANDLE *handle, int slot_id, OKL_EMNT_BASE_OBJ *p)
{
    if (p == nullptr)
        return -1;
    // The two fixed boards are taken off, so 4 points leave card slots 1 and 2.
    const int cards = static_cast<int>(m_temperature_obj.size()) - 2;
    int link;
    if (slot_id == OKL_EMNT_SLOT_MONITOR) {
        link = OKL_EMNT_LINK_MONITOR;
    } else if (slot_id == OKL_EMNT_SLOT_CONTROLLER) {
        link = OKL_EMNT_LINK_CONTROLLER;
    } else if (slot_id >= 1 && slot_id <= cards) {
        link = slot_id;
        if (okl_xbar_get_card_infor_workstatus(handle, static_cast<u32>(slot_id)) != em_matrix_card_normal) {
            // Only the first check after a card stops working reports a change. Later ones return
            // -2, so an absent card does not cause a rewrite on every pass.
            if (p->act_status == em_alarm_unknow)
                return -2;
            p->act_status = em_alarm_unknow;
            p->act_value = 0.0;
            return 1;
        }
    } else {
        syslog(LOG_ERR, "func=[%s]Slot ID_%d is bad!", __func__, slot_id);
        return -1;
    }
    uint8_t reply[kTempReplyCap] = {0};
    const int len =
        okl_emnt_exchange(handle, link, okl_emnt_query_frame(OKL_EMNT_PARAM_TEMPERATURE), reply, kTempReplyCap);
    return okl_emnt_temperature_apply_reply(handle, reply, len, p);
}

int okl_emnt_temperature_auto_check(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr) {
        syslog(LOG_ERR, "func=[%s]DLL Handle is NULL!", __func__);
        return -1;
    }
    for (OKL_EMNT_BASE_OBJ &p : m_temperature_obj) {
        // The whole segment is rewritten after each changed board, not once at the end of the
        // pass. Negative results cause no rewrite.
        if (okl_emnt_temperature_check_board(handle, p.slot_id, &p) > 0)
            rewrite_segment(handle, __func__);
    }
    return okl_emnt_temperature_get_warn_statue();
}

int okl_emnt_temperature_get_warn_statue()
{
    for (const OKL_EMNT_BASE_OBJ &p : m_temperature_obj)
        if (p.act_status == em_alarm_warn)
            return 1;
    return 0;
}

// Takes only points in the normal state with a value of at most 124.5, and returns 0.01 when there
// is none. With 40.5 normal, 90 in warning and 125 normal, the result is 40.5.
double okl_emnt_temperature_get_max_value()
{
    double best = 0.01;
    bool found = false;
    for (const OKL_EMNT_BASE_OBJ &p : m_temperature_obj) {
        if (p.act_status != em_alarm_normal || p.act_value > kMaxValid)
            continue;
        // The found flag lets the first usable reading in whatever its size, so a lone reading of
        // -5 is returned as -5 and does not lose to the 0.01 start value.
        if (!found || p.act_value > best) {
            best = p.act_value;
            found = true;
        }
    }
    return found ? best : 0.01;
}

// Each rejected reply gives 0, which a caller cannot tell from a board whose version bit is 0. The
// length is tested before any byte is read, as bytes up to index 8 are used.
int okl_pemonitor_type_version_of(const uint8_t *reply, int len)
{
    if (len < 0) {
        syslog(LOG_ERR, "func=[%s]check PEMonitor HW Type version command is error, return=%d;",
               "okl_pemonitor_get_type_version", len);
        return 0;
    }
    if (len < 10) {
        syslog(LOG_ERR, "func=[%s]check PEMonitor HW Type version command is error, return data length(%d) too short!",
               "okl_pemonitor_get_type_version", len);
        return 0;
    }
    if (reply[4] != 0) {
        syslog(LOG_ERR, "func=[%s]check PEMonitor HW Type version command is sub_ID error! (id=%d)",
               "okl_pemonitor_get_type_version", reply[4]);
        return 0;
    }
    if (reply[6] != OKL_EMNT_PARAM_TYPE_VERSION || reply[2] != 0x80) {
        syslog(LOG_ERR, "func=[%s]check PEMonitor HW Type version command is sub_funs error! (funs=%d)",
               "okl_pemonitor_get_type_version", reply[6]);
        return 0;
    }
    syslog(LOG_INFO, "func=[%s]PEMonitor HW Type version =%d;", "okl_pemonitor_get_type_version", reply[8]);
    // Only bit 0 is the result, while the log line shows the whole byte: 3 gives 1 and 2 gives 0.
    return reply[8] & 0x01;
}

int okl_pemonitor_get_type_version(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr) {
        syslog(LOG_ERR, "func=[%s]DLL Handle is NULL!", __func__);
        return 0;
    }
    uint8_t reply[64] = {0};
    const int len = okl_emnt_exchange(handle, OKL_EMNT_LINK_MONITOR,
                                      okl_emnt_query_frame(OKL_EMNT_PARAM_TYPE_VERSION), reply, sizeof reply);
    return okl_pemonitor_type_version_of(reply, len);
}
