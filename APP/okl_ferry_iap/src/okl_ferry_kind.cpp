/* The package kind, told by the upper-cased path, and the image package's run. */
#include <syslog.h>

#include <string>

#include "okl_ferry.h"

namespace {

/* The platform this build installs system packages for. */
const char *const kPlatform = "PPC32";
// Upper case, because it is searched for in the upper-cased path.
const char *const kForeignPlatform = "ARMV7VE";

}  // namespace

// Matches anywhere in the path, folders included, and tries .XPKB first, so "/tmp/a.xpkb.xpka" is
// a system package. The platform name is looked for only in system packages.
EM_FERRY_FILE_TYPE system_check_file_type(const char *path)
{
    if (!path)
        return em_ferry_file_unknown;
    std::string p(path);
    /* Refused, not cut: a cut path would name another file. */
    if (p.size() >= OKL_FERRY_TEXT_LEN) {
        syslog(LOG_ERR, "func=[%s]file pathname is longer than %d;", __func__, OKL_FERRY_TEXT_LEN - 1);
        return em_ferry_file_unknown;
    }
    for (char &c : p)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (p.find(".XPKB") != std::string::npos) {
        if (p.find(kForeignPlatform) != std::string::npos) {
            syslog(LOG_ERR, "func=[%s]platform error,should be %s", __func__, kPlatform);
            return em_ferry_file_unknown;
        }
        return em_ferry_file_xpkb;
    }
    if (p.find(".XPKA") != std::string::npos)
        return em_ferry_file_xpka;
    return em_ferry_file_unknown;
}

// The check fills the plan and the process step works from it, so a failed check ends the run
// before anything is processed.
int system_upload_xpka_file(OBJ_OKL_XBAR_HANDLE *handle, const char *path)
{
    // Static, so the one structure is shared by every call; calls must not overlap.
    static IAP_CMD_INFO m_iap_xpka_info;
    int ret = okl_iap_xpka_cmdinfo_is_valid(handle, path, &m_iap_xpka_info);
    if (ret != 0) {
        syslog(LOG_ERR, "func=[%s]Check file name failed! (return = %d);", __func__, ret);
        return OKL_FERRY_RESULT_FAIL;
    }
    ret = okl_iap_xpka_process(handle, &m_iap_xpka_info);
    syslog(LOG_DEBUG, "func=[%s]IAP File[%s/%s] return = %d;", __func__, m_iap_xpka_info.filepath,
           m_iap_xpka_info.name, ret);
    if (ret == 0)
        return OKL_FERRY_RESULT_DONE;
    // The board phase's 100 becomes run result 4; other non-zero values, negative or not, become
    // 3.
    if (ret == OKL_FERRY_BACKBOARD_DONE)
        return OKL_FERRY_RESULT_BACKBOARD;
    return OKL_FERRY_RESULT_FAIL;
}
