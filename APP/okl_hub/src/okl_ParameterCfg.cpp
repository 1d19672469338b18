// okl_hub.cfg and matrix_app_switchgroup.cfg.
#include "okl_ParameterCfg.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "okl_hub_text.h"
#include "okl_root.h"

namespace {

// Lines are read whole; longer ones than the device's reader takes are not settings.
constexpr size_t kLineMax = 127;

// line_fmt must take exactly one int, the line number counting from 1. An existing file is
// truncated, so whatever it held is replaced by the defaults; a failure to create it is only
// logged.
void write_default(const char *path, const char *section, const char *line_fmt)
{
    const std::string mapped = okl_root_path(path);
    FILE *fp = fopen(mapped.c_str(), "w");
    if (fp == nullptr) {
        syslog(LOG_ERR, "func=[%s]create %s:%s", __func__, mapped.c_str(), strerror(errno));
        return;
    }
    fputs(section, fp);
    for (int n = 1; n <= OKL_CFG_DEFAULT_LINES; ++n)
        fputs(okl_fmt(line_fmt, n).c_str(), fp);
    fputs("\n", fp);
    fclose(fp);
}

// The decimal number of exactly three digits in front of the "=" at eq.
bool three_digits_before(const std::string &line, size_t eq, int *value)
{
    if (eq < 3)
        return false;
    int v = 0;
    for (size_t i = eq - 3; i < eq; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return false;
        v = v * 10 + (line[i] - '0');
    }
    *value = v;
    return true;
}

}  // namespace

void okl_cfg_build_loadfile(const char *path)
{
    if (path != nullptr)
        write_default(path, "[MATRIX_APP_SYSTEM]\n", "OUTPORT%03d=0\n");
}

void okl_cfg_build_switch_group_file(void)
{
    write_default(OKL_CFG_SWITCHGROUP_FILE, "[MATRIX_APP_SWITCH_GROUP]\n", "G%03d=0\n");
}

// The port is the three digits before "=", whatever stands in front of them: "OUTPORT005=3" sets
// table[4] to 3. Lines that do not fit, or name a port outside 1..max_port, are skipped and their
// entries keep the caller's values. The same holds for the whole table when the file is missing,
// so the caller sets it up beforehand.
void okl_cfg_loadfile(const char *path, s32 *table, u32 max_port)
{
    if (path == nullptr || table == nullptr)
        return;
    std::ifstream in(okl_root_path(path));
    if (!in) {
        okl_cfg_build_loadfile(path);
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kLineMax)
            continue;
        const size_t eq = line.find('=');
        int port = 0;
        if (eq == std::string::npos || !three_digits_before(line, eq, &port))
            continue;
        if (port < 1 || static_cast<u32>(port) > max_port)
            continue;
        table[port - 1] = static_cast<s32>(strtol(line.c_str() + eq + 1, nullptr, 10));
    }
}

// "G005=3,1,2,7" gives group 5 with members 1, 2 and 7. The number after "=" is an upper limit:
// further members are ignored, and if fewer are listed, count is what was found, possibly 0. The
// outputs are written only as a line is accepted, and a null text counts as an empty line.
int okl_cfg_parse_group_line(const char *text, int *group, s32 *members, int *count)
{
    const std::string line(text ? text : "");
    const size_t eq = line.find('=');
    if (line.size() > kLineMax || eq == std::string::npos || eq < 3)
        return 0;
    const int gid = atoi(line.substr(eq - 3, 3).c_str());
    if (gid <= 0)
        return 0;
    long want = strtol(line.c_str() + eq + 1, nullptr, 10);
    if (want <= 0)
        return 0;
    // Caps the length at the size of the array the caller must provide, since members is filled
    // without any other bound.
    if (want > OKL_CFG_GROUP_MEMBERS_MAX - 1)
        want = OKL_CFG_GROUP_MEMBERS_MAX;
    int n = 0;
    size_t at = line.find(',', eq);
    while (at != std::string::npos && n < want) {
        members[n++] = static_cast<s32>(strtol(line.c_str() + at + 1, nullptr, 10));
        at = line.find(',', at + 1);
    }
    *group = gid;
    *count = n;
    return 1;
}

int okl_cfg_update_file_switch_group(int group, const s32 *members, int count)
{
    const std::string path = okl_root_path(OKL_CFG_SWITCHGROUP_FILE);
    std::ifstream in(path);
    if (!in) {
        syslog(LOG_ERR, "func=[%s]open %s:%s", __func__, path.c_str(), strerror(errno));
        return -1;
    }
    std::string replacement = okl_fmt("G%03d=", group);
    // No members means the group is emptied: its line becomes "G005=0", which the parser reports
    // as applying nothing.
    if (members == nullptr || count < 1) {
        replacement += "0";
    } else {
        replacement += std::to_string(count);
        for (int i = 0; i < count; ++i)
            replacement += okl_fmt(",%d", members[i]);
    }
    const std::string prefix = okl_fmt("G%03d", group);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        out << (line.compare(0, prefix.size(), prefix) == 0 ? replacement : line);
        // The last line gets a newline only if it had one in the file, so repeated rewrites do not
        // make the file grow.
        if (!in.eof())
            out << '\n';
    }
    in.close();
    // The temporary file lies beside the real one because rename works only within one file
    // system.
    const std::string tmp = path + ".tmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open %s:%s", __func__, tmp.c_str(), strerror(errno));
        return -1;
    }
    const std::string text = out.str();
    // The data must be on storage before the rename; otherwise a power cut could leave the new
    // name on incomplete contents. A short write counts as a failure and the old file stays.
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        syslog(LOG_ERR, "func=[%s]rewrite %s:%s", __func__, path.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}
