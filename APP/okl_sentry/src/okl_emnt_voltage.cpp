// Voltage boards: the monitor board's supplies (board 0) and each working card's rails,
// their windows, states and one alarm per fault.
#include <syslog.h>

#include "okl_emnt_judge.h"
#include "okl_emnt_monitor.h"
#include "okl_emnt_point.h"
#include "okl_segment_env.h"

// Holds the voltage points of each board, with the board number as index into m_voltage_obj. A
// check queries one board, and okl_emnt_voltage_apply_reply creates points to match the number of
// records in the answer, then compares each record with its point. Faults go through raise(),
// which limits them to one alarm until the point recovers. The periodic pass checks all boards,
// rewrites the voltage segment once if something changed and returns the warning state. Init must
// have sized the vector, since checks refuse boards outside it.
std::vector<OKL_EMNT_VOLTAGE_OBJ> m_voltage_obj;

namespace {

constexpr int kVoltReplyCap = 128;
// Seven bytes before the records plus one record of 6 bytes make 13, the shortest reply that
// carries a point.
constexpr int kVoltReplyMin = 13;
constexpr int kVoltRecord = 6;

void rewrite_segment(OBJ_OKL_XBAR_HANDLE *handle, const char *func)
{
    const int w = okl_segment_env_volt_update(handle, m_voltage_obj.data(), static_cast<int>(m_voltage_obj.size()));
    if (w != 0)
        syslog(LOG_ERR, "func=[%s]Update MMAP_VOLTAGE_File failed! (code=%d)", func, w);
}

// Replaces all points of a board. The new ones start as unknown with a clear alarm flag, so a
// fault found afterwards is signalled as new. The start values are overwritten by the record loop
// that follows in the caller.
void recreate_points(int board, int n, OKL_EMNT_VOLTAGE_OBJ *obj)
{
    obj->base_voltage_obj_array.assign(static_cast<size_t>(n), OKL_EMNT_BASE_OBJ{});
    for (int k = 0; k < n; ++k) {
        OKL_EMNT_BASE_OBJ &p = obj->base_voltage_obj_array[static_cast<size_t>(k)];
        p.slot_id = board;
        p.detect_point_id = k;
        p.std_value = 250.01;
        p.act_value = 250.01;
        p.act_status = em_alarm_unknow;
    }
    // Has to match the array size: the next reply is compared with this number to decide whether
    // the points can be kept.
    obj->voltage_obj_len = n;
}

void raise(OBJ_OKL_XBAR_HANDLE *handle, int board, int k, const uint8_t *rec, OKL_EMNT_BASE_OBJ &p, bool window,
           int &changes)
{
    // A point already in warning is left alone, so a lasting fault counts as a change only once.
    if (p.act_status == em_alarm_warn)
        return;
    p.act_status = em_alarm_warn;
    ++changes;
    // The flag outlives a spell of unknown state. A point going from warning to unknown and back
    // changes its status again but sends no second alarm.
    if (p.alarm_broad_flag != 0)
        return;
    // Faults on board 0 are logged but send no inner signal, which is addressed by card slot.
    if (board != 0)
        okl_xbar_set_inner_signal_power_alarm_opt(handle, static_cast<u32>(board));
    syslog(LOG_WARNING, "func=[%s]Voltage Slot_%d_P_%d_[%02X, %02X, %02X, %02X, %02X, %02X] %s",
           "okl_emnt_voltage_check_board", board, k, rec[0], rec[1], rec[2], rec[3], rec[4], rec[5],
           window ? "Send_WARN_IRQ-I2C_ERROR!" : "Send_WARN_IRQ!");
    p.alarm_broad_flag = 1;
}

}  // namespace

void okl_emnt_voltage_init(OBJ_OKL_XBAR_HANDLE *handle, const int *count)
{
    if (count == nullptr || *count < 1) {
        syslog(LOG_ERR, "func=[%s]There is not right emonitor_voltage_num!", __func__);
        return;
    }
    // The entries must exist before the first check, which rejects a board number beyond the
    // vector's size.
    m_voltage_obj.assign(static_cast<size_t>(*count), OKL_EMNT_VOLTAGE_OBJ{});
    for (int b = 0; b < *count; ++b)
        okl_emnt_voltage_check_board(handle, b, &m_voltage_obj[static_cast<size_t>(b)]);
    // The boards stay even when this write fails (the alarms and the status file need them).
    rewrite_segment(handle, __func__);
}

void okl_emnt_voltage_destroy() { m_voltage_obj.clear(); }

// Returns -3 without touching the board when the reply is refused or holds no record, otherwise
// the number of changes counted.
int okl_emnt_voltage_apply_reply(OBJ_OKL_XBAR_HANDLE *handle, int board, const uint8_t *reply, int len,
                                 OKL_EMNT_VOLTAGE_OBJ *obj)
{
    if (!okl_emnt_reply_answers(reply, len, OKL_EMNT_PARAM_VOLTAGE, kVoltReplyMin))
        return -3;
    const int n = okl_emnt_reply_records(len, kVoltRecord);
    if (n < 1)
        return -3;
    int changes = 0;
    // Points are matched to records by position alone, so a different number of records makes the
    // old points meaningless and they are built anew.
    if (n != obj->voltage_obj_len) {
        syslog(LOG_INFO, "func=[%s]Voltage[%d] check point number is changing, old=%d, new=%d;",
               "okl_emnt_voltage_check_board", board, obj->voltage_obj_len, n);
        recreate_points(board, n, obj);
    }
    for (int k = 0; k < n; ++k) {
        // Records follow each other from byte 7: the one for point 2 starts at 7 + 2 * 6 = 19.
        const uint8_t *rec = reply + 7 + k * kVoltRecord;
        OKL_EMNT_BASE_OBJ &p = obj->base_voltage_obj_array[static_cast<size_t>(k)];
        const OklEmntVoltage v = okl_emnt_decode_voltage(rec);
        if (v.nominal != p.std_value) {
            p.std_value = v.nominal;
            ++changes;
        }
        if (v.measured != p.act_value) {
            p.act_value = v.measured;
            ++changes;
        }
        // The order of the tests sets the priority. Bit 0x80 makes the point unknown whatever else
        // is set, so 0x82 raises nothing. Bit 0x02 is a fault by itself, while 0x01 counts only if
        // the measured value is also outside the window.
        if (v.state & 0x80) {
            if (p.act_status != em_alarm_unknow) {
                p.act_status = em_alarm_unknow;
                ++changes;
            }
        } else if (v.state & 0x02) {
            raise(handle, board, k, rec, p, false, changes);
        } else if ((v.state & 0x01) && okl_emnt_voltage_outside_window(v.nominal, v.measured)) {
            raise(handle, board, k, rec, p, true, changes);
        } else {
            if (p.act_status != em_alarm_normal) {
                // A point that was not normal becomes so only from 0.5 upwards: a reading of 0.3
                // gives powerdown. Comparing with the old status keeps a rail that stays down from
                // counting as a change on each pass.
                const OKL_ENUM_ALARM_TYPE s = v.measured >= 0.5 ? em_alarm_normal : em_alarm_powerdown;
                if (s != p.act_status) {
                    p.act_status = s;
                    ++changes;
                }
            }
            if (p.alarm_broad_flag == 1) {
                p.alarm_broad_flag = 0;
                ++changes;
                syslog(LOG_INFO, "func=[%s]Voltage Slot_%d_P_%d From Bad to Good!", "okl_emnt_voltage_check_board",
                       board, k);
            }
        }
    }
    return changes;
}

int okl_emnt_voltage_check_board(OBJ_OKL_XBAR_HANDLE *handle, int board, OKL_EMNT_VOLTAGE_OBJ *obj)
{
    if (obj == nullptr || board < 0 || board >= static_cast<int>(m_voltage_obj.size())) {
        syslog(LOG_ERR, "func=[%s]Slot ID_%d is bad!", __func__, board);
        return -1;
    }
    const int link = board == 0 ? OKL_EMNT_LINK_MONITOR : board;
    if (board != 0 && okl_xbar_get_card_infor_workstatus(handle, static_cast<u32>(board)) != em_matrix_card_normal) {
        // The first check after a card stops working deletes its points and returns 1, so that the
        // segment drops them. Later checks find nothing to delete and return -2. The alarm flags
        // go with the points, so a fault still there when the card returns is signalled again.
        if (obj->voltage_obj_len > 0) {
            syslog(LOG_INFO, "func=[%s]Voltage[%d] work error, delete all checkpoint, LEN_%d;", __func__, board,
                   obj->voltage_obj_len);
            obj->base_voltage_obj_array.clear();
            obj->voltage_obj_len = 0;
            return 1;
        }
        return -2;
    }
    uint8_t reply[kVoltReplyCap] = {0};
    const int len = okl_emnt_exchange(handle, link, okl_emnt_query_frame(OKL_EMNT_PARAM_VOLTAGE), reply, kVoltReplyCap);
    return okl_emnt_voltage_apply_reply(handle, board, reply, len, obj);
}

int okl_emnt_voltage_auto_check(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr) {
        syslog(LOG_ERR, "func=[%s]DLL Handle is NULL!", __func__);
        return -1;
    }
    bool any = false;
    for (size_t b = 0; b < m_voltage_obj.size(); ++b)
        if (okl_emnt_voltage_check_board(handle, static_cast<int>(b), &m_voltage_obj[b]) > 0)
            any = true;
    if (any)
        rewrite_segment(handle, __func__);
    return okl_emnt_voltage_get_warn_statue();
}

// Points of board 0 are left out of this summary. Their states can be read one at a time through
// okl_emnt_voltage_get_status.
int okl_emnt_voltage_get_warn_statue()
{
    for (const OKL_EMNT_VOLTAGE_OBJ &b : m_voltage_obj)
        for (const OKL_EMNT_BASE_OBJ &p : b.base_voltage_obj_array)
            if (p.slot_id != 0 && p.act_status == em_alarm_warn)
                return 1;
    return 0;
}

// Returns the point's status, or -1 for a board or point that does not exist. As em_alarm_unknow
// is also -1, a caller sees both cases alike.
int okl_emnt_voltage_get_status(int board, int point)
{
    if (board < 0 || board >= static_cast<int>(m_voltage_obj.size()))
        return -1;
    const OKL_EMNT_VOLTAGE_OBJ &b = m_voltage_obj[static_cast<size_t>(board)];
    if (b.voltage_obj_len <= 0 || point < 0 || point >= static_cast<int>(b.base_voltage_obj_array.size()))
        return -1;
    const OKL_EMNT_BASE_OBJ &p = b.base_voltage_obj_array[static_cast<size_t>(point)];
    if (p.slot_id != board || p.detect_point_id != point)
        return -1;
    return p.act_status;
}
