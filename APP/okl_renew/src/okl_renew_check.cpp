/* The archive check: what the outer archive holds, judged from tar's listings before
 * anything is unpacked. */
#include <syslog.h>

#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "okl_renew.h"
#include "okl_renew_proc.h"
#include "okl_root.h"

OBJ_OKL_RENEW_PACKET m_okl_renew_packet_info = {OKL_RENEW_DEFAULT_DIR, {}, {}};

namespace {

/* Listings beyond this are refused rather than judged in part. */
constexpr size_t kListingMax = 1024 * 1024;

std::vector<std::string> lines_of(const char *text)
{
    std::vector<std::string> out;
    std::istringstream in(text ? text : "");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

bool ends_with(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

/* An absolute name, or one holding "..", could be written outside the work directory;
 * a link could lead a later member there; devices and FIFOs have no place in an update. */
bool member_ok(const std::string &name, char type)
{
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos)
        return false;
    return type == '-' || type == 'd';
}

void keep(OBJ_UPDATE_FILE *f, const std::string &name)
{
    std::memset(f, 0, sizeof(*f));
    std::memcpy(f->name, name.c_str(), name.size());
}

}  // namespace

int okl_renew_check_listing(const char *names, const char *types, int need_pair, OBJ_OKL_RENEW_PACKET *pkt)
{
    const std::vector<std::string> name = lines_of(names);
    const std::vector<std::string> type = lines_of(types);
    if (name.size() != type.size())
        return RETURN_ERR_FILEFORMAT;
    std::vector<std::string> configs, updates;
    for (size_t i = 0; i < name.size(); ++i) {
        const char t = type[i].empty() ? '\0' : type[i][0];
        if (!member_ok(name[i], t)) {
            syslog(LOG_ERR, "func=[%s]member refused: %s", __func__, name[i].c_str());
            return RETURN_ERR_FILEFORMAT;
        }
        if (name[i] == OKL_RENEW_CONFIG_NAME)
            configs.push_back(name[i]);
        else if (ends_with(name[i], OKL_RENEW_UPDATE_SUFFIX))
            updates.push_back(name[i]);
    }
    if (!need_pair)
        return RETURN_SUCCESS;
    if (configs.size() != 1 || updates.size() != 1 || updates[0].size() >= OKL_RENEW_NAME_LEN)
        return RETURN_ERR_FILEFORMAT;
    if (pkt) {
        keep(&pkt->config_file, configs[0]);
        keep(&pkt->update_file, updates[0]);
    }
    return RETURN_SUCCESS;
}

namespace okl_renew {

/* Both listings of an archive (names, then the verbose one for the member types), judged.
 * extra: tar options before -f (the inner archive's -j). kListFailed when tar lists
 * nothing usable (not an archive of that kind). */
int judge_archive(const std::string &path, const std::vector<std::string> &extra, int need_pair,
                  OBJ_OKL_RENEW_PACKET *pkt)
{
    std::vector<std::string> names_cmd{"tar", "-t"};
    std::vector<std::string> types_cmd{"tar", "-t", "-v"};
    for (const std::string &e : extra) {
        names_cmd.push_back(e);
        types_cmd.push_back(e);
    }
    for (auto *cmd : {&names_cmd, &types_cmd}) {
        cmd->push_back("-f");
        cmd->push_back(path);
    }
    const RunResult names = run_capture(names_cmd, kListingMax, false);
    if (!names.started)
        return RETURN_ERR_LIST;
    const RunResult types = run_capture(types_cmd, kListingMax, false);
    if (!types.started)
        return RETURN_ERR_LIST;
    if (names.status != 0 || types.status != 0)
        return kListFailed;
    if (names.truncated || types.truncated)
        return RETURN_ERR_FILEFORMAT;
    return okl_renew_check_listing(names.out.c_str(), types.out.c_str(), need_pair, pkt);
}

}  // namespace okl_renew

int okl_renew_check_file(const char *archive)
{
    int rc = okl_renew::judge_archive(okl_root_path(archive ? archive : ""), {}, 1, &m_okl_renew_packet_info);
    /* An unreadable archive holds neither member. */
    if (rc == okl_renew::kListFailed)
        rc = RETURN_ERR_FILEFORMAT;
    if (rc == RETURN_ERR_FILEFORMAT)
        syslog(LOG_ERR, "func=[%s][%s] file format error! ", __func__, archive ? archive : "");
    return rc;
}
