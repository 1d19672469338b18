// Kinds of uploaded files: the name checks of LOAD and the starters that hand a received
// file to its installer (okl_ferry for packages, okl_cfgtool for configuration documents).
#include "okl_cmdset_iap.h"

#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_cmdset_text.h"
#include "okl_xbar_app_spawn.h"

OBJ_IAP_JSON m_okl_iap_json_info = {nullptr, "/nandflash/thttpd/www/", nullptr, 0, 0};
IAP_CMD_INFO m_iap_xpka_info = {};
OBJ_ZPACK_FILE m_okl_iap_xpkb_info = {};

namespace {

constexpr char kFerry[] = "/nandflash/bin/okl_ferry";
constexpr char kCfgTool[] = "okl_cfgtool";
constexpr int kAnswerLater = 100;
// The upload-progress values of a started and of a failed run.
constexpr u32 kToolStarted = 1;
constexpr u32 kToolFailed = 3;

// Guards the last-classified records and the text pointers they carry.
std::mutex g_records;
// The texts the shared JSON record points to (the classifying session's record goes away).
char g_json_path[128];
char g_json_name[64];

bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool all_digits(const std::string &s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool name_char(char c)
{
    return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
           std::strchr("._-[]&", c) != nullptr;
}

// A file name that stays a plain name in /tmp and is no option of the installer.
bool plain_name(const std::string &name)
{
    if (name.empty() || name.size() > OKL_IAP_FNAME_MAX || name[0] == '.' || name[0] == '-')
        return false;
    for (char c : name)
        if (!name_char(c))
            return false;
    return true;
}

EM_UPFILE_TYPE kind_of(const std::string &name)
{
    if (name.find("TEST_XPKB_") != std::string::npos || ends_with(name, ".XPKB"))
        return em_upfile_xpkb;
    if (ends_with(name, ".XPKA"))
        return em_upfile_xpka;
    if (name == "CONFIGURATION.JSON" || name == "METADATA.JSON")
        return em_upfile_json;
    return em_upfile_unknown;
}

void set_path(OBJ_OKL_IAP *info)
{
    std::snprintf(info->fpath, sizeof(info->fpath), "/tmp/%s", info->fname);
}

// Text from start up to (not including) stop, from the position at; false when stop is
// missing. at moves past stop.
bool field(const std::string &text, size_t &at, char stop, std::string &out)
{
    const size_t e = text.find(stop, at);
    if (e == std::string::npos)
        return false;
    out = text.substr(at, e - at);
    at = e + 1;
    return true;
}

bool number_after(const std::string &s, const char *prefix, int &v)
{
    const size_t n = std::strlen(prefix);
    if (s.compare(0, n, prefix) != 0 || !all_digits(s.substr(n)) || s.size() - n > 9)
        return false;
    v = std::atoi(s.c_str() + n);
    return true;
}

// Upload progress on behalf of the package tool, under the tool's pid or this process's.
void report_progress(OBJ_OKL_XBAR_HANDLE *handle, u32 value, pid_t pid)
{
    if (handle == nullptr || pid <= 0)
        return;
    OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
    sig.sig_bit_map = OKL_XBAR_ISIG_SYS_PARAM;
    sig.src_parameter = OKL_XBAR_ISIG_PACK(value, em_okl_sys_param_upload_process, pid);
    okl_xbar_set_inner_signal_flag(handle, &sig);
}

// A package tool that could not be started ends its upload as one that reported a failure
// does: every client hears the failure notice (the uploader has its answer already). The
// upload stays a failed one of this process until the main application has told them.
void report_start_failure(OBJ_OKL_XBAR_HANDLE *handle, pid_t tool)
{
    okl_xbar_upload_start_failed(handle, tool);
    report_progress(handle, kToolFailed, getpid());
}

// Announces the tool's start for it, with its pid, as soon as it runs: a tool that dies
// before its own announcement (its library session not opened, killed or crashed early)
// is then watched like one that announced itself, and its upload ends as a failed one.
void report_start(OBJ_OKL_XBAR_HANDLE *handle, pid_t tool) { report_progress(handle, kToolStarted, tool); }

// Starts the package tool with args. The upload this session is finishing goes over to
// the tool before the tool runs, so that the device stays busy and no other upload comes
// in between, and a tool that ends at once already finds it its own.
int start_tool(OBJ_OKL_XBAR_HANDLE *handle, const std::vector<std::string> &args, const char *func)
{
    pid_t tool = 0;
    const int rc = okl_app::start_detached(kFerry, args, &tool, [&](pid_t pid) { okl_xbar_upload_handover(handle, pid); });
    std::string shown = kFerry;
    for (const std::string &a : args)
        shown += " " + a;
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]start %s failed", func, shown.c_str());
        report_start_failure(handle, tool);
        return -1;
    }
    syslog(LOG_INFO, "func=[%s]started %s", func, shown.c_str());
    report_start(handle, tool);
    return kAnswerLater;
}

}  // namespace

void okl_iap_last_records(OBJ_IAP_JSON *json, IAP_CMD_INFO *xpka, OBJ_ZPACK_FILE *xpkb)
{
    std::lock_guard<std::mutex> g(g_records);
    if (json != nullptr)
        *json = m_okl_iap_json_info;
    if (xpka != nullptr)
        *xpka = m_iap_xpka_info;
    if (xpkb != nullptr)
        *xpkb = m_okl_iap_xpkb_info;
}

int okl_iap_cmdinfo_is_valid(const char *text, OBJ_OKL_IAP *info)
{
    OBJ_OKL_IAP scratch{};
    if (info == nullptr)
        info = &scratch;
    if (text == nullptr || std::strlen(text) > OKL_IAP_PARAM_MAX)
        return -1;
    const std::string t(text);
    const size_t comma = t.find(',');
    if (comma == std::string::npos)
        return -1;
    const std::string name = t.substr(0, comma);
    if (!plain_name(name))
        return -1;
    std::memset(info, 0, sizeof(*info));
    std::snprintf(info->fname, sizeof(info->fname), "%s", name.c_str());
    info->size = static_cast<u32>(oklq7::lead_num(text + comma + 1));
    info->check_type = em_check_default;
    info->file_type = kind_of(name);
    switch (info->file_type) {
    case em_upfile_xpkb:
        return okl_iap_xpkb_cmdinfo_is_valid(text, info);
    case em_upfile_xpka:
        return okl_iap_xpka_cmdinfo_is_valid(text, info);
    case em_upfile_json:
        return okl_iap_json_cmdinfo_is_valid(text, info);
    default:
        syslog(LOG_ERR, "func=[%s]unknown file kind: %s", __func__, name.c_str());
        return -1;
    }
}

int okl_iap_process(OBJ_OKL_XBAR_HANDLE *handle, OBJ_OKL_IAP *info)
{
    if (info == nullptr || info->type_obj == nullptr)
        return -1;
    switch (info->file_type) {
    case em_upfile_xpka:
        return okl_iap_xpka_process(handle, static_cast<IAP_CMD_INFO *>(info->type_obj));
    case em_upfile_xpkb:
        return okl_iap_xpkb_process(handle, static_cast<OBJ_ZPACK_FILE *>(info->type_obj));
    case em_upfile_json:
        return okl_iap_json_process(handle, static_cast<OBJ_IAP_JSON *>(info->type_obj));
    default:
        return -1;
    }
}

int okl_iap_json_cmdinfo_is_valid(const char *text, OBJ_OKL_IAP *info)
{
    if (text == nullptr || info == nullptr)
        return -1;
    const std::string t(text);
    size_t at = 0;
    if (t.compare(0, 19, "CONFIGURATION.JSON,") == 0)
        at = 19;
    else if (t.compare(0, 14, "METADATA.JSON,") == 0)
        at = 14;
    else
        return -1;
    oklq7::Scan sc(text + at);
    long long port = 0;
    if (!sc.num(port) || text[at] == '-' || text[at] == '+')
        return -1;
    if (port < 5)
        return -3;
    set_path(info);
    OBJ_IAP_JSON &j = info->kind.json;
    j.from_path = info->fpath;
    j.obj_dir = "/nandflash/thttpd/www/";
    j.filename = info->fname;
    j.dev_port = static_cast<int>(port > 0x7FFFFFFF ? 0x7FFFFFFF : port);
    j.size = static_cast<int>(info->size);
    info->type_obj = &j;
    std::lock_guard<std::mutex> g(g_records);
    std::snprintf(g_json_path, sizeof(g_json_path), "%s", info->fpath);
    std::snprintf(g_json_name, sizeof(g_json_name), "%s", info->fname);
    m_okl_iap_json_info = j;
    m_okl_iap_json_info.from_path = g_json_path;
    m_okl_iap_json_info.filename = g_json_name;
    return 0;
}

int okl_iap_json_process(OBJ_OKL_XBAR_HANDLE *, OBJ_IAP_JSON *json)
{
    if (json == nullptr || json->from_path == nullptr)
        return -7;
    syslog(LOG_INFO, "func=[%s]import %s (%s)", __func__, json->from_path, json->obj_dir ? json->obj_dir : "");
    const char *argv[] = {kCfgTool, "-R", json->from_path, nullptr};
    const int rc = okl_btool_run_argv(argv);
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]%s -R %s: %d", __func__, kCfgTool, json->from_path, rc);
        return -7;
    }
    return 0;
}

int okl_analyse_iapcmd_type(const char *types, IAP_CMD_INFO *cmd)
{
    if (types == nullptr || cmd == nullptr)
        return -1;
    const std::string t(types);
    if (t.empty() || t.front() == '&' || t.back() == '&' || t.find("&&") != std::string::npos)
        return -2;
    for (char c : t)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '&')
            return -2;
    cmd->type_number = 0;
    size_t at = 0;
    while (at <= t.size()) {
        size_t e = t.find('&', at);
        if (e == std::string::npos)
            e = t.size();
        const std::string v = t.substr(at, e - at);
        if (v.size() > 9)
            return -2;
        if (cmd->type_number < OKL_IAP_TYPES_MAX)
            cmd->type_value[cmd->type_number++] = std::atoi(v.c_str());
        at = e + 1;
    }
    return 0;
}

int okl_analyse_iapcmd_load(const char *text, IAP_CMD_INFO *out)
{
    if (text == nullptr || out == nullptr)
        return -1;
    const std::string t(text);
    const size_t comma = t.find(',');
    const size_t open = t.find('[');
    if (comma == std::string::npos || open == std::string::npos)
        return -1;
    size_t at = open + 1;
    std::string io, types, version, slot;
    if (!field(t, at, '_', io) || !field(t, at, '_', types) || !field(t, at, ']', version) ||
        !field(t, at, ',', slot))
        return -1;
    const std::string size = t.substr(at);
    if (io.empty() || types.empty() || version.empty() || slot.empty() || size.empty() || io.size() > 7 ||
        types.size() > 31 || version.size() > 15 || slot.size() > 15 || size.size() > 15)
        return -1;

    IAP_CMD_INFO cmd{};
    if (number_after(io, "IN", cmd.port_number)) {
        cmd.app_flag = 0;
    } else if (number_after(io, "OUT", cmd.port_number)) {
        cmd.app_flag = 1;
    } else if (io.compare(0, 3, "APP") == 0 || io.compare(0, 4, "EDID") == 0) {
        cmd.app_flag = 2;
        if (types != "X")
            return -2;
        cmd.type_number = 0;
    } else {
        return -2;
    }
    if (cmd.app_flag != 2 && okl_analyse_iapcmd_type(types.c_str(), &cmd) != 0)
        return -2;

    long long major = 0, minor = 0, build = 0;
    const std::string vtext = version + " ";
    oklq7::Scan vs(vtext.c_str());
    if (vtext.find_first_of("+-") != std::string::npos || !vs.num(major) || !vs.lit('.') || !vs.num(minor) ||
        !vs.lit('.') || !vs.num(build) || !vs.end())
        return -3;
    cmd.ver_major = static_cast<int>(major);
    cmd.ver_minor = static_cast<int>(minor);
    cmd.ver_build = static_cast<int>(build);

    if (slot.size() > 1 && slot[0] == '_' && std::isdigit(static_cast<unsigned char>(slot[1]))) {
        cmd.slot_id = static_cast<int>(oklq7::lead_num(slot.c_str() + 1));
    } else if (slot.compare(0, 7, "_N.XPKA") == 0 && cmd.app_flag != 2) {
        cmd.slot_id = 255;
    } else {
        return -4;
    }

    if (size.back() != ' ' || !all_digits(size.substr(0, size.size() - 1)))
        return -5;
    cmd.filesize = std::strtoul(size.c_str(), nullptr, 10);
    std::snprintf(cmd.name, sizeof(cmd.name), "%s", t.substr(0, comma).c_str());

    if (cmd.app_flag != 2) {
        if (cmd.slot_id >= 1 && cmd.slot_id <= 17) {
            if (cmd.port_number != 2)
                return -5;
        } else if (cmd.slot_id != 255) {
            return -4;
        }
    } else if (cmd.slot_id < 203 || cmd.slot_id > 206) {
        return -4;
    }
    if (cmd.filesize == 0)
        return -4;
    *out = cmd;
    return 0;
}

int okl_iap_xpka_cmdinfo_is_valid(const char *text, OBJ_OKL_IAP *info)
{
    if (text == nullptr || info == nullptr)
        return -1;
    const int rc = okl_analyse_iapcmd_load(text, &info->kind.xpka);
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]invalid package name %s: %d", __func__, text, rc);
        return rc;
    }
    set_path(info);
    info->type_obj = &info->kind.xpka;
    std::lock_guard<std::mutex> g(g_records);
    m_iap_xpka_info = info->kind.xpka;
    return 0;
}

int okl_iap_xpka_process(OBJ_OKL_XBAR_HANDLE *handle, IAP_CMD_INFO *cmd)
{
    if (cmd == nullptr)
        return -2;
    // The tool removes the package when it is done ("1").
    return start_tool(handle, {std::string("/tmp/") + cmd->name, "1"}, __func__);
}

int okl_iap_xpkb_cmdinfo_is_valid(const char *, OBJ_OKL_IAP *info)
{
    if (info == nullptr)
        return -1;
    set_path(info);
    OBJ_ZPACK_FILE &p = info->kind.xpkb;
    std::memset(&p, 0, sizeof(p));
    std::snprintf(p.path, sizeof(p.path), "%s", info->fpath);
    p.size = info->size;
    p.subfile = nullptr;
    info->type_obj = &p;
    std::lock_guard<std::mutex> g(g_records);
    m_okl_iap_xpkb_info = p;
    return 0;
}

int okl_iap_xpkb_process(OBJ_OKL_XBAR_HANDLE *handle, OBJ_ZPACK_FILE *pack)
{
    if (pack == nullptr)
        return -2;
    return start_tool(handle, {pack->path}, __func__);
}
