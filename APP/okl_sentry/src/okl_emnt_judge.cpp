// Judgements, tables and reply decoding of the environment monitor.
#include "okl_emnt_judge.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr uint8_t kOrderParam = 0x80;
// Bytes 0 to 6 are the reply's head, ending with the echoed code; data starts behind it.
constexpr int kRecordStart = 7;

// Hundredths, so that the thresholds and window edges compare exactly.
long long hundredths(double v) { return std::llround(v * 100.0); }

}  // namespace

// init_monitor compares only the first two rows with the device type, so the third is not chosen
// there.
const OKL_EMNT_CHECK_POINT_OBJ_ARRAY m_check_point_obj[3] = {
    {0, 16, 9, 10, 2, 16},
    {1, 34, 18, 19, 8, 34},
    {2, 0, 0, 0, 0, 0},
};

std::string okl_emnt_query_frame(uint8_t code)
{
    // Built from an array with its size, because the frame contains zero bytes at which a C string
    // would end.
    const char f[] = {'\xEB', '\x5F', '\x80', '\x03', '\x00', '\x00', static_cast<char>(code), '\xA5'};
    return std::string(f, sizeof f);
}

bool okl_emnt_reply_answers(const uint8_t *reply, int len, uint8_t code, int min_len)
{
    // The second length test protects the read of reply[6] when min_len is smaller than 7. A
    // negative length from a failed exchange is rejected here too.
    if (reply == nullptr || len < min_len || len < kRecordStart)
        return false;
    return reply[0] == 0xEB && reply[2] == kOrderParam && reply[4] == 0x00 && reply[6] == code;
}

int okl_emnt_reply_records(int len, int rec_size)
{
    if (len <= kRecordStart || rec_size <= 0)
        return 0;
    // Integer division drops an incomplete last record: 20 bytes with records of 6 leave 13 bytes,
    // which gives 2.
    return (len - kRecordStart) / rec_size;
}

OklEmntTemperature okl_emnt_decode_temperature(const uint8_t *r)
{
    // Whole part and hundredths come in separate bytes: 45 and 10 give 45.10.
    return OklEmntTemperature{r[7], r[8] + r[9] / 100.0, r[10]};
}

OklEmntVoltage okl_emnt_decode_voltage(const uint8_t *rec)
{
    OklEmntVoltage v{rec[1] + rec[2] / 100.0, rec[3] + rec[4] / 100.0, rec[5]};
    // The sign bit applies to the measured value alone: 1, 12, 0, 11, 90 decodes to nominal 12.00
    // and measured -11.90.
    if (rec[0] & 0x01)
        v.measured = -v.measured;
    return v;
}

OklEmntTempVerdict okl_emnt_judge_temperature(double value, int flags)
{
    if (hundredths(value) < 2000 && (flags & 0x01))
        return emnt_temp_warn_i2c;
    if ((flags & 0x02) == 0)
        return emnt_temp_normal;
    return emnt_temp_warn_check;
}

bool okl_emnt_voltage_outside_window(double nominal, double measured)
{
    const long long n = hundredths(nominal);
    const long long m = hundredths(measured);
    // Half the window width: 12.00 allows 10.00 to 14.00, while 3.30 allows 2.80 to 3.80. A
    // nominal of exactly 6.00 still gets the narrow one.
    const long long half = n > 600 ? 200 : 50;
    return m < n - half || m > n + half;
}

// From 45.10 up to 50.09 the level is held, which keeps it from swinging between two steps. Level
// 3 becomes 4 at 52.00, 2 at 40.00 and 7 at 55.10. Stepping stays between 1 and 7.
int okl_emnt_fan_level_rule(double t_max, int level)
{
    const long long t = hundredths(t_max);
    if (t >= 5510)
        return 7;
    if (t >= 5010)
        return level < 7 ? level + 1 : level;
    if (t >= 4510)
        return level;
    return level > 1 ? level - 1 : level;
}

std::string okl_emnt_status_digits(const OKL_SYS_MONITOR &m)
{
    auto warn = [](OKL_ENUM_ALARM_TYPE a) { return a == em_alarm_warn ? 1 : 0; };
    auto supply = [](OKL_ENUM_ALARM_TYPE a) {
        // Tested before the sign, so a power-down gives 3 whatever its enum value is.
        if (a == em_alarm_powerdown)
            return 3;
        if (a < 0)
            return 2;
        return a == em_alarm_warn ? 1 : 0;
    };
    const int d48 = m.alarm_power_48 < 0 ? 2 : warn(m.alarm_power_48);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d%d%d%d%d%d%d", warn(m.alarm_temperature), warn(m.alarm_voltage),
                  warn(m.alarm_fan), d48, supply(m.alarm_power_ps[0]), supply(m.alarm_power_ps[1]),
                  m.pemonitor_type_version > 0 ? 1 : 0);
    return buf;
}

std::string okl_emnt_label_fan(int oem, int fan)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, oem == 1 ? "风扇_%d" : "Fan_%d", fan);
    return buf;
}

std::string okl_emnt_label_level(int oem, int level)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, oem == 1 ? "档位_%d" : "Level_%d", level);
    return buf;
}

std::string okl_emnt_label_board(int oem, int slot_id, const char *card_name)
{
    if (slot_id == OKL_EMNT_SLOT_CONTROLLER)
        return oem == 1 ? "主控制板" : "Control Board";
    if (slot_id == OKL_EMNT_SLOT_MONITOR)
        return oem == 1 ? "环境监控板" : "Environment Monitor";
    char buf[96];
    if (card_name != nullptr && card_name[0] != '\0')
        std::snprintf(buf, sizeof buf, oem == 1 ? "子板_%d (%s)" : "Slot_%d (%s)", slot_id, card_name);
    else
        std::snprintf(buf, sizeof buf, oem == 1 ? "子板_%d" : "Slot_%d", slot_id);
    // Escaping follows the cut to the buffer size, so a backslash is not parted from the character
    // it protects.
    return okl_emnt_json_text(buf);
}

std::string okl_emnt_json_text(const std::string &text)
{
    std::string out;
    for (char c : text) {
        // Where char is signed, UTF-8 bytes would be negative and the control-character test below
        // would drop them, the Chinese labels included.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += '\\';
        if (u < 0x20)
            continue;
        out += c;
    }
    return out;
}
