/* System packages: a zip unpacked into the tool's own folder under /tmp (emptied first,
 * mode 0700), its files checked against info.xml, its update script run, and the boot
 * hook that drops the hardware server's state database left behind. The package cannot
 * replace the system's files in /tmp or plant links there, and an earlier package's list
 * or script is never checked or run again. */
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "okl_basetool.h"
#include "okl_ferry.h"
#include "okl_root.h"

namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path) == 0 || errno == ENOENT ? 0 : -1;
}

/* The folder, empty and private; whatever stood at its name (a link too) is removed. */
bool fresh_folder(const std::string &dir)
{
    struct stat st {};
    if (lstat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            if (nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0)
                return false;
        } else if (unlink(dir.c_str()) != 0) {
            return false;
        }
    }
    if (mkdir(dir.c_str(), 0700) != 0)
        return false;
    return chmod(dir.c_str(), 0700) == 0;
}

int m_foreign_entries = 0;

int count_foreign(const char *path, const struct stat *st, int flag, struct FTW *)
{
    if (flag == FTW_F && S_ISREG(st->st_mode))
        return 0;
    if (flag == FTW_D || flag == FTW_DP)
        return 0;
    syslog(LOG_ERR, "func=[%s]not a plain file: %s", __func__, path);
    ++m_foreign_entries;
    return 0;
}

/* Links, devices and FIFOs have no place in a package. */
bool only_plain_files(const std::string &dir)
{
    m_foreign_entries = 0;
    if (nftw(dir.c_str(), count_foreign, 16, FTW_PHYS) != 0)
        return false;
    return m_foreign_entries == 0;
}

bool write_boot_hook()
{
    const std::string hook = okl_root_path(OKL_FERRY_BOOT_HOOK);
    const int fd = open(hook.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (fd < 0)
        return false;
    const size_t len = std::strlen(OKL_FERRY_BOOT_HOOK_LINE);
    const bool ok = write(fd, OKL_FERRY_BOOT_HOOK_LINE, len) == static_cast<ssize_t>(len) && fchmod(fd, 0755) == 0;
    close(fd);
    return ok;
}

}  // namespace

int okl_iap_xpkb_process(const char *path)
{
    if (!path)
        return -1;
    syslog(LOG_DEBUG, "func=[%s]File path = %s;", __func__, path);
    const std::string dir = okl_root_path(OKL_FERRY_XPKB_DIR);
    if (!fresh_folder(dir)) {
        syslog(LOG_ERR, "func=[%s]cannot prepare %s: %s", __func__, OKL_FERRY_XPKB_DIR, strerror(errno));
        return -1;
    }
    const std::string package = okl_root_path(path);
    const char *const unzip[] = {"unzip", "-o", package.c_str(), "-d", dir.c_str(), nullptr};
    /* unzip warns (non-zero) for "../" and absolute members: refused with the rest. */
    if (okl_btool_run_argv(unzip) != 0) {
        syslog(LOG_ERR, "func=[%s]unzip err", __func__);
        return -1;
    }
    syslog(LOG_DEBUG, "func=[%s]unzip ok", __func__);
    if (!only_plain_files(dir))
        return -1;
    const std::string list = std::string(OKL_FERRY_XPKB_DIR) + "/" + OKL_FERRY_XPKB_LIST;
    int ret = okl_iap_xpkb_read_info_xml(list.c_str());
    if (ret != 0)
        return ret;
    ret = okl_iap_xpkb_update_info_xml(OKL_FERRY_XPKB_DIR);
    if (ret < 0)
        return -1;
    if (ret == 1) {
        syslog(LOG_ERR, "func=[%s]Don't find updatecfg file", __func__);
        return 1;
    }
    /* Running the package's own script is the purpose of the package. */
    const std::string script = dir + "/" + OKL_FERRY_XPKB_SCRIPT;
    const char *const sh[] = {"/bin/sh", script.c_str(), dir.c_str(), nullptr};
    const int status = okl_btool_run_argv(sh);
    syslog(LOG_DEBUG, "func=[%s]%s returned %d", __func__, OKL_FERRY_XPKB_SCRIPT, status);
    return 0;
}

int system_upload_xpkb_file(const char *path)
{
    if (okl_iap_xpkb_process(path) != 0)
        return OKL_FERRY_RESULT_FAIL;
    if (!write_boot_hook())
        syslog(LOG_ERR, "func=[%s]cannot write %s: %s", __func__, OKL_FERRY_BOOT_HOOK, strerror(errno));
    return OKL_FERRY_RESULT_SYSTEM;
}
