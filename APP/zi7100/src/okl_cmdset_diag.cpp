// Diagnostic and clock commands: the switch-chip register dump, card voltages and
// temperatures, the message log's tail, reading and setting the clock.
#include <dirent.h>
#include <linux/rtc.h>
#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_service.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"
#include "okl_root.h"

namespace {

// Filled with the device type and the speed class: type 36 at class 6 would open reg_36QZ_6G.cfg.
constexpr char kRegListing[] = "/nandflash/config/reg_%dQZ_%dG.cfg";
constexpr char kLogFolder[] = "/nandflash/log";
constexpr char kLogName[] = "messages";
constexpr size_t kListingLine = 63;
constexpr long long kTailMax = 65535;
// Bound of 1 MiB (1048576 bytes) on the log text held in memory, whatever line count is asked for.
constexpr size_t kTailBytes = 1 << 20;
constexpr u32 kTailPauseMs = 50;
// A number outside the slot range that the temperature query accepts as well.
constexpr int kEnvBoard = 205;

using oklq7::no_params;

const char *params(const OBJ_Q7_MSG *s) { return s->commandMessage.currentParameters; }

// Sends the bytes as they are, by length; callers add their own line ends.
void raw(OBJ_Q7_MSG *s, const std::string &text) { okl_cmdset_write_raw(s, text.data(), static_cast<int>(text.size())); }

int speed_class(OBJ_Q7_MSG *s)
{
    // Bit 7 of the version value selects class 12, otherwise 6. The result picks the register
    // listing and is printed in the Ready and Over lines.
    return (okl_xbar_get_version(okl_cmdset_dll(s), em_matrix_ver_back_hd) & 0x80) ? 12 : 6;
}

bool starts(const std::string &line, const char *prefix)
{
    // compare() clamps to the line's length, so a line shorter than the prefix simply compares
    // unequal.
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// "<prefix><port>=<r1>,<r2>,<r3>,<r4>": port and the four register numbers.
bool port_line(const std::string &line, const char *prefix, int &port, int regs[4])
{
    // "INPORT_3=10,11,12,13" with prefix "INPORT_" gives port 3 and registers 10 to 13. A register
    // above 255 or a port above 999 rejects the line; text after the fourth number is not looked
    // at. On false, regs may be partly overwritten, while port is set on success alone.
    if (!starts(line, prefix))
        return false;
    const std::string rest = line.substr(std::strlen(prefix)) + " ";
    oklq7::Scan sc(rest.c_str());
    long long p = 0, r = 0;
    if (!sc.num(p) || !sc.lit('='))
        return false;
    for (int i = 0; i < 4; ++i) {
        if ((i > 0 && !sc.lit(',')) || !sc.num(r) || !oklq7::in_range(r, 0, 255))
            return false;
        regs[i] = static_cast<int>(r);
    }
    if (!oklq7::in_range(p, 0, 999))
        return false;
    port = static_cast<int>(p);
    return true;
}

// A slot number or "*" with its blank: 1 number, 2 star, 0 neither.
int slot_or_star(const char *p, long long &slot)
{
    // "5 " returns 1 with slot 5. The number is not range-checked here; each query applies its own
    // limits.
    if (std::strcmp(p, "* ") == 0)
        return 2;
    oklq7::Scan sc(p);
    return sc.num(slot) && sc.end() ? 1 : 0;
}

// The slot of a voltage or temperature query. "*" is answered here with the whole
// chassis' status of monitor id (star_ok or star_warn), a malformed argument with a
// format error: false then. Otherwise true with the slot.
bool monitor_slot(OBJ_Q7_MSG *s, int id, const char *star_ok, const char *star_warn, long long &slot)
{
    switch (slot_or_star(params(s), slot)) {
    case 2: {
        // One status for the whole chassis: negative means the monitor could not be read, 0 is
        // good, and other values give the warning text. The texts come from the caller because the
        // voltage and temperature replies use different separators.
        const int st = okl_cmdset_get_pemonitor_status(id);
        if (st < 0)
            okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        else
            okl_cmdset_s_back(s, st == 0 ? star_ok : star_warn);
        return false;
    }
    case 1:
        return true;
    default:
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return false;
    }
}

// Rotated logs oldest first (messages.N .. messages.0), then the current one.
std::vector<std::string> log_files()
{
    std::vector<std::pair<long, std::string>> rotated;
    const std::string folder = okl_root_path(kLogFolder);
    // If the folder can't be opened, the list holds just the current log.
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            // "messages." is nine characters, so a name must have something after the dot.
            if (n.size() <= 9 || n.compare(0, 9, "messages.") != 0)
                continue;
            const std::string num = n.substr(9);
            // Digits alone are accepted, which leaves out names such as "messages.2.gz"; the limit
            // of six keeps the number well inside a long.
            if (num.size() > 6 || num.find_first_not_of("0123456789") != std::string::npos)
                continue;
            rotated.emplace_back(std::atol(num.c_str()), folder + "/" + n);
        }
        closedir(d);
    }
    // Sorted by number and not by name, so messages.10 comes before messages.9. The higher number
    // is the older file, and the tail reader relies on that order.
    std::sort(rotated.begin(), rotated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (const auto &r : rotated)
        out.push_back(r.second);
    out.push_back(folder + "/" + kLogName);
    return out;
}

}  // namespace

// The index is the weekday number stored in tm_wday, with Sunday as 0, so the order of the entries
// must stay.
const char *const m_okl_cmdset_day_of_week_list[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

void okl_cmdset_ext_switch_reg(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const int type = okl_xbar_get_device_type(h);
    const int speed = speed_class(s);
    std::ifstream in(okl_root_path(oklq7::fmt(kRegListing, type, speed)));
    if (!in) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // Opens a framed dump: Ready, then raw lines, then Over. A register read that fails ends the
    // dump with an error reply in place of Over.
    okl_cmdset_s_back(s, oklq7::fmt("%dQZ,%dG Ready", type, speed).c_str());
    // Holds the page of the latest heading and applies to the port lines that follow, so the order
    // of lines in the listing matters. It is 0 until a heading appears.
    int page = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kListingLine)
            line.resize(kListingLine);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        struct PageLine {
            const char *key, *title;
        };
        static const PageLine pages[] = {{"INPORT_IO_PAGE=0x", "Input Port Open or Close, Page_0x%02X\r\n"},
                                         {"OUTPORT_IO_PAGE=0x", "Output Port Open or Close, Page_0X%02X\r\n"},
                                         {"SWITCH_IO_PAGE=0x", "Switching, Page_0X%02X\r\n"}};
        bool paged = false;
        for (const PageLine &pl : pages) {
            if (!starts(line, pl.key))
                continue;
            // The key already includes "0x", so the hex digits start right behind it:
            // "SWITCH_IO_PAGE=0x1F" sets page 31 and prints Page_0X1F. The mask fits the value to
            // the 16-bit page argument of the register read.
            page = static_cast<int>(std::strtol(line.c_str() + std::strlen(pl.key), nullptr, 16) & 0xFFFF);
            raw(s, oklq7::fmt(pl.title, page));
            paged = true;
        }
        if (paged)
            continue;
        int port = 0, regs[4] = {0};
        const char *kind = nullptr;
        if (port_line(line, "INPORT_", port, regs))
            kind = "INPORT_";
        else if (port_line(line, "OUTPORT_", port, regs))
            kind = "OUTPORT_";
        // Lines that are neither a heading nor a well-formed port line are passed over.
        if (kind == nullptr)
            continue;
        // All four registers are read before the row is printed, so a failure leaves no
        // half-filled row.
        int vals[4];
        for (int i = 0; i < 4; ++i) {
            vals[i] = okl_xbar_read_register(h, em_reg_type_swchip, static_cast<u16>(page), static_cast<u16>(regs[i]));
            if (vals[i] < 0) {
                okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
                return;
            }
        }
        raw(s, oklq7::fmt("%s%02d:{%03d,%03d,%03d,%03d}={%03d,%03d,%03d,%03d}\r\n", kind, port, regs[0], regs[1],
                          regs[2], regs[3], vals[0], vals[1], vals[2], vals[3]));
    }
    okl_cmdset_s_back(s, oklq7::fmt("%dQZ,%dG Over", type, speed).c_str());
}

void okl_cmdset_get_ext_volt(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long slot = 0;
    if (!monitor_slot(s, em_monitor_status_id_voltage, "*:OK", "*:WARN", slot))
        return;
    // Two ports to a slot: 16 ports allow slots 1 to 8.
    if (!oklq7::in_range(slot, 1, okl_cmdset_ports(s) / 2)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    OKL_XBAR_OBJ_CARD_VOLTAGE v{};
    if (okl_xbar_get_card_voltage(okl_cmdset_dll(s), static_cast<u32>(slot), &v) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    for (int i = 0; i < v.voltage_obj_len && v.card_voltage_obj_array != nullptr; ++i) {
        const OKL_XBAR_OBJ_EMNT_BASE &pt = v.card_voltage_obj_array[i];
        // The permitted deviation depends on the nominal voltage: 5.0 may read 4.5 to 5.5, and
        // 12.0 may read 10.0 to 14.0. A warning reported by the card counts even when the reading
        // is within these limits.
        const double tolerance = pt.std_value <= 6.0 ? 0.5 : 2.0;
        const bool warn = pt.act_status == em_card_alarm_warn || std::fabs(pt.act_value - pt.std_value) > tolerance;
        // One reply for each measuring point, numbered from 1, such as "3 : 1/4 : 5.00 : 5.10 :
        // OK".
        okl_cmdset_s_back(s, oklq7::fmt("%d : %d/%d : %0.2f : %0.2f : %s", static_cast<int>(slot), i + 1,
                                        v.voltage_obj_len, pt.std_value, pt.act_value, warn ? "WARN" : "OK")
                                 .c_str());
    }
    // The array filled in by the voltage call belongs to this function once the call succeeds.
    std::free(v.card_voltage_obj_array);
}

void okl_cmdset_get_ext_temperature(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long slot = 0;
    if (!monitor_slot(s, em_monitor_status_id_temperature, "*,OK", "*,WARN", slot))
        return;
    // Unlike the voltage query, slot 0 is allowed. With 16 ports 0 to 8 and 205 pass, 9 gets a
    // range error, and 206 gets the failed error because it is not below 201.
    if (!oklq7::in_range(slot, 0, okl_cmdset_ports(s) / 2) && slot != kEnvBoard) {
        okl_cmdset_s_err(s, slot < 201 ? OKL_Q7_ERR_RANGE : OKL_Q7_ERR_FAILED);
        return;
    }
    OKL_XBAR_OBJ_CARD_TEMPERATURE t{};
    if (okl_xbar_get_card_temperature(okl_cmdset_dll(s), static_cast<u32>(slot), &t) != 0 ||
        t.card_temperature_obj == nullptr) {
        // Covers a failed call as well as a missing object; free() accepts a null pointer.
        std::free(t.card_temperature_obj);
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // Copied out first, since the object is freed before the reply is built.
    const double value = t.card_temperature_obj->act_value;
    std::free(t.card_temperature_obj);
    okl_cmdset_s_back(s, oklq7::fmt("%d,%.2f", static_cast<int>(slot), value).c_str());
}

void okl_cmdset_get_log_tail(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    // Ten lines when no count is given. A count of 0 is valid and returns just the leading empty
    // line.
    long long count = 10;
    if (!okl_cmdset_cmd_noparam_valid(s)) {
        oklq7::Scan sc(params(s));
        if (!sc.num(count) || !sc.end()) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
            return;
        }
        if (!oklq7::in_range(count, 0, kTailMax)) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
    }
    // Only the last count lines are held, within a bound on their bytes.
    std::deque<std::string> tail;
    size_t bytes = 0;
    // Files come oldest first, so the back of the deque is the newest line and surplus lines drop
    // off the front, across file borders too.
    for (const std::string &file : log_files()) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (count > 0 && std::getline(in, line)) {
            // Cutting the line to the bound ensures that a single line fits, so the trimming loop
            // below stops at the latest with that line still held.
            if (line.size() > kTailBytes)
                line.resize(kTailBytes);
            tail.push_back(line);
            bytes += line.size();
            while (tail.size() > static_cast<size_t>(count) || bytes > kTailBytes) {
                bytes -= tail.front().size();
                tail.pop_front();
            }
        }
    }
    raw(s, "\r\n");
    for (const std::string &line : tail) {
        raw(s, line + "\r\n");
        // Spaces the lines out by a requested 50 ms each, so 100 lines take about five seconds.
        okl_cmdset_pace_sleep(kTailPauseMs);
    }
}

void okl_cmdset_get_time(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    // Run from an argument vector, so the format needs no shell quoting. Weekday, date and time
    // come in the same field order that okl_cmdset_set_time reads.
    const char *argv[] = {"date", "+%a,%d-%m-%Y,%H:%M:%S", nullptr};
    char out[128] = {0};
    const int n = okl_btool_run_argv_back(argv, out, sizeof(out), nullptr);
    std::string text = n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
    // Keeps the first line; without a newline find() gives npos and the whole text stays. Empty
    // output is logged and gets no reply.
    text = text.substr(0, text.find('\n'));
    if (text.empty()) {
        syslog(LOG_ERR, "func=[%s]read date:%s", __func__, "no output");
        return;
    }
    // Turns the weekday into capitals, as in the day table. The cast to unsigned char is needed
    // because toupper() is undefined for negative values.
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    okl_cmdset_s_back(s, text.c_str());
}

void okl_cmdset_set_time(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *p = params(s);
    int wday = -1;
    for (int i = 0; i < 7; ++i)
        if (std::strncmp(p, m_okl_cmdset_day_of_week_list[i], 3) == 0)
            wday = i;
    // p[3] is read after a weekday has matched, so three characters are known to be there and p[3]
    // is at worst the terminator. An unknown day or missing comma is a range error, not a format
    // error.
    if (wday < 0 || p[3] != ',') {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    oklq7::Scan sc(p + 4);
    long long day = 0, mon = 0, year = 0, hour = 0, min = 0, sec = 0;
    if (!sc.num(day) || !sc.lit('-') || !sc.num(mon) || !sc.lit('-') || !sc.num(year) || !sc.lit(',') ||
        !sc.num(hour) || !sc.lit(':') || !sc.num(min) || !sc.lit(':') || !sc.num(sec) || !sc.end()) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // Wide limits that keep the casts to int below harmless. They are no calendar check: a time
    // that okl_btool_set_rc turns down is answered with the range error further on.
    if (!oklq7::in_range(year, 1970, 2038) || !oklq7::in_range(day, -1000, 1000) || !oklq7::in_range(mon, -1000, 1000) ||
        !oklq7::in_range(hour, -1000, 1000) || !oklq7::in_range(min, -1000, 1000) || !oklq7::in_range(sec, -1000, 1000)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    struct rtc_time tm {};
    // rtc_time counts months from 0 and years from 1900: month 3 of 2024 becomes tm_mon 2 and
    // tm_year 124. Fields not set here stay zero from the initializer.
    tm.tm_mday = static_cast<int>(day);
    tm.tm_mon = static_cast<int>(mon) - 1;
    tm.tm_year = static_cast<int>(year) - 1900;
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(min);
    tm.tm_sec = static_cast<int>(sec);
    tm.tm_wday = wday;
    if (okl_btool_set_rc(&tm) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // Reached once okl_btool_set_rc has succeeded; the reply then repeats the parameters as
    // received.
    okl_btool_set_rc2s();
    okl_cmdset_s_back(s, p);
}
