/* The device tools okl_ifcfg and okl_version, run directly with argument lists. */
#include "okl_devtools.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "okl_basetool.h"

namespace {

/* Enough for the first lines the callers read (63 or 127 characters). */
const int kLineBuffer = 512;
/* The --all list: one line per record. */
const int kListBuffer = 64 * 1024;
/* Lines of the --all list that are records. */
const size_t kMinRecordLine = 6;

/* Runs the tool and keeps its first output line without the line end. -1 when the tool
 * cannot be started; the line is empty when it printed nothing. */
int first_line(const char *const argv[], std::string &line)
{
    std::vector<char> out(kLineBuffer);
    if (okl_btool_run_argv_back(argv, out.data(), kLineBuffer, nullptr) < 0)
        return -1;
    line.assign(out.data());
    const size_t eol = line.find('\n');
    if (eol != std::string::npos)
        line.erase(eol);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return 0;
}

} // namespace

int okl_ifcfg_get(const char *iface, const char *key, char *buf, int buflen)
{
    if (!iface || !key || !buf || buflen < 1)
        return -2;
    buf[0] = '\0';
    const char *argv[] = {"okl_ifcfg", iface, key, nullptr};
    std::string line;
    if (first_line(argv, line) < 0)
        return -3;
    if (line.empty())
        return -4;
    const size_t n = std::min(line.size(), static_cast<size_t>(buflen) - 1);
    line.copy(buf, n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

int okl_ifcfg_set(const char *iface, const char *key, const char *value)
{
    if (!iface || !key || !value)
        return -1;
    const char *argv[] = {"okl_ifcfg", iface, key, value, nullptr};
    return okl_btool_run_argv(argv);
}

int okl_version_record(const char *name, int major, int minor, int build)
{
    if (!name)
        return -1;
    char version[48];
    snprintf(version, sizeof version, "%d.%d.%d", major, minor, build);
    const char *argv[] = {"okl_version", name, version, nullptr};
    return okl_btool_run_argv(argv);
}

int okl_version_query(const char *name, int *major, int *minor, int *build)
{
    if (!name)
        return -2;
    const char *argv[] = {"okl_version", name, nullptr};
    std::string line;
    if (first_line(argv, line) < 0)
        return -2;
    if (line.empty())
        return -3;
    int v[3] = {major ? *major : 0, minor ? *minor : 0, build ? *build : 0};
    sscanf(line.c_str(), "%d.%d.%d", &v[0], &v[1], &v[2]);
    if (major)
        *major = v[0];
    if (minor)
        *minor = v[1];
    if (build)
        *build = v[2];
    return 0;
}

int okl_version_list(void (*cb)(void *user, const char *line), void *user)
{
    const char *argv[] = {"okl_version", "--all", nullptr};
    std::vector<char> out(kListBuffer);
    if (okl_btool_run_argv_back(argv, out.data(), kListBuffer, nullptr) < 0)
        return -1;
    int count = 0;
    std::string text(out.data());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos)
            eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (line.size() < kMinRecordLine)
            continue;
        ++count;
        if (cb)
            cb(user, line.c_str());
    }
    return count;
}
