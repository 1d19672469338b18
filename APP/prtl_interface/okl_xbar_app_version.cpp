// Version records through the device's version tool, started with its arguments as a
// list (no shell).
#include <syslog.h>

#include <cstdio>
#include <string>

#include "okl_basetool.h"
#include "okl_xbar_app_device_info.h"

namespace {

const char kVersionTool[] = "okl_version";
constexpr int kLineMax = 128;  // the first line, up to 127 characters

}  // namespace

int okl_xbar_app_get_version(const char *app_name_string, int *major, int *minor, int *build)
{
    if (app_name_string == nullptr || major == nullptr || minor == nullptr || build == nullptr)
        return -1;
    const char *argv[] = {kVersionTool, app_name_string, nullptr};
    char out[kLineMax] = {0};
    const int n = okl_btool_run_argv_back(argv, out, sizeof(out), nullptr);
    if (n < 0) {
        syslog(LOG_ERR, "func=[%s]%s cannot be started", __func__, kVersionTool);
        return -2;
    }
    if (n == 0)
        return -3;
    // Only the first line counts; numbers that do not parse keep the caller's values.
    std::string line(out, static_cast<size_t>(n));
    line = line.substr(0, line.find_first_of("\r\n"));
    int v[3] = {*major, *minor, *build};
    std::sscanf(line.c_str(), "%d.%d.%d", &v[0], &v[1], &v[2]);
    *major = v[0];
    *minor = v[1];
    *build = v[2];
    return 0;
}

void okl_xbar_app_get_keyb_ver(u8 isSoftKB, int *major, int *minor, int *build)
{
    if (major == nullptr || minor == nullptr || build == nullptr)
        return;
    okl_xbar_app_get_version(isSoftKB == 1 ? "okl_panel_soft" : "okl_panel_hard", major, minor, build);
}

void okl_xbar_app_set_version(const char *app_name_string, int major, int minor, int build)
{
    if (app_name_string == nullptr)
        return;
    char version[40];
    std::snprintf(version, sizeof(version), "%d.%d.%d", major, minor, build);
    const char *argv[] = {kVersionTool, app_name_string, version, nullptr};
    if (okl_btool_run_argv(argv) < 0)
        syslog(LOG_ERR, "func=[%s]%s cannot be started", __func__, kVersionTool);
}
