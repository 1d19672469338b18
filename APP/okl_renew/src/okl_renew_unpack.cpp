/* Unpacking both archives and running the update script. Archive paths, member names and
 * the work directory reach tar and sh only as arguments (tar's -f and -C). */
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "okl_renew.h"
#include "okl_renew_proc.h"
#include "okl_root.h"

namespace {

constexpr size_t kOutputMax = 4096;

std::string work_dir() { return okl_root_path(m_okl_renew_packet_info.objdir); }

std::string in_work_dir(const char *name) { return work_dir() + "/" + name; }

std::string first_line(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

}  // namespace

int okl_renew_untar(const char *archive)
{
    /* Ownership is the unpacking user's: the archive's owners mean nothing here. */
    const okl_renew::RunResult r = okl_renew::run_capture(
        {"tar", "-x", "--no-same-owner", "-f", okl_root_path(archive ? archive : ""), "-C", work_dir()}, kOutputMax,
        true);
    if (!r.started || r.status != 0) {
        syslog(LOG_ERR, "func=[%s]can't create tmp file", __func__);
        return RETURN_ERR_UNPACK;
    }
    return RETURN_SUCCESS;
}

int okl_renew_untarbz2(void)
{
    const std::string inner = in_work_dir(m_okl_renew_packet_info.update_file.name);
    const int judged = okl_renew::judge_archive(inner, {"-j"}, 0, nullptr);
    if (judged == RETURN_ERR_LIST) {
        syslog(LOG_ERR, "func=[%s]open err ", __func__);
        return RETURN_ERR_UNPACK;
    }
    if (judged == okl_renew::kListFailed) {
        syslog(LOG_ERR, "func=[%s]RETURN_ERR_UNPACK:%s", __func__, "not a bzip2 tar archive");
        return RETURN_ERR_UNPACK;
    }
    if (judged != RETURN_SUCCESS) {
        syslog(LOG_ERR, "func=[%s][%s] file format error! ", __func__, m_okl_renew_packet_info.update_file.name);
        return RETURN_ERR_FILEFORMAT;
    }
    const okl_renew::RunResult r = okl_renew::run_capture(
        {"tar", "-x", "-j", "--no-same-owner", "-f", inner, "-C", work_dir()}, kOutputMax, true);
    if (!r.started) {
        syslog(LOG_ERR, "func=[%s]open err ", __func__);
        return RETURN_ERR_UNPACK;
    }
    /* tar's status is not trusted: any word from it (a warning too) is a failure. */
    if (!r.out.empty()) {
        syslog(LOG_ERR, "func=[%s]RETURN_ERR_UNPACK:%s", __func__, first_line(r.out).c_str());
        return RETURN_ERR_UNPACK;
    }
    return RETURN_SUCCESS;
}

namespace {

/* The script must be a regular file of the work directory; a link would hand the mode
 * change to its target. */
bool make_executable(const std::string &script)
{
    const int fd = open(script.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd, 0755) == 0;
    close(fd);
    return ok;
}

int run_traced(const std::string &script)
{
    const std::string trace = okl_root_path(OKL_RENEW_TRACE_FILE);
    unlink(trace.c_str());
    const int fd = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open %s err", __func__, OKL_RENEW_TRACE_FILE);
        return -1;
    }
    const int status = okl_renew::run_to_fd({"/bin/sh", "-x", script, work_dir()}, fd);
    close(fd);
    return status;
}

}  // namespace

int okl_renew_run_config(void)
{
    const std::string script = in_work_dir(m_okl_renew_packet_info.config_file.name);
    if (!make_executable(script)) {
        syslog(LOG_ERR, "func=[%s]chmod %s err", __func__, m_okl_renew_packet_info.config_file.name);
        return RETURN_ERR_CONFIG;
    }
    const int status = run_traced(script);
    /* The trace goes to the log whatever the script returned. */
    okl_renew::run_to_fd({"logger", "-p", "info", "-t", OKL_RENEW_LOG_TAG, "-f", okl_root_path(OKL_RENEW_TRACE_FILE)},
                         -1);
    if (status != 0) {
        syslog(LOG_ERR, "func=[%s]RETURN_ERR_CONFIG update.config error", __func__);
        return RETURN_ERR_CONFIG;
    }
    return RETURN_SUCCESS;
}

int okl_md5_get_by_file(const char *file, char *buf, int buflen)
{
    constexpr int kMd5Len = 32;
    if (!file || !buf || buflen <= kMd5Len)
        return -1;
    const okl_renew::RunResult r = okl_renew::run_capture({"md5sum", okl_root_path(file)}, 256, false);
    if (!r.started || r.status != 0 || r.out.size() < static_cast<size_t>(kMd5Len))
        return -1;
    r.out.copy(buf, kMd5Len);
    buf[kMd5Len] = '\0';
    return kMd5Len;
}
