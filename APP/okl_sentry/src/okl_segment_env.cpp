// The monitor's segment files: record texts in both languages, bounded composition and
// whole-segment rewrites through the segment component.
#include "okl_segment_env.h"

#include <syslog.h>

#include <cstdio>

#include "okl_emnt_judge.h"
#include "okl_emnt_monitor.h"

// Turns the monitor's records into JSON-style text and writes it to five mapped segments. For the
// four list segments, an update function makes one string per record through its update_one_
// function, and update_common joins them within the room available. The alert segment is a flat
// set of members and is built directly. okl_segment_env_create must have mapped the segments in
// env_mmap_list before an update, which otherwise returns -1.
OKL_BMMAP_SEGMENT_OBJ env_mmap_list[env_mmap_total_num];
// Indexed by the env_seg_ values, so the order must follow that enum: 0 is fans, 1 temperatures, 2
// voltages, 3 alerts and 4 PoE ports. Each name is also written into its segment as the "name"
// member.
const char *const file_names[env_mmap_total_num] = {"fan_cfg.segment", "temp_cfg.segment", "voltage_cfg.segment",
                                                     "alert_cfg.segment", "portpoe_cfg.segment"};

namespace {

// Gives an empty string for a null handle, a slot below 1 or a failed lookup, so callers can pass
// the result on to the label function without a test.
std::string card_name_of(OBJ_OKL_XBAR_HANDLE *handle, int slot)
{
    if (handle == nullptr || slot < 1)
        return "";
    char buf[32] = {0};
    if (okl_xbar_get_card_name(handle, static_cast<u32>(slot), buf, sizeof buf) <= 0)
        return "";
    buf[sizeof buf - 1] = '\0';
    return buf;
}

// Everything except warning and unknown reads as OK, powerdown included.
const char *status_word(OKL_ENUM_ALARM_TYPE s)
{
    if (s == em_alarm_warn)
        return "WARN";
    if (s == em_alarm_unknow)
        return "--";
    return "OK";
}

// The format must take a string, a double, a string and a double in this order, as the compiler
// cannot check it here. Longer text is cut at 511 characters.
std::string fmt(const char *format, const char *a, double b, const char *c, double d)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

}  // namespace

int okl_segment_env_create()
{
    int rc = 0;
    // A failure does not stop the loop, so the other segments are still created. The codes are
    // merged bit by bit: a result other than 0 says that something failed, not which segment.
    for (int i = 0; i < env_mmap_total_num; ++i)
        rc |= okl_basemmap_create_sized(file_names[i], &env_mmap_list[i], OKL_SEGMENT_ENV_SIZE);
    return rc;
}

void okl_segment_env_destroy()
{
    for (auto &seg : env_mmap_list)
        okl_basemmap_destroy(&seg);
}

std::string update_one_fan(int oem, const OKL_EMNT_FAN_OBJ &f)
{
    const bool reported = f.fan_status != em_alarm_unknow;
    // A level is shown only for a fan with a known state and a level from 1 to 7. A fan in normal
    // state with level 9 gives the value "--" and the status "OK".
    const std::string value =
        reported && f.fan_level >= 1 && f.fan_level <= 7 ? okl_emnt_label_level(oem, f.fan_level) : "--";
    const char *status = !reported ? "--" : (f.fan_status == em_alarm_warn ? "WARN" : "OK");
    char buf[256];
    std::snprintf(buf, sizeof buf, "{\"name\":\"%s\",\"value\":\"%s\",\"status\":\"%s\",\"max\":3},",
                  okl_emnt_label_fan(oem, f.fan_id).c_str(), value.c_str(), status);
    return buf;
}

std::string update_one_temp(int oem, const OKL_EMNT_BASE_OBJ &p, const std::string &card_name)
{
    const bool card = p.slot_id != OKL_EMNT_SLOT_CONTROLLER && p.slot_id != OKL_EMNT_SLOT_MONITOR;
    // An unknown card is dropped from the list, but the controller and the monitor board keep
    // their places, with value 0.00 and status "--".
    if (card && p.act_status == em_alarm_unknow)
        return "";
    const double value = p.act_status == em_alarm_unknow ? 0.0 : p.act_value;
    return fmt("{\"name\":\"%s\",\"value\":%0.2f,\"status\":\"%s\",\"max\":%0.2f},",
               okl_emnt_label_board(oem, p.slot_id, card_name.c_str()).c_str(), value, status_word(p.act_status),
               p.std_value);
}

// Unknown points are left out. A powered-down rail is listed as OK with its low reading, for
// instance 0.30.
std::string update_one_volt(int oem, const OKL_EMNT_BASE_OBJ &p, const std::string &card_name)
{
    if (p.act_status == em_alarm_unknow)
        return "";
    return fmt("{\"name\":\"%s\",\"value\":%0.2f,\"status\":\"%s\",\"design\":%0.2f},",
               okl_emnt_label_board(oem, p.slot_id, card_name.c_str()).c_str(), p.act_value,
               p.act_status == em_alarm_warn ? "WARN" : "OK", p.std_value);
}

std::string update_one_poe(int oem, const OKL_EMNT_BASE_OBJ &p, int ports, const std::string &card_name)
{
    // Only ports known to be on or off are listed. There are two ports to a card, so 34 ports
    // allow slots 1 to 17.
    if ((p.act_status != em_alarm_poe_open && p.act_status != em_alarm_poe_close) || p.slot_id < 1 ||
        p.slot_id > ports / 2)
        return "";
    char buf[256];
    std::snprintf(buf, sizeof buf, "{\"name\":\"%s\",\"port_index\":%d,\"status\":\"%s\"},",
                  okl_emnt_label_board(oem, p.slot_id, card_name.c_str()).c_str(), p.detect_point_id,
                  p.act_status == em_alarm_poe_open ? "on" : "off");
    return buf;
}

// Joins the records in their given order, skipping empty ones. A failed build returns -1 just like
// an unmapped segment.
int update_common(int index, const std::vector<std::string> &records)
{
    OKL_BMMAP_SEGMENT_OBJ *seg = &env_mmap_list[index];
    if (seg->segment_mmap_point == nullptr || seg->segment_size_mmap_point == nullptr)
        return -1;
    // Room is kept for the "]" that closes the list; build() adds the final brace.
    OklSegmentText text(1, okl_basemmap_fragment_max(seg));
    text.add(std::string("\"name\":\"") + file_names[index] + "\",\"value\":[");
    int left_out = 0;
    for (const std::string &r : records) {
        if (r.empty())
            continue;
        // After the first record that does not fit, all later ones are left out too, even a
        // shorter one that would fit. The list is thus an unbroken run from the start, and the
        // short-circuit avoids further add() calls.
        if (left_out > 0 || !text.add(r))
            ++left_out;
    }
    // Each record brings its own trailing comma, and JSON allows none before the closing bracket.
    text.drop_last_comma();
    text.close("]");
    if (left_out > 0)
        syslog(LOG_WARNING, "func=[%s]%s: %d records left out, the segment is full", __func__, file_names[index],
               left_out);
    return okl_basemmap_build(seg, text.str()) == 0 ? 0 : -1;
}

// The handle is not used, because fan labels need no card name, so null is accepted here, unlike
// in the other list updates. Bad arguments give -2, to be told apart from the -1 of a failed
// write.
int okl_segment_env_fan_update(OBJ_OKL_XBAR_HANDLE *, const OKL_EMNT_FAN_OBJ *fans, int count)
{
    if (fans == nullptr || count < 0)
        return -2;
    std::vector<std::string> recs;
    for (int i = 0; i < count; ++i)
        recs.push_back(update_one_fan(g_sys_manufacture_id, fans[i]));
    return update_common(env_seg_fan, recs);
}

int okl_segment_env_temp_update(OBJ_OKL_XBAR_HANDLE *handle, const OKL_EMNT_BASE_OBJ *points, int count)
{
    if (handle == nullptr || points == nullptr || count < 0)
        return -2;
    std::vector<std::string> recs;
    for (int i = 0; i < count; ++i) {
        const OKL_EMNT_BASE_OBJ &p = points[i];
        const bool card = p.slot_id != OKL_EMNT_SLOT_CONTROLLER && p.slot_id != OKL_EMNT_SLOT_MONITOR;
        // The name is looked up only for a card that will be listed, which spares a library call
        // for each unknown one.
        recs.push_back(update_one_temp(g_sys_manufacture_id, p,
                                       card && p.act_status != em_alarm_unknow ? card_name_of(handle, p.slot_id) : ""));
    }
    return update_common(env_seg_temp, recs);
}

int okl_segment_env_volt_update(OBJ_OKL_XBAR_HANDLE *handle, const OKL_EMNT_VOLTAGE_OBJ *boards, int count)
{
    if (handle == nullptr || boards == nullptr || count < 0)
        return -2;
    std::vector<std::string> recs;
    // Starts at 1 because the supplies of board 0 do not belong in this segment. The card name is
    // fetched once per board and shared by all its points.
    for (int b = 1; b < count; ++b) {
        if (boards[b].base_voltage_obj_array.empty())
            continue;
        const std::string name = card_name_of(handle, b);
        for (const OKL_EMNT_BASE_OBJ &p : boards[b].base_voltage_obj_array)
            recs.push_back(update_one_volt(g_sys_manufacture_id, p, name));
    }
    return update_common(env_seg_volt, recs);
}

int okl_segment_env_poe_update(OBJ_OKL_XBAR_HANDLE *handle, const OKL_EMNT_BASE_OBJ *ports, int count)
{
    if (handle == nullptr || ports == nullptr || count < 0)
        return -2;
    // The device type serves as the number of ports. If it is not positive, the number of records
    // passed in takes its place.
    const int nports = handle->devtype > 0 ? static_cast<int>(handle->devtype) : count;
    std::vector<std::string> recs;
    for (int i = 0; i < count; ++i) {
        const bool listed = ports[i].act_status == em_alarm_poe_open || ports[i].act_status == em_alarm_poe_close;
        recs.push_back(update_one_poe(g_sys_manufacture_id, ports[i], nports,
                                      listed ? card_name_of(handle, ports[i].slot_id) : ""));
    }
    return update_common(env_seg_poe, recs);
}

// Builds the members without either brace, as okl_basemmap_build receives them.
std::string okl_segment_env_alert_text(const OKL_SYS_MONITOR &m)
{
    // Only 1 reads as true, so a summary of -1 (unknown) shows as "false" and not as a warning.
    auto tf = [](int v) { return v == 1 ? "true" : "false"; };
    // Supplies have more states than the other alarms. With down set, powerdown reads "down", as
    // for power_1 and power_2. Without it, as for power_48, the same state falls through to
    // "true".
    auto power = [](OKL_ENUM_ALARM_TYPE a, bool down) {
        if (a == em_alarm_normal)
            return "false";
        if (a == em_alarm_unknow)
            return "unknown";
        if (down && a == em_alarm_powerdown)
            return "down";
        return "true";
    };
    std::string t = std::string("\"name\":\"") + file_names[env_seg_alert] + "\",";
    t += std::string("\"temp\":\"") + tf(m.alarm_temperature) + "\",";
    t += std::string("\"fan\":\"") + tf(m.alarm_fan) + "\",";
    t += std::string("\"voltage\":\"") + tf(m.alarm_voltage) + "\",";
    t += std::string("\"power_48\":\"") + power(m.alarm_power_48, false) + "\",";
    t += std::string("\"ps48_enable\":\"") + tf(m.pemonitor_poe_opt) + "\",";
    t += std::string("\"power_1\":\"") + power(m.alarm_power_ps[0], true) + "\",";
    t += std::string("\"power_2\":\"") + power(m.alarm_power_ps[1], true) + "\"";
    // The buzzer member appears only when the type version is above 0, so readers must cope with
    // its absence.
    if (m.pemonitor_type_version > 0)
        t += std::string(",\"psu_buzzer\":\"") + tf(m.pemonitor_buzzer_opt) + "\"";
    return t;
}

int okl_segment_env_alert_update(OKL_SYS_MONITOR copy)
{
    OKL_BMMAP_SEGMENT_OBJ *seg = &env_mmap_list[env_seg_alert];
    if (seg->segment_mmap_point == nullptr || seg->segment_size_mmap_point == nullptr)
        return -1;
    const int rc = okl_basemmap_build(seg, okl_segment_env_alert_text(copy)) == 0 ? 0 : -1;
    syslog(LOG_DEBUG, "func=[%s]Update alert segment file. \n", __func__);
    return rc;
}
