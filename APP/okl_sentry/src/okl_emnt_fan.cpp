// Fan records, the fan status query with one alarm per fault, the level commands and the
// automatic level rule.
#include "okl_emnt_fan.h"

#include <syslog.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "okl_emnt_judge.h"
#include "okl_emnt_monitor.h"
#include "okl_emnt_point.h"
#include "okl_root.h"
#include "okl_segment_env.h"

// Keeps one record per fan, refreshes them from the monitor's replies and commands new levels.
// okl_emnt_fan_init must fill the records first; okl_emnt_fan_auto_check then sends the query,
// okl_emnt_fan_apply_reply updates the records and raises alarms, and a change is passed on to the
// shared segment. sys_check_fan_set_level picks a level from the highest temperature and the first
// fan's level and sends it to all fans. Fan numbers start at 1, while the vector and the frames
// count from 0.
std::vector<OKL_EMNT_FAN_OBJ> m_fan_obj;

namespace {

constexpr int kFanReplyCap = 64;
// Records start at byte 7, so 12 bytes hold one whole record (7 to 10) and one byte after it.
constexpr int kFanReplyMin = 12;
constexpr int kFanRecord = 4;
constexpr int kAllFans = 8;
const char kForceFan[] = "/tmp/.forcefan";

}  // namespace

void okl_emnt_fan_init(OBJ_OKL_XBAR_HANDLE *, const int *count)
{
    if (count == nullptr || *count <= 0) {
        syslog(LOG_ERR, "func=[%s]There is not right emonitor_fan_num!", __func__);
        return;
    }
    // Reached only with a good count; a bad one leaves the earlier records in place.
    m_fan_obj.clear();
    // Level 100 cannot come from a reply, whose levels are 0 to 7, so a fan's first record always
    // counts as a change.
    for (int i = 0; i < *count; ++i)
        m_fan_obj.push_back(OKL_EMNT_FAN_OBJ{i + 1, 100, em_alarm_unknow, 0});
}

void okl_emnt_fan_destroy() { m_fan_obj.clear(); }

int okl_emnt_fan_apply_reply(OBJ_OKL_XBAR_HANDLE *handle, const uint8_t *reply, int len, bool *changed)
{
    *changed = false;
    // A refused reply returns before any record is touched.
    if (!okl_emnt_reply_answers(reply, len, OKL_EMNT_PARAM_FAN, kFanReplyMin))
        return -1;
    bool faulty = false;
    const int n = okl_emnt_reply_records(len, kFanRecord);
    for (int r = 0; r < n; ++r) {
        const uint8_t *rec = reply + 7 + r * kFanRecord;
        // The low four bits are the index from 0: 0x02 is m_fan_obj[2], logged as FAN_3. An index
        // without a record is skipped.
        const size_t idx = rec[0] & 0x0F;
        if (idx >= m_fan_obj.size())
            continue;
        OKL_EMNT_FAN_OBJ &f = m_fan_obj[idx];
        const int level = rec[2] & 0x07;
        if (level != f.fan_level) {
            f.fan_level = level;
            *changed = true;
        }
        if (rec[3] == 0) {
            if (f.fan_status != em_alarm_normal)
                *changed = true;
            f.fan_status = em_alarm_normal;
            // alarm_broad_flag remembers that the alarm was raised. Clearing it on recovery lets
            // the next fault raise a new one.
            if (f.alarm_broad_flag == 1) {
                f.alarm_broad_flag = 0;
                *changed = true;
                syslog(LOG_INFO, "func=[%s]FAN_%d From Bad to Good!", "okl_emnt_fan_auto_check", f.fan_id);
            }
        } else {
            if (f.fan_status != em_alarm_warn)
                *changed = true;
            f.fan_status = em_alarm_warn;
            faulty = true;
            // A fan that stays faulty raises its alarm once, not with every reply.
            if (f.alarm_broad_flag == 0) {
                okl_xbar_set_inner_signal_fan_alarm_opt(handle, static_cast<u32>(f.fan_id));
                syslog(LOG_WARNING, "func=[%s]FAN_%d Send_WARN_IRQ!", "okl_emnt_fan_auto_check", f.fan_id);
                f.alarm_broad_flag = 1;
                *changed = true;
            }
        }
    }
    // Tells only of the fans in this reply: 1 for a fault, 0 for none.
    return faulty ? 1 : 0;
}

int okl_emnt_fan_auto_check(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr) {
        syslog(LOG_ERR, "func=[%s]DLL Handle is NULL!", __func__);
        return -1;
    }
    uint8_t reply[kFanReplyCap] = {0};
    const int len = okl_emnt_exchange(handle, OKL_EMNT_LINK_MONITOR, okl_emnt_query_frame(OKL_EMNT_PARAM_FAN), reply,
                                      kFanReplyCap);
    bool changed = false;
    const int rc = okl_emnt_fan_apply_reply(handle, reply, len, &changed);
    if (rc < 0)
        return -1;
    if (changed) {
        // Written only after a change. A failed write is logged, but the result still tells the
        // state of the fans.
        const int w = okl_segment_env_fan_update(handle, m_fan_obj.data(), static_cast<int>(m_fan_obj.size()));
        if (w != 0)
            syslog(LOG_ERR, "func=[%s]Update MMAP_FAN_File failed! (code=%d)", __func__, w);
    }
    return rc;
}

int okl_emnt_force_number(const char *text, size_t len)
{
    // Only the leading number counts; the file is written by another process.
    std::string t(text, len < 64 ? len : 64);
    // Cuts at the first NUL. From here "3\n" gives 3, "abc" and an empty text give -1, and
    // 99999999999 gives 0x7FFFFFFF.
    t = t.substr(0, t.find('\0'));
    const char *p = t.c_str();
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return -1;
    // A number beyond int still means some fan is forced.
    if (errno == ERANGE || v > 0x7FFFFFFFLL)
        return v > 0 ? 0x7FFFFFFF : -1;
    if (v < -0x7FFFFFFFLL)
        return -1;
    return static_cast<int>(v);
}

// A missing file and one without a number both give -1, which the caller takes as not forced.
int okl_emnt_fan_is_custom_force_setting(const char *path)
{
    std::ifstream in(okl_root_path(path), std::ios::binary);
    if (!in) {
        syslog(LOG_DEBUG, "func=[%s]faile open .forcefan file", __func__);
        return -1;
    }
    char buf[64];
    in.read(buf, sizeof buf);
    // A file shorter than the buffer sets the stream's fail state, so gcount, not the stream,
    // tells how much was read.
    return okl_emnt_force_number(buf, static_cast<size_t>(in.gcount()));
}

void okl_emnt_fan_set_level(OBJ_OKL_XBAR_HANDLE *handle, int fan, int level)
{
    // Tested before anything else, so a forced setting of 1 or more stops commands for single fans
    // and for all; 0 does not.
    if (okl_emnt_fan_is_custom_force_setting(kForceFan) >= 1) {
        syslog(LOG_INFO, "func=[%s]Custom Force Set Fan!", __func__);
        return;
    }
    // Fan 0 means all fans, 1 to 8 a single one.
    if (handle == nullptr || level < 0 || level > 7 || fan < 0 || fan > kAllFans)
        return;
    std::string frame;
    if (fan >= 1) {
        // One four-byte record with the fan counted from 0: fan 3 at level 5 gives 02 00 05 00.
        const char f[] = {'\xEB', '\x5F', '\x80', '\x07', '\x01', '\x00', '\x23', static_cast<char>((fan - 1) & 0x3F),
                          '\x00', static_cast<char>(level & 0x07), '\x00', '\xA5'};
        frame.assign(f, sizeof f);
    } else {
        const char head[] = {'\xEB', '\x5F', '\x80', '\x23', '\x01', '\x00', '\x23'};
        frame.assign(head, sizeof head);
        // Always eight records, whatever the size of m_fan_obj: 7 + 8 * 4 + 1 = 40 bytes in the
        // frame.
        for (int i = 0; i < kAllFans; ++i) {
            frame += static_cast<char>(i & 0x3F);
            // Added as a char; a string literal would end at its NUL and add nothing.
            frame += '\x00';
            frame += static_cast<char>(level & 0x07);
            frame += '\x00';
        }
        frame += '\xA5';
    }
    uint8_t reply[kFanReplyCap] = {0};
    const int rc = okl_emnt_exchange(handle, OKL_EMNT_LINK_MONITOR, frame, reply, kFanReplyCap);
    syslog(LOG_DEBUG, "func=[%s]Set FAN_%d = LEVEL_%d, return=%d;", __func__, fan, level, rc);
}

int okl_emnt_get_fanstatus(OBJ_OKL_XBAR_HANDLE *, int fan, int *level, int *status)
{
    const int n = static_cast<int>(m_fan_obj.size());
    if (level == nullptr || status == nullptr)
        return -1;
    // With 255 both pointers must be arrays with room for as many ints as there are fan records.
    if (fan == 255) {
        for (int i = 0; i < n; ++i) {
            level[i] = m_fan_obj[static_cast<size_t>(i)].fan_level;
            status[i] = m_fan_obj[static_cast<size_t>(i)].fan_status;
        }
        return n > 0 ? 0 : -1;
    }
    if (fan < 1 || fan > n)
        return -1;
    *level = m_fan_obj[static_cast<size_t>(fan - 1)].fan_level;
    *status = m_fan_obj[static_cast<size_t>(fan - 1)].fan_status;
    return 0;
}

void sys_check_fan_set_level()
{
    // The stamp is renewed only at the end, so a pass that cannot get the fan's status leaves it
    // unchanged.
    if (okl_emnt_skip(&monitor_obj.time_start_set_fan_level))
        return;
    int level = 0, status = 0;
    // Fan 1 stands for the rest, since the command below goes to all of them.
    if (okl_emnt_get_fanstatus(m_dll_handle, 1, &level, &status) != 0) {
        syslog(LOG_ERR, "func=[%s]cant get the right fanstatus", __func__);
        return;
    }
    const double t = okl_emnt_temperature_get_max_value();
    monitor_obj.sys_temperature_max = t;
    const int next = okl_emnt_fan_level_rule(t, level);
    // Compared with the level last chosen here, not the one the fan reports, so the same level is
    // not sent again on each pass.
    if (next != monitor_obj.sys_fan_level) {
        syslog(LOG_DEBUG, "func=[%s]TEMPERATURE_MAX = %f, Set Fan_LEVEL = %d;", __func__, t, next);
        okl_emnt_fan_set_level(m_dll_handle, 0, next);
        monitor_obj.sys_fan_level = next;
        // Makes the fan stamp ten seconds older, so whatever is timed from it falls due sooner
        // after a new level.
        monitor_obj.time_start_fan.tv_sec -= 10;
    }
    okl_emnt_now(&monitor_obj.time_start_set_fan_level);
}
