// Environment commands: fan levels, power supplies and their buzzer, the 48 V PoE supply
// and the PoE state of ports, the monitor's tuning file, and the temperature and voltage
// readings of the boards and cards.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "okl_cmdset_devcmd.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"
#include "okl_root.h"

using oklq7::Scan;

namespace {

// Parses the parameters of one command session, checks them, asks the library or the monitor, and
// sends the reply. Refusals go out through okl_cmdset_s_err and results through okl_cmdset_s_back;
// a null session gets neither. The PoE supply's state has one reporter,
// okl_cmdset_get_poe_current_status, to which both the query for port 0 and the switch command
// leave their answer. The tuning command works on a file instead: it reads four numbers, replaces
// one and writes all four back.
constexpr char kTuningFile[] = "/nandflash/config/temperature_check.cfg";
// One string serves both sscanf and the rewrite, so what is written can be read again. The order
// of the keys is also the meaning of the command's index: 0 is temp_base_val, 3 is
// variance_threshold.
constexpr char kTuningFormat[] = "temp_base_val=%d\ntemp_retain_time=%d\ntemp_step=%d\nvariance_threshold=%d\n";
constexpr size_t kTuningMax = 256;

// One number followed by the parameters' blank.
bool one_number(OBJ_Q7_MSG *s, long long &v)
{
    Scan sc(s->commandMessage.currentParameters);
    return sc.num(v) && sc.end();
}

// Types 58, 61, 62 and 64 are not capable, while any type from 65 up is, so a new card type above
// 64 counts as capable without a change here.
bool poe_capable(int type) { return type == 56 || type == 57 || type == 59 || type == 60 || type == 63 || type > 64; }

// The result is a format, not finished text: each one must keep exactly one %d, which the caller
// fills with the supply's number. State 2 and negative states fall to OFF.
const char *psu_line(int state)
{
    switch (state) {
    case 0: return "%d,ON,OK";
    case 1: return "%d,ON,WARN";
    case 3: return "%d,ON,POWERDOWN";
    default: return "%d,OFF";
    }
}

bool write_all(int fd, const std::string &text)
{
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from the first byte not yet
    // written. A return of 0 counts as failure, which keeps the loop from spinning.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" void okl_cmdset_get_fan_level(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long fan = 0;
    // A number asks for single fans; other text falls through to the check for "*", which is
    // answered from the monitor's overall fan state and carries no level.
    if (one_number(s, fan)) {
        if (!oklq7::in_range(fan, 1, OKL_XBAR_APP_FAN_NUM) && fan != OKL_XBAR_APP_FAN_ALL) {
            // The number was parsed as a long long, so it is clamped to the int range before it is
            // logged with %d.
            syslog(LOG_WARNING, "func=[%s]get fan id =%d", __func__, static_cast<int>(fan > INT_MAX ? INT_MAX : (fan < INT_MIN ? INT_MIN : fan)));
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
        int gear[OKL_XBAR_APP_FAN_NUM] = {0};
        int state[OKL_XBAR_APP_FAN_NUM] = {0};
        // All fans are read even when one is asked for, so that fan f is at index f - 1 in both
        // cases. For fan 3 the loop below runs once and uses gear[2] and state[2].
        if (okl_xbar_app_get_fanstatus(s->app_dev_info, OKL_XBAR_APP_FAN_ALL, gear, state) < 0) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
            return;
        }
        // 255 (every fan) answers each fan in the single form.
        const int first = fan == OKL_XBAR_APP_FAN_ALL ? 1 : static_cast<int>(fan);
        const int last = fan == OKL_XBAR_APP_FAN_ALL ? OKL_XBAR_APP_FAN_NUM : static_cast<int>(fan);
        for (int f = first; f <= last; ++f)
            okl_cmdset_s_back(
                s, oklq7::fmt("%d,%d %s", f, gear[f - 1], state[f - 1] == 1 ? "WARN" : "OK").c_str());
        return;
    }
    if (oklq7::bare(s->commandMessage.currentParameters) != "*") {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const int alarm = okl_cmdset_get_pemonitor_status(em_monitor_status_id_fan);
    if (alarm < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, alarm == 1 ? "*,WARN" : "*,OK");
}

extern "C" void okl_cmdset_set_fan_level(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    Scan sc(s->commandMessage.currentParameters);
    long long fan = 0, level = 0, force = 0;
    if (!(sc.num(fan) && sc.lit(',') && sc.num(level) && sc.lit(',') && sc.num(force) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // All three values are checked before any is narrowed to int or handed to the library. 255 is
    // refused here, so fans are set one at a time.
    if (!oklq7::in_range(fan, 1, 8) || !oklq7::in_range(level, 1, 7) || !oklq7::in_range(force, 0, 1)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (okl_xbar_app_set_fanstatus(s->app_dev_info, static_cast<int>(fan), static_cast<int>(level),
                                   static_cast<int>(force)) < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%lld,%lld", fan, level, force).c_str());
}

extern "C" void okl_cmdset_get_ext_psu(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string p = oklq7::bare(s->commandMessage.currentParameters);
    // Length separates the two errors: "12" is a format error, while a single wrong character such
    // as "3" is a range error.
    if (p.size() != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (p != "1" && p != "2" && p != "*") {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // The states start at -1, so a supply that the monitor call leaves unset is answered as OFF by
    // psu_line.
    int hw = 0, ps1 = -1, ps2 = -1;
    okl_cmdset_get_pemonitor_status_psu(&hw, &ps1, &ps2);
    if (p == "*") {
        okl_cmdset_s_back(s, ps1 == 1 || ps2 == 1 ? "*,WARN" : "*,OK");
        return;
    }
    const int n = p == "1" ? 1 : 2;
    okl_cmdset_s_back(s, oklq7::fmt(psu_line(n == 1 ? ps1 : ps2), n).c_str());
}

extern "C" void okl_cmdset_get_ext_psu_buzzer(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    if (!okl_cmdset_cmd_noparam_valid(s)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // The buzzer is read only when the monitor reports hardware version 1. Any other version gives
    // -1 and so gets the same answer as a failed read.
    const int on = okl_cmdset_get_pemonitor_status(em_monitor_status_id_hw_version) == 1
                       ? okl_xbar_get_power_buzzer(okl_cmdset_dll(s))
                       : -1;
    if (on < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%d", on).c_str());
}

extern "C" void okl_cmdset_set_ext_psu_buzzer(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long v = 0;
    if (!one_number(s, v)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (v != 0 && v != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // The same hardware condition as in the query, tested before the library is asked to switch
    // anything.
    if (okl_cmdset_get_pemonitor_status(em_monitor_status_id_hw_version) != 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_xbar_set_power_buzzer(okl_cmdset_dll(s), static_cast<u8>(v));
    okl_cmdset_s_back(s, oklq7::fmt("%lld", v).c_str());
}

// Sends the answer itself, the error included, so a caller must not send another one. The return
// value only tells whether the state could be read.
extern "C" int okl_cmdset_get_poe_current_status(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return -1;
    const int on = okl_xbar_get_power_48V(okl_cmdset_dll(s));
    // Read before the supply's result is checked, so that the log line of a failure shows both
    // values.
    const int poe = okl_cmdset_get_pemonitor_status(em_monitor_status_id_poe);
    if (on < 0) {
        syslog(LOG_ERR, "func=[%s]Get_power_48V = %d, POE_status = %d;", __func__, on, poe);
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return -1;
    }
    // A monitor value other than 0 or 1, a negative one included, becomes POWERDOWN. With the
    // supply off and a status of -1 the answer is "0,OFF,POWERDOWN".
    const char *state = poe == 1 ? "WARN" : (poe == 0 ? "OK" : "POWERDOWN");
    okl_cmdset_s_back(s, oklq7::fmt("0,%s,%s", on == 1 ? "ON" : "OFF", state).c_str());
    return 0;
}

extern "C" void okl_cmdset_get_ext_poe(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long port = 0;
    if (!one_number(s, port)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if (!oklq7::in_range(port, 0, okl_cmdset_ports(s))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // Port 0 stands for the 48 V supply itself and not for a port on a card.
    if (port == 0) {
        okl_cmdset_get_poe_current_status(s);
        return;
    }
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    // Each card slot carries two ports: ports 1 and 2 give slot 1, ports 3 and 4 give slot 2.
    const u32 slot = static_cast<u32>((port + 1) / 2);
    // The conditions are tested in order: the type is asked only of a card that works normally,
    // and the port only on a capable card. A card that fails either test leaves -1, which is
    // answered like a failed port read.
    const int on = okl_xbar_get_card_infor_workstatus(h, slot) == em_matrix_card_normal &&
                           poe_capable(okl_xbar_get_card_infor_typeid(h, slot))
                       ? okl_xbar_get_port_poe(h, static_cast<u32>(port))
                       : -1;
    if (on < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%s", port, on == 1 ? "ON" : "OFF").c_str());
}

extern "C" void okl_cmdset_set_ext_poe(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *p = s->commandMessage.currentParameters;
    int on = -1;
    // The blank is part of the match, so "0,ONX" is refused. Only port 0 can be switched, and
    // everything that does not match gets the range error, malformed text included.
    if (std::strncmp(p, "0,ON ", 5) == 0)
        on = 1;
    else if (std::strncmp(p, "0,OFF ", 6) == 0)
        on = 0;
    if (on < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (okl_xbar_set_power_48V(okl_cmdset_dll(s), static_cast<u8>(on)) < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // The answer is the state read back after the switch, not an echo of the request.
    okl_cmdset_get_poe_current_status(s);
}

extern "C" void okl_cmdset_set_ext_enm_step(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    Scan sc(s->commandMessage.currentParameters);
    long long index = 0, value = 0;
    if (!(sc.num(index) && sc.lit(',') && sc.num(value) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // The index limit protects the access to v below, and the value's upper limit makes its cast
    // to int lossless.
    if (!oklq7::in_range(index, 0, 3) || !oklq7::in_range(value, 1, INT_MAX)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const std::string path = okl_root_path(kTuningFile);
    // Opened without O_CREAT, so a missing file is an error and is not replaced by a new one.
    oklq7::UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "func=[%s]open /nandflash/config/temperature_check.cfg err:%s", __func__, strerror(errno));
        okl_cmdset_s_err(s, OKL_Q7_ERR_PRESET);
        return;
    }
    // One byte longer than the largest read and filled with zeros, so sscanf finds an end even
    // when the read fills kTuningMax bytes.
    char buf[kTuningMax + 1] = {0};
    ssize_t n;
    do {
        n = read(fd.get(), buf, kTuningMax);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        syslog(LOG_ERR, "func=[%s]read /nandflash/config/temperature_check.cfg err:%s", __func__,
               n < 0 ? strerror(errno) : "empty");
        okl_cmdset_s_err(s, OKL_Q7_ERR_PRESET);
        return;
    }
    int v[4] = {0};
    // All four numbers must be found, because all four are written back; going on with fewer would
    // overwrite the unread settings with 0.
    if (std::sscanf(buf, kTuningFormat, &v[0], &v[1], &v[2], &v[3]) != 4) {
        syslog(LOG_ERR, "func=[%s]sscanf data err ", __func__);
        okl_cmdset_s_err(s, OKL_Q7_ERR_PRESET);
        return;
    }
    // Parameters "2,5" set temp_step to 5, and the other three numbers go back as they were read.
    v[index] = static_cast<int>(value);
    std::string text = oklq7::fmt(kTuningFormat, v[0], v[1], v[2], v[3]);
    if (text.size() > kTuningMax - 1)
        text.resize(kTuningMax - 1);
    // Rewritten in place (the monitor watches this file); a shorter text leaves no tail.
    if (lseek(fd.get(), 0, SEEK_SET) != 0 || !write_all(fd.get(), text) ||
        ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) {
        syslog(LOG_ERR, "func=[%s]lseek  or  write err %s", __func__, strerror(errno));
        okl_cmdset_s_err(s, OKL_Q7_ERR_PRESET);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%lld", index, value).c_str());
}

extern "C" void okl_cmdset_get_hwtemp(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long id = 0;
    if (!one_number(s, id)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    int whole = 0, frac = 0, rc = -1;
    // Stays 0 for id 206, whose library call delivers no alarm, so that reading is answered with
    // OK.
    bool_t alarm = 0;
    // Id 0 is read as 203, but the answer repeats the 0 that the client sent.
    if (id == 0)
        rc = okl_xbar_app_get_hwtemp(s->app_dev_info, 203, &whole, &frac, &alarm);
    else if (id == 205 || oklq7::in_range(id, 1, okl_cmdset_ports(s) / 2))
        rc = okl_xbar_app_get_hwtemp(s->app_dev_info, static_cast<int>(id), &whole, &frac, &alarm);
    else if (id == 206)
        rc = okl_xbar_app_get_ext_21167temp(s->app_dev_info, &whole, &frac);
    else {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    if (rc < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // frac counts hundredths: whole 41 and frac 5 give 41.05.
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%.2f %s", id, whole + frac / 100.0, alarm == 1 ? "WARN" : "OK").c_str());
}

extern "C" void okl_cmdset_get_ext_power(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long id = 0;
    // Text that is no number and an id outside the allowed set share the format error here.
    // Allowed are 0 up to half the port count, and 205.
    if (!one_number(s, id) || !(oklq7::in_range(id, 0, okl_cmdset_ports(s) / 2) || id == 205)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    int whole = 0, frac = 0, state = 0;
    if (okl_xbar_app_get_ext_hwvolt(s->app_dev_info, static_cast<int>(id), &whole, &frac, &state) < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // State 2 is a board or card reported as offline; states other than 1 and 2 are answered as
    // OK.
    const char *word = state == 1 ? "WARN" : (state == 2 ? "OFFLINE" : "OK");
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%.2f %s", id, whole + frac / 100.0, word).c_str());
}
