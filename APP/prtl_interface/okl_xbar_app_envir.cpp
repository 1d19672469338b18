// Fans, the fan override file, card and chassis temperatures and voltages, read from the
// card parameters of the fan and environment board (pseudo-port 410), of the cards and
// from the switch chip.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "okl_root.h"
#include "okl_xbar_app_device_info.h"
#include "okl_xbar_dll_for_app.h"

namespace {

const char kForceFan[] = "/tmp/.forcefan";
constexpr u32 kMonitorPort = 410;
constexpr int kSupplyFirst = 0;
constexpr int kSupplySecond = 205;
constexpr int kSupplyBoth = 255;
constexpr u16 kMaxValues = 32;
constexpr int kMaxFanId = 31;  // one bit of the override mask each
constexpr int kMaxLevel = 7;
constexpr u32 kStateBit = 0x80000000u;
constexpr u32 kUnset = 0xFFFFFFFFu;

struct Values {
    int rc = -1;
    u32 v[kMaxValues];
    u16 n = 0;
};

Values read_values(OBJ_OKL_XBAR_HANDLE *h, u32 port, EM_MATRIX_PARA_LIST para)
{
    Values r;
    std::fill(std::begin(r.v), std::end(r.v), kUnset);
    r.rc = okl_xbar_get_port_parameter_value(h, port, para, r.v, kMaxValues, &r.n);
    if (r.n > kMaxValues)
        r.n = kMaxValues;
    return r;
}

bool valid(const OKL_XBAR_APP_DEV_INFO *dev) { return dev != nullptr && dev->dllhandle != nullptr; }

// The decimal number a file starts with (after blanks); false when the file cannot be
// read or holds no number.
bool read_number(const char *device_path, long long &out)
{
    std::ifstream in(okl_root_path(device_path), std::ios::binary);
    if (!in)
        return false;
    std::string text;
    std::getline(in, text, '\0');
    const char *p = text.c_str();
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || errno != 0)
        return false;
    out = v;
    return true;
}

// The override mask as the monitor takes it: no file, or anything but a number of 0 and
// more, is no fan forced. All 32 bits count (fan 31 makes a number above INT_MAX).
u32 force_mask()
{
    long long m = 0;
    if (!read_number(kForceFan, m) || m < 0 || m > 0xFFFFFFFFLL)
        return 0;
    return static_cast<u32>(m);
}

// Rewritten whole through a rename: one decimal number, no line end, nothing of the old.
bool write_force_mask(u32 mask)
{
    const std::string path = okl_root_path(kForceFan);
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(&tmp[0]);
    if (fd < 0)
        return false;
    char text[16];
    const int n = std::snprintf(text, sizeof(text), "%u", mask);
    bool ok = fchmod(fd, 0644) == 0 && write(fd, text, static_cast<size_t>(n)) == n;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

}  // namespace

int isFileExist(const char *file_name)
{
    long long v = 0;
    if (file_name == nullptr || !read_number(file_name, v) || v < INT_MIN || v > INT_MAX)
        return -1;
    return static_cast<int>(v);
}

int okl_xbar_app_get_fanstatus(OKL_XBAR_APP_DEV_INFO *app_dev, int fan_id, int *fan_gear, int *fan_state)
{
    if (!valid(app_dev) || fan_gear == nullptr || fan_state == nullptr)
        return -1;
    if (fan_id != OKL_XBAR_APP_FAN_ALL && (fan_id < 1 || fan_id > OKL_XBAR_APP_FAN_NUM))
        return -1;
    const Values r = read_values(app_dev->dllhandle, kMonitorPort, em_fan_status);
    if (r.rc < 0 || r.n != OKL_XBAR_APP_FAN_NUM) {
        syslog(LOG_ERR, "func=[%s]fan status: result %d, %d values", __func__, r.rc, static_cast<int>(r.n));
        return -1;
    }
    const int first = fan_id == OKL_XBAR_APP_FAN_ALL ? 0 : fan_id - 1;
    const int count = fan_id == OKL_XBAR_APP_FAN_ALL ? OKL_XBAR_APP_FAN_NUM : 1;
    for (int i = 0; i < count; ++i) {
        const u32 v = r.v[first + i];
        fan_state[i] = (v & kStateBit) ? 1 : 0;
        fan_gear[i] = static_cast<int>(v & 0x0F);
    }
    return 0;
}

int okl_xbar_app_set_fanstatus(OKL_XBAR_APP_DEV_INFO *app_dev, int fan_id, int fan_gear, int force_flag)
{
    // Fan ids outside the mask and levels outside the board's range would make a
    // command value that names another fan.
    if (!valid(app_dev) || fan_id < 1 || fan_id > kMaxFanId || fan_gear < 0 || fan_gear > kMaxLevel) {
        syslog(LOG_ERR, "func=[%s]Set Fan[%d].%d=%d refused", __func__, fan_id, force_flag, fan_gear);
        return -1;
    }
    if (fan_gear == 0)
        fan_gear = 1;
    syslog(LOG_INFO, "func=[%s]Set Fan[%d].%d=%d;", __func__, fan_id, force_flag, fan_gear);
    const u32 bit = 1u << fan_id;
    const u32 mask = force_mask();
    if (force_flag == 1 || force_flag == 0) {
        if (!write_force_mask(force_flag == 1 ? (mask | bit) : (mask & ~bit))) {
            // Without the mark the monitor would take the fan back: no command, a write error.
            syslog(LOG_ERR, "func=[%s]envir monitor err open file! ", __func__);
            return -1;
        }
    } else if (force_flag == 2 && (mask & bit)) {
        syslog(LOG_ERR, "func=[%s]en_monitor flag ERROR! ", __func__);
        return -2;
    }
    const u32 cmd = static_cast<u32>(fan_id - 1) << 16 | static_cast<u32>(fan_gear);
    const int rc = okl_xbar_set_port_parameter_value(app_dev->dllhandle, kMonitorPort, em_fan_status, cmd);
    if (rc < 0) {
        syslog(LOG_ERR, "func=[%s]Set Fan = 0x%X, result=%d; ", __func__, cmd, rc);
        return -1;
    }
    return 0;
}

int okl_xbar_app_get_hwtemp(OKL_XBAR_APP_DEV_INFO *app_dev, int slotid, int *tinter, int *tfloat, bool_t *tstate)
{
    if (!valid(app_dev) || tinter == nullptr || tfloat == nullptr || tstate == nullptr || slotid < 1 ||
        slotid > 0xFFFF)
        return -1;
    const Values r = read_values(app_dev->dllhandle, static_cast<u32>(slotid) * 2, em_temperature);
    if (r.rc < 0 || r.n < 1)
        return -1;
    const u32 v = r.v[0];
    *tstate = (v & kStateBit) ? 1 : 0;
    *tinter = static_cast<int>((v >> 16) & 0x7FFF);
    *tfloat = static_cast<int>(v & 0x7FFF);
    return 0;
}

int okl_xbar_app_get_ext_21167temp(OKL_XBAR_APP_DEV_INFO *app_dev, int *tinter, int *tfloat)
{
    if (!valid(app_dev) || tinter == nullptr || tfloat == nullptr)
        return -1;
    int highest = -40;
    for (u16 reg : {1, 2}) {
        const int v = okl_xbar_read_register(app_dev->dllhandle, em_reg_type_swchip, 0x21, reg);
        if (v < 0)
            return -1;
        // Two 4-bit codes a byte; code c stands for c x 10 - 40 degrees.
        highest = std::max({highest, ((v >> 4) & 0x0F) * 10 - 40, (v & 0x0F) * 10 - 40});
    }
    *tinter = highest;
    *tfloat = 0;
    return 0;
}

int okl_xbar_app_get_ext_hwvolt(OKL_XBAR_APP_DEV_INFO *app_dev, int power_id, int *tinter, int *tfloat,
                                int *volt_state)
{
    if (!valid(app_dev) || tinter == nullptr || tfloat == nullptr || volt_state == nullptr || power_id < 0 ||
        power_id > 0xFFFF)
        return -1;
    const bool supplies = power_id == kSupplyFirst || power_id == kSupplySecond || power_id == kSupplyBoth;
    if (!supplies && power_id < 1)
        return -1;
    OBJ_OKL_XBAR_HANDLE *h = app_dev->dllhandle;
    const Values r = read_values(h, supplies ? kMonitorPort : static_cast<u32>(power_id) * 2, em_voltage);
    if (r.rc < 0 || r.n < 1)
        return -1;
    auto split = [&](int out, u32 v) {
        tinter[out] = static_cast<int>((v >> 16) & 0x3FFF);
        tfloat[out] = static_cast<int>(v & 0x7FFF);
        volt_state[out] = (v & kStateBit) ? 1 : 0;
    };
    if (!supplies) {
        split(0, r.v[0]);
        return 0;
    }
    const int first = power_id == kSupplySecond ? 1 : 0;
    const int count = power_id == kSupplyBoth ? 2 : 1;
    if (r.n < first + count)
        return -1;
    // A supply in its alarm state says 1, or 2 when the fan of that supply (fan 9 and 10)
    // reports a fault. Fans the status reply does not hold are not looked at.
    Values fans;
    bool fans_read = false;
    for (int i = 0; i < count; ++i) {
        const int supply = first + i;
        split(i, r.v[supply]);
        if (volt_state[i] == 0)
            continue;
        if (!fans_read) {
            fans = read_values(h, kMonitorPort, em_fan_status);
            fans_read = true;
        }
        const int fan_index = OKL_XBAR_APP_FAN_NUM + supply;
        if (fans.rc >= 0 && fans.v[fan_index] != kUnset && (fans.v[fan_index] & kStateBit))
            volt_state[i] = 2;
    }
    return 0;
}
