// The monitor's units without a chassis: judgements, the fan-level table, record texts
// and labels, status digits, the tuning-file scan, board replies (bad ones included) and
// the bounded segment composition.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "okl_emnt_cfg.h"
#include "okl_emnt_fan.h"
#include "okl_emnt_judge.h"
#include "okl_emnt_monitor.h"
#include "okl_emnt_point.h"
#include "okl_emnt_portpoe.h"
#include "okl_segment_env.h"
#include "temp_root.h"

namespace {

struct TempCase {
    double value;
    int flags;
    OklEmntTempVerdict verdict;
};

// Bit 0 of the flags warns only below 20 degrees, so 19.99 warns and 20.0 does not. Bit 1 warns at
// 20.0, 56.0 and wherever the first rule has not decided: 0.0 with both bits gives the first
// verdict. Without flags even 5.0 is normal.
TEST(Judge, Temperature)
{
    const TempCase cases[] = {
        {19.99, 1, emnt_temp_warn_i2c}, {20.0, 1, emnt_temp_normal}, {20.0, 3, emnt_temp_warn_check},
        {40.5, 0, emnt_temp_normal},    {56.0, 2, emnt_temp_warn_check}, {5.0, 0, emnt_temp_normal},
        {0.0, 3, emnt_temp_warn_i2c},
    };
    for (const TempCase &c : cases)
        EXPECT_EQ(c.verdict, okl_emnt_judge_temperature(c.value, c.flags)) << c.value << " " << c.flags;
}

struct WindowCase {
    double nominal, measured;
    bool outside;
};

// The allowed distance is 0.5 up to a nominal 6.0 and 2 above it, edges included: 6.0 accepts
// 5.50, while 6.01 accepts 4.01. Decimal values like these have no exact binary form, so a change
// to the comparison can move an edge. The sign counts too: -3.3 for 3.3 is outside.
TEST(Judge, VoltageWindow)
{
    const WindowCase cases[] = {
        {12.0, 10.00, false}, {12.0, 9.99, true},  {12.0, 14.00, false}, {12.0, 14.01, true},
        {5.0, 4.50, false},   {5.0, 4.49, true},   {5.0, 5.50, false},   {5.0, 5.51, true},
        {6.0, 5.50, false},   {6.0, 5.49, true},   {6.01, 4.01, false},  {48.0, 0.0, true},
        {3.3, -3.3, true},
    };
    for (const WindowCase &c : cases)
        EXPECT_EQ(c.outside, okl_emnt_voltage_outside_window(c.nominal, c.measured)) << c.nominal << " " << c.measured;
}

struct LevelCase {
    double t;
    int level, next;
};

// From 55.1 the next level is 7, whatever the level was. From 50.1 level 3 rises to 4, but 7 and
// 100 stay, so this band does not slow the fans. From 45.1 to 50.09 the level is kept, which stops
// it from swinging around one threshold. Below that it falls by one and stops at 1, so 100 becomes
// 99.
TEST(Judge, FanLevelTable)
{
    const LevelCase cases[] = {
        {55.1, 3, 7}, {56.0, 1, 7},   {55.09, 3, 4}, {50.1, 3, 4},   {50.1, 7, 7},  {50.09, 3, 3}, {45.1, 3, 3},
        {45.09, 3, 2}, {45.09, 1, 1}, {0.01, 2, 1},  {55.1, 100, 7}, {52.0, 100, 100}, {40.0, 100, 99},
    };
    for (const LevelCase &c : cases)
        EXPECT_EQ(c.next, okl_emnt_fan_level_rule(c.t, c.level)) << c.t << " " << c.level;
}

struct DigitCase {
    OKL_ENUM_ALARM_TYPE temp, volt, fan, p48, ps1, ps2;
    int type_version;
    const char *digits;
};

// Digit order is temperature, voltage, fan, 48 V, supply 1, supply 2, type version. The same state
// can give different digits: unknown is 0 for the fan but 2 for the supplies, and powerdown is 2
// for 48 V but 3 for a supply. The fourth case therefore reads 0002320.
TEST(Judge, StatusDigits)
{
    const DigitCase cases[] = {
        {em_alarm_normal, em_alarm_normal, em_alarm_normal, em_alarm_normal, em_alarm_normal, em_alarm_normal, 1,
         "0000001"},
        {em_alarm_normal, em_alarm_normal, em_alarm_normal, em_alarm_normal, em_alarm_normal, em_alarm_normal, 0,
         "0000000"},
        {em_alarm_warn, em_alarm_warn, em_alarm_warn, em_alarm_warn, em_alarm_warn, em_alarm_warn, 1, "1111111"},
        {em_alarm_normal, em_alarm_normal, em_alarm_unknow, em_alarm_unknow, em_alarm_powerdown, em_alarm_unknow, 0,
         "0002320"},
        {em_alarm_normal, em_alarm_normal, em_alarm_normal, em_alarm_powerdown, em_alarm_normal, em_alarm_normal, 1,
         "0002001"},
    };
    for (const DigitCase &c : cases) {
        OKL_SYS_MONITOR m;
        // Sets the whole structure first, so the fields that a case does not name have defined
        // values.
        okl_emnt_monitor_defaults(&m);
        m.alarm_temperature = c.temp;
        m.alarm_voltage = c.volt;
        m.alarm_fan = c.fan;
        m.alarm_power_48 = c.p48;
        m.alarm_power_ps[0] = c.ps1;
        m.alarm_power_ps[1] = c.ps2;
        m.pemonitor_type_version = c.type_version;
        EXPECT_EQ(c.digits, okl_emnt_status_digits(m));
    }
}

struct LabelCase {
    int oem;
    int slot;
    const char *name;
    const char *label;
};

// Slot 0 is the controller and 205 the environment monitor; any name is left out of consideration
// there. For a card, a null or empty name gives no parentheses. Quotes and backslashes in a name
// are escaped, or the segment would no longer be valid JSON.
TEST(Records, Labels)
{
    const LabelCase cases[] = {
        {0, 0, nullptr, "Control Board"}, {1, 0, nullptr, "主控制板"},
        {0, 205, nullptr, "Environment Monitor"}, {1, 205, nullptr, "环境监控板"},
        {0, 3, "HDMI", "Slot_3 (HDMI)"}, {1, 3, "HDMI", "子板_3 (HDMI)"},
        {0, 3, "", "Slot_3"}, {1, 17, nullptr, "子板_17"},
        {0, 2, "a\"b\\c", "Slot_2 (a\\\"b\\\\c)"},
    };
    for (const LabelCase &c : cases)
        EXPECT_EQ(c.label, okl_emnt_label_board(c.oem, c.slot, c.name));
    EXPECT_EQ("Fan_2", okl_emnt_label_fan(0, 2));
    EXPECT_EQ("风扇_2", okl_emnt_label_fan(1, 2));
    EXPECT_EQ("Level_3", okl_emnt_label_level(0, 3));
    EXPECT_EQ("档位_3", okl_emnt_label_level(1, 3));
}

// Each record ends with a comma, so records can be joined as they are. An empty string means the
// item is not listed at all.
TEST(Records, Formats)
{
    EXPECT_EQ("{\"name\":\"Fan_1\",\"value\":\"Level_3\",\"status\":\"OK\",\"max\":3},",
              update_one_fan(0, OKL_EMNT_FAN_OBJ{1, 3, em_alarm_normal, 0}));
    // Levels 0 and 100 are both shown as "--" and not as a number.
    EXPECT_EQ("{\"name\":\"Fan_2\",\"value\":\"--\",\"status\":\"OK\",\"max\":3},",
              update_one_fan(0, OKL_EMNT_FAN_OBJ{2, 0, em_alarm_normal, 0}));
    EXPECT_EQ("{\"name\":\"风扇_3\",\"value\":\"档位_7\",\"status\":\"WARN\",\"max\":3},",
              update_one_fan(1, OKL_EMNT_FAN_OBJ{3, 7, em_alarm_warn, 1}));
    EXPECT_EQ("{\"name\":\"Fan_4\",\"value\":\"--\",\"status\":\"--\",\"max\":3},",
              update_one_fan(0, OKL_EMNT_FAN_OBJ{4, 100, em_alarm_unknow, 0}));
    // An unknown controller point stays listed, with 0.00 in place of the stored 30.0. For a card,
    // as in slot 5 below, the same state drops the record.
    EXPECT_EQ("{\"name\":\"Control Board\",\"value\":0.00,\"status\":\"--\",\"max\":80.00},",
              update_one_temp(0, OKL_EMNT_BASE_OBJ{0, 0, 80.0, 30.0, em_alarm_unknow, 0, 0}, ""));
    EXPECT_EQ("", update_one_temp(0, OKL_EMNT_BASE_OBJ{5, 0, 80.0, 30.0, em_alarm_unknow, 0, 0}, ""));
    EXPECT_EQ("{\"name\":\"Slot_5 (X)\",\"value\":56.25,\"status\":\"WARN\",\"max\":70.00},",
              update_one_temp(0, OKL_EMNT_BASE_OBJ{5, 0, 70.0, 56.25, em_alarm_warn, 1, 0}, "X"));
    EXPECT_EQ("{\"name\":\"Slot_2\",\"value\":0.40,\"status\":\"OK\",\"design\":5.00},",
              update_one_volt(0, OKL_EMNT_BASE_OBJ{2, 1, 5.0, 0.4, em_alarm_powerdown, 0, 0}, ""));
    EXPECT_EQ("", update_one_volt(0, OKL_EMNT_BASE_OBJ{2, 1, 5.0, 0.4, em_alarm_unknow, 0, 0}, ""));
    EXPECT_EQ("{\"name\":\"子板_7\",\"port_index\":14,\"status\":\"off\"},",
              update_one_poe(1, OKL_EMNT_BASE_OBJ{7, 14, 0, 0, em_alarm_poe_close, 0, 0}, 34, ""));
    // Port 17 does not exist on a 16-port chassis, so the record is dropped even though its state
    // is known.
    EXPECT_EQ("", update_one_poe(0, OKL_EMNT_BASE_OBJ{9, 17, 0, 0, em_alarm_poe_open, 0, 0}, 16, ""));
    // An unknown PoE state drops the record too, so a reader sees a port that cannot be queried as
    // missing.
    EXPECT_EQ("", update_one_poe(0, OKL_EMNT_BASE_OBJ{1, 1, 0, 0, em_alarm_unknow, 0, 0}, 16, ""));
}

// Normal reads "false", a warning "true", unknown "unknown" and powerdown "down". ps48_enable does
// not follow the 48 V alarm: it stays "true" while power_48 is unknown.
TEST(Records, AlertMembers)
{
    OKL_SYS_MONITOR m;
    okl_emnt_monitor_defaults(&m);
    EXPECT_EQ("\"name\":\"alert_cfg.segment\",\"temp\":\"false\",\"fan\":\"false\",\"voltage\":\"false\","
              "\"power_48\":\"false\",\"ps48_enable\":\"true\",\"power_1\":\"false\",\"power_2\":\"false\"",
              okl_segment_env_alert_text(m));
    // Type version 1 is what adds psu_buzzer; the default text above has no such member.
    m.pemonitor_type_version = 1;
    m.pemonitor_buzzer_opt = 0;
    m.alarm_power_48 = em_alarm_unknow;
    m.alarm_power_ps[0] = em_alarm_powerdown;
    m.alarm_power_ps[1] = em_alarm_warn;
    m.alarm_fan = em_alarm_warn;
    EXPECT_EQ("\"name\":\"alert_cfg.segment\",\"temp\":\"false\",\"fan\":\"true\",\"voltage\":\"false\","
              "\"power_48\":\"unknown\",\"ps48_enable\":\"true\",\"power_1\":\"down\",\"power_2\":\"true\","
              "\"psu_buzzer\":\"false\"",
              okl_segment_env_alert_text(m));
}

// found is the number of leading values that were read; entries of values beyond it are not
// compared.
struct ScanCase {
    std::string text;
    int found;
    int values[4];
};

// The scan goes through the four lines in order and stops at the first that does not fit. A
// misspelled second key therefore gives 1, although the lines after it are good. A number outside
// the int range stops it as well, while both int limits are accepted, and the last line may lack
// its newline.
TEST(TuningFile, Scan)
{
    const ScanCase cases[] = {
        {"temp_base_val=50\ntemp_retain_time=10\ntemp_step=5\nvariance_threshold=10\n", 4, {50, 10, 5, 10}},
        {"temp_base_val=1\ntemp_retain_time=2\ntemp_step=3\nvariance_threshold=4", 4, {1, 2, 3, 4}},
        {"temp_base_val=50\ntemp_retain_XXX=10\ntemp_step=5\nvariance_threshold=10\n", 1, {50}},
        {"", 0, {}},
        {"garbage", 0, {}},
        {"temp_base_val=-7\ntemp_retain_time=99999999999\n", 1, {-7}},
        {"temp_base_val=2147483647\ntemp_retain_time=-2147483648\n", 2, {2147483647, -2147483647 - 1}},
        {"temp_base_val=\n", 0, {}},
    };
    for (const ScanCase &c : cases) {
        int v[4] = {0, 0, 0, 0};
        EXPECT_EQ(c.found, okl_emnt_cfg_scan(c.text.data(), c.text.size(), v)) << c.text;
        for (int i = 0; i < c.found; ++i)
            EXPECT_EQ(c.values[i], v[i]) << c.text;
    }
    // The writer's text equals the first case above, so what is written can be read back in full.
    EXPECT_EQ("temp_base_val=50\ntemp_retain_time=10\ntemp_step=5\nvariance_threshold=10\n",
              okl_emnt_cfg_text(50, 10, 5, 10));
}

// Keeps the low eight bits of each value, so 0x123 would become 0x23.
std::vector<uint8_t> bytes(std::initializer_list<int> l)
{
    std::vector<uint8_t> b;
    for (int v : l)
        b.push_back(static_cast<uint8_t>(v));
    return b;
}

// Fan records start at byte 7 and take four bytes, with the index first, the level third and the
// status fourth. Here 1, 0, 5, 1 gives fan 1 level 5 and a warning.
TEST(Replies, FanRecordsBeyondTheCountAndBadEchoes)
{
    const int two = 2;
    // Sets up the global fan table for two fans; the reply below names three.
    okl_emnt_fan_init(nullptr, &two);
    bool changed = false;
    // Fans 0..2: index 2 lies beyond this chassis and is ignored.
    auto r = bytes({0xEB, 0x5F, 0x80, 0x0F, 0x00, 0x00, 0x23, 0, 0, 3, 0, 1, 0, 5, 1, 2, 0, 7, 1, 0x00});
    EXPECT_EQ(1, okl_emnt_fan_apply_reply(nullptr, r.data(), static_cast<int>(r.size()), &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(3, m_fan_obj[0].fan_level);
    EXPECT_EQ(em_alarm_warn, m_fan_obj[1].fan_status);
    EXPECT_EQ(1, m_fan_obj[1].alarm_broad_flag);
    // Wrong order, sub-command, parameter, a refusal and a short reply change nothing.
    const std::vector<std::vector<uint8_t>> bad = {
        bytes({0xEB, 0x5F, 0x81, 0x0F, 0x00, 0x00, 0x23, 0, 0, 1, 1, 1, 0, 1, 1}),
        bytes({0xEB, 0x5F, 0x80, 0x0F, 0xFA, 0x00, 0x23, 0, 0, 1, 1, 1, 0, 1, 1}),
        bytes({0xEB, 0x5F, 0x80, 0x0F, 0x00, 0x00, 0x7D, 0, 0, 1, 1, 1, 0, 1, 1}),
        bytes({0xEB, 0x5F, 0x80, 0x01, 0xF1, 0x72}),
        bytes({0xEB, 0x5F, 0x80, 0x0F, 0x00, 0x00, 0x23, 0, 0, 1, 1}),
    };
    // The four-byte records in these replies would set fan 0 to level 1, so the check for level 3
    // further down shows that none was applied.
    for (const auto &b : bad)
        EXPECT_EQ(-1, okl_emnt_fan_apply_reply(nullptr, b.data(), static_cast<int>(b.size()), &changed));
    // A negative length, as a failed read might pass on, must be refused before any byte is looked
    // at.
    EXPECT_EQ(-1, okl_emnt_fan_apply_reply(nullptr, r.data(), -8, &changed));
    EXPECT_EQ(3, m_fan_obj[0].fan_level);
    okl_emnt_fan_destroy();
}

// A voltage record takes six bytes: 0, 12, 0, 9, 99, 1 holds nominal 12.0, measured 9.99 and state
// 1. That is 2.01 too low, so point 0 warns, while 4.50 on a nominal 5.0 is still inside.
TEST(Replies, VoltagePartialRecordAndNewPointCount)
{
    m_voltage_obj.assign(3, OKL_EMNT_VOLTAGE_OBJ{});
    // A reference into the global vector: nothing may resize m_voltage_obj until the last use of
    // b.
    OKL_EMNT_VOLTAGE_OBJ &b = m_voltage_obj[2];
    // Two records and four bytes of a third: two points.
    auto r = bytes({0xEB, 0x5F, 0x80, 0x13, 0x00, 0x00, 0x7E, 0, 12, 0, 9, 99, 1, 0, 5, 0, 4, 50, 1, 0, 3, 30, 3});
    EXPECT_GT(okl_emnt_voltage_apply_reply(nullptr, 2, r.data(), static_cast<int>(r.size()), &b), 0);
    ASSERT_EQ(2, b.voltage_obj_len);
    EXPECT_EQ(em_alarm_warn, b.base_voltage_obj_array[0].act_status);
    EXPECT_EQ(em_alarm_normal, b.base_voltage_obj_array[1].act_status);
    // One warning point on any board is enough for the summary to be 1.
    EXPECT_EQ(1, okl_emnt_voltage_get_warn_statue());
    EXPECT_EQ(em_alarm_warn, okl_emnt_voltage_get_status(2, 0));
    // Only indexes 0 and 1 exist now, so index 2 gives -1 and not a state.
    EXPECT_EQ(-1, okl_emnt_voltage_get_status(2, 2));
    // A bad echo keeps the points and their states.
    r[6] = 0x7D;
    EXPECT_EQ(-3, okl_emnt_voltage_apply_reply(nullptr, 2, r.data(), static_cast<int>(r.size()), &b));
    EXPECT_EQ(em_alarm_warn, b.base_voltage_obj_array[0].act_status);
    // Bit 7 makes a point unknown, whatever its value; one record: the points are recreated.
    auto one = bytes({0xEB, 0x5F, 0x80, 0x09, 0x00, 0x00, 0x7E, 0, 5, 0, 5, 0, 0x81, 0x00});
    // 5.0 on a nominal 5.0 would be normal, which shows that bit 7 of the state 0x81 decides
    // before the window does.
    EXPECT_GT(okl_emnt_voltage_apply_reply(nullptr, 2, one.data(), static_cast<int>(one.size()), &b), 0);
    ASSERT_EQ(1, b.voltage_obj_len);
    EXPECT_EQ(em_alarm_unknow, b.base_voltage_obj_array[0].act_status);
    // The table is global; emptying it keeps these boards out of later tests.
    m_voltage_obj.clear();
}

// The four bytes after the code are limit 70, value 56 and 25 hundredths, and flags 2. That gives
// 56.25 and a warning, though the value is below the limit.
TEST(Replies, TemperatureKeepsItsStateOnABadReply)
{
    OKL_EMNT_BASE_OBJ p{3, 0, 80.0, 30.0, em_alarm_unknow, 0, 0};
    auto r = bytes({0xEB, 0x5F, 0x80, 0x07, 0x00, 0x00, 0x7D, 70, 56, 25, 2, 0x00});
    EXPECT_GT(okl_emnt_temperature_apply_reply(nullptr, r.data(), static_cast<int>(r.size()), &p), 0);
    EXPECT_EQ(em_alarm_warn, p.act_status);
    EXPECT_DOUBLE_EQ(56.25, p.act_value);
    EXPECT_EQ(1, p.alarm_broad_flag);
    // Ten of the twelve bytes end just before the flags, so the reply is refused as a whole and no
    // part of it is stored.
    EXPECT_EQ(-3, okl_emnt_temperature_apply_reply(nullptr, r.data(), 10, &p));
    r[2] = 0x00;
    EXPECT_EQ(-3, okl_emnt_temperature_apply_reply(nullptr, r.data(), static_cast<int>(r.size()), &p));
    EXPECT_EQ(em_alarm_warn, p.act_status);
    // A reply that does not fit gives type version 0, the same result as a board that really is
    // version 0.
    EXPECT_EQ(0, okl_pemonitor_type_version_of(r.data(), 9));
    auto tv = bytes({0xEB, 0x5F, 0x80, 0x05, 0x00, 0x00, 0xAA, 0x00, 0x01, 0x00});
    EXPECT_EQ(1, okl_pemonitor_type_version_of(tv.data(), static_cast<int>(tv.size())));
    // The version bytes are still intact, so the 0 comes from the changed sub-command alone.
    tv[4] = 0xFA;
    EXPECT_EQ(0, okl_pemonitor_type_version_of(tv.data(), static_cast<int>(tv.size())));
}

// Reads the whole file, zero bytes included, so sizes and padding can be checked. A file that
// cannot be opened gives an empty string.
std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text up to the first zero byte, parsed as one JSON object.
Json::Value parse_segment(const std::string &raw, std::string *text = nullptr)
{
    // Without a zero byte, find gives npos and the whole file counts as text.
    const std::string t = raw.substr(0, raw.find('\0'));
    if (text)
        *text = t;
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string err;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (!r->parse(t.data(), t.data() + t.size(), &v, &err))
        return Json::Value();
    return v;
}

TEST(Segments, OverflowLeavesWholeRecordsOutAndStaysValid)
{
    okltest::TempRoot root({"/tmp"});
    ASSERT_EQ(0, okl_segment_env_create());
    // Both files have their full length from creation on, before any record is written.
    EXPECT_EQ(8192u, file_text(root.path("/tmp/voltage_cfg.segment")).size());
    EXPECT_EQ(8192u, file_text(root.path("/tmp/voltage_cfg.segment.size")).size());
    std::vector<std::string> recs;
    // Each record is 69 or 70 bytes long, so 300 of them need over 20000 bytes and only part of
    // them fits into 8192.
    for (int i = 0; i < 300; ++i)
        recs.push_back(update_one_volt(0, OKL_EMNT_BASE_OBJ{i % 17 + 1, i, 5.0, 5.01, em_alarm_normal, 0, 0},
                                       "HDMI-IN"));
    ASSERT_EQ(0, update_common(env_seg_volt, recs));
    std::string text;
    const Json::Value v = parse_segment(file_text(root.path("/tmp/voltage_cfg.segment")), &text);
    ASSERT_TRUE(v.isObject()) << text.substr(text.size() > 80 ? text.size() - 80 : 0);
    // At least one zero byte must remain, since readers find the end of the text by it.
    EXPECT_LE(text.size(), 8191u);
    // datasize has to match the text that was really written, not the length all 300 records would
    // have had.
    EXPECT_EQ(static_cast<int>(text.size()) - 20, v["datasize"].asInt());
    EXPECT_GT(v["value"].size(), 50u);
    EXPECT_LT(v["value"].size(), 300u);
    // A shorter rewrite leaves no tail.
    ASSERT_EQ(0, update_common(env_seg_volt, {recs[0]}));
    const Json::Value w = parse_segment(file_text(root.path("/tmp/voltage_cfg.segment")), &text);
    EXPECT_EQ(1u, w["value"].size());
    // Every byte after the short text must be zero; otherwise remains of the long list would
    // follow it in the file.
    EXPECT_EQ(std::string(8192 - text.size(), '\0'), file_text(root.path("/tmp/voltage_cfg.segment")).substr(text.size()));
    okl_segment_env_destroy();
    // Once the segments are destroyed, an update is refused with -1.
    EXPECT_EQ(-1, update_common(env_seg_volt, recs));
}

struct ForceCase {
    std::string text;
    int value;
};

// Leading blanks and trailing letters are tolerated, so " 12abc" gives 12. Text without a number
// gives -1. Too large a number is held at 0x7FFFFFFF, but one too far below zero gives -1. The
// text comes with a length, so a zero byte inside it, as in "5\0", has to be handled.
TEST(OverrideFile, Number)
{
    const ForceCase cases[] = {
        {"1", 1}, {"0", 0}, {"", -1}, {"text", -1}, {" 12abc", 12}, {"-3", -3},
        {"99999999999999999999", 0x7FFFFFFF}, {"-99999999999999999999", -1}, {std::string("5\0", 2), 5},
        {std::string(100, '7'), 0x7FFFFFFF},
    };
    for (const ForceCase &c : cases)
        EXPECT_EQ(c.value, okl_emnt_force_number(c.text.data(), c.text.size())) << c.text;
}

// A failing read other than "no more events" ends the drain instead of repeating it.
TEST(TuningFile, DrainEndsOnAReadFailure)
{
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    // With the write end closed, a read on the other end returns end of file at once and does not
    // block.
    close(fds[1]);
    // Reading descriptor -1 fails with a bad-descriptor error. The drain runs in its own task so
    // that wait_for can report one that does not end within 5 s.
    auto done = std::async(std::launch::async, [] { handle_events(-1, 0, 1, IN_MODIFY); });
    EXPECT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(5)));
    // End of file on the descriptor: also the end of the drain.
    auto eof = std::async(std::launch::async, [&] { handle_events(fds[0], 0, 1, IN_MODIFY); });
    EXPECT_EQ(std::future_status::ready, eof.wait_for(std::chrono::seconds(5)));
    // Closed only now, because the second task reads from this descriptor.
    close(fds[0]);
}

TEST(TuningFile, ModifyEventRereadsAndWriteLeavesNoTail)
{
    okltest::TempRoot root;
    const std::string path = root.path("/nandflash/config/temperature_check.cfg");
    {
        // The inner block closes the stream, so the text is in the file before init reads it.
        std::ofstream out(path);
        out << "temp_base_val=50\ntemp_retain_time=123456789\ntemp_step=5\nvariance_threshold=10\n# trailing text\n";
    }
    okl_emnt_emonitor_cfg_init();
    EXPECT_EQ(123456789, okl_emnt_temp_retain_time);
    // The new value is eight digits shorter and the trailing line is not written back, so the file
    // must shrink.
    okl_emnt_temp_retain_time = 7;
    ASSERT_EQ(0, sys_creat_emonitor_cfg());
    EXPECT_EQ("temp_base_val=50\ntemp_retain_time=7\ntemp_step=5\nvariance_threshold=10\n", file_text(path));
    {
        std::ofstream out(path, std::ios::trunc);
        out << "temp_base_val=50\ntemp_retain_time=3\ntemp_step=5\nvariance_threshold=10\n";
    }
    // Picks up the outside change without a second init.
    sys_check_emonitor_cfg();
    EXPECT_EQ(3, okl_emnt_temp_retain_time);
    // A damaged second line keeps the value in force.
    {
        std::ofstream out(path, std::ios::trunc);
        out << "temp_base_val=51\ntemp_retain_time=oops\n";
    }
    sys_check_emonitor_cfg();
    // The scan stops at the damaged line with one value found: the base becomes 51, while the
    // retain time stays 3.
    EXPECT_EQ(3, okl_emnt_temp_retain_time);
    EXPECT_EQ(51, okl_emnt_temp_base_val);
    okl_emnt_emonitor_cfg_close();
    // The tuning values are globals that outlive the test, so the usual 50 and 10 are put back.
    okl_emnt_temp_base_val = 50;
    okl_emnt_temp_retain_time = 10;
}

// Without segment files the first writes fail: temperature points and voltage boards stay
// for the checks that need them; PoE records go, as before.
TEST(Segments, PointsOutliveAFailedFirstWrite)
{
    // 19 temperature points are the 17 card slots plus the controller (slot 0, first) and the
    // monitor board (205, last).
    const int temps = 19, boards = 18, ports = 34;
    okl_emnt_temperature_init(nullptr, &temps);
    okl_emnt_voltage_init(nullptr, &boards);
    okl_emnt_portpoe_init(nullptr, &ports);
    EXPECT_EQ(19u, m_temperature_obj.size());
    EXPECT_EQ(205, m_temperature_obj.back().slot_id);
    EXPECT_EQ(0, m_temperature_obj.front().slot_id);
    EXPECT_EQ(18u, m_voltage_obj.size());
    EXPECT_TRUE(m_portpoe_obj.empty());
    // With no point in a known state the maximum is 0.01, not 0; the fan-level rule treats this as
    // cold and steps down.
    EXPECT_DOUBLE_EQ(0.01, okl_emnt_temperature_get_max_value());
    m_temperature_obj[3].act_status = em_alarm_normal;
    m_temperature_obj[3].act_value = 52.5;
    // A point at 125.0 is left out of the maximum even in the normal state, so 52.5 wins and one
    // absurd reading cannot drive the fans.
    m_temperature_obj[4].act_status = em_alarm_normal;
    m_temperature_obj[4].act_value = 125.0;
    EXPECT_DOUBLE_EQ(52.5, okl_emnt_temperature_get_max_value());
    okl_emnt_temperature_destroy();
    okl_emnt_voltage_destroy();
}

// A check is due only when more whole seconds than the period have passed: with period 5, not
// after 5 s but after 6.
TEST(Schedule, WholeSecondsStrictlyAboveThePeriod)
{
    timeval now{};
    okl_emnt_now(&now);
    timeval t = now;
    EXPECT_FALSE(okl_emnt_due(t, 5));
    t.tv_sec -= 5;
    EXPECT_FALSE(okl_emnt_due(t, 5));
    t.tv_sec -= 1;
    EXPECT_TRUE(okl_emnt_due(t, 5));
    t = now;
    t.tv_sec -= 1;
    // A period of -1 is always exceeded, here by 1 s, so such a check is due at once.
    EXPECT_TRUE(okl_emnt_due(t, -1));
}

}  // namespace
