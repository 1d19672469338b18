// Default input of each output, kept by the main application in okl_hub.cfg: line 1 a
// section header, line k + 1 "OUTPORT%03d=%d" for output k.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "okl_root.h"
#include "okl_xbar_app_device_info.h"

namespace {

const char kHubCfg[] = "/nandflash/config/okl_hub.cfg";
constexpr int kMaxOutport = 999;  // three digits in the line's name

bool read_whole(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad())
        return false;
    out = s.str();
    return true;
}

// Every line that begins with the output's name is replaced whole (line end kept); the
// rest stays byte for byte.
std::string edited(const std::string &text, int outport, int inport)
{
    char name[32];
    std::snprintf(name, sizeof(name), "OUTPORT%03d", outport);
    char line[64];
    std::snprintf(line, sizeof(line), "OUTPORT%03d=%d", outport, inport);
    std::string out;
    out.reserve(text.size() + 16);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        if (text.compare(pos, std::strlen(name), name) == 0 && end - pos >= std::strlen(name))
            out += line;
        else
            out.append(text, pos, end - pos);
        if (nl != std::string::npos)
            out += '\n';
        pos = end + 1;
    }
    return out;
}

// Through a temporary file in the same folder and a rename, so that a reader never sees
// the file half written.
bool replace_file(const std::string &path, const std::string &text)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(&tmp[0]);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]mkstemp %s:%s", __func__, tmp.c_str(), strerror(errno));
        return false;
    }
    bool ok = fchmod(fd, st.st_mode & 07777) == 0;
    size_t off = 0;
    while (ok && off < text.size()) {
        const ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            off += static_cast<size_t>(n);
    }
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        syslog(LOG_ERR, "func=[%s]rewrite %s:%s", __func__, path.c_str(), strerror(errno));
        unlink(tmp.c_str());
    }
    return ok;
}

}  // namespace

int okl_xbar_app_get_def_vidin(int outport_id)
{
    std::string text;
    if (!read_whole(okl_root_path(kHubCfg), text)) {
        syslog(LOG_ERR, "func=[%s]open %s:%s", __func__, kHubCfg, strerror(errno));
        return -1;
    }
    if (outport_id < 1)
        return -2;
    // Line outport_id + 1; lines of any length count as one line each.
    size_t pos = 0;
    for (int line = 1; line <= outport_id; ++line) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            return -2;
        pos = nl + 1;
    }
    if (pos >= text.size())
        return -2;
    const size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return -3;
    return static_cast<int>(std::strtol(line.c_str() + eq + 1, nullptr, 10));
}

int okl_xbar_app_set_def_vidin(int outport_id, int inport_id)
{
    if (outport_id < 1 || outport_id > kMaxOutport || inport_id < 0) {
        syslog(LOG_ERR, "func=[%s]outport_id = %d; inport_id=%d;", __func__, outport_id, inport_id);
        return -1;
    }
    const std::string path = okl_root_path(kHubCfg);
    std::string text;
    if (!read_whole(path, text)) {
        syslog(LOG_ERR, "func=[%s]open %s:%s", __func__, kHubCfg, strerror(errno));
        return -1;
    }
    return replace_file(path, edited(text, outport_id, inport_id)) ? 0 : -1;
}
