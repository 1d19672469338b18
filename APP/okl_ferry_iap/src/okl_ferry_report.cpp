/* What the run reports: the progress line in /tmp/okl_ferry.proc.infor (read by the main
 * application when it hears value 2) and the announcements on the inner-signal bus. */
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "okl_ferry.h"
#include "okl_root.h"

void okl_iap_progress_create(void)
{
    const int fd = open(okl_root_path(OKL_FERRY_PROC_FILE).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

void okl_iap_progress_write(const char *line)
{
    if (!line)
        return;
    /* One line ended by LF, 127 bytes at most (the reader drops the last byte). */
    std::string text(line, strnlen(line, OKL_FERRY_TEXT_LEN - 2));
    text += '\n';
    const std::string path = okl_root_path(OKL_FERRY_PROC_FILE);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open %s err", __func__, OKL_FERRY_PROC_FILE);
        return;
    }
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        syslog(LOG_ERR, "func=[%s]write %s err", __func__, OKL_FERRY_PROC_FILE);
    close(fd);
}

void okl_iapsys_send_sys_irq(OBJ_OKL_XBAR_HANDLE *handle, int value)
{
    if (!handle)
        return;
    OKL_XBAR_OBJ_SIGNAL_FLAG sig;
    std::memset(&sig, 0, sizeof(sig));
    sig.sig_bit_map = OKL_XBAR_ISIG_SYS_PARAM;
    sig.src_parameter = (static_cast<u32>(value) & 0xFFu) << 24 |
                        static_cast<u32>(em_okl_sys_param_upload_process) << 16 |
                        (static_cast<u32>(getpid()) & 0xFFFFu);
    syslog(LOG_DEBUG, "func=[%s]SYS_IRQ_upproc_flag_value = %d", __func__, value);
    okl_xbar_set_inner_signal_flag(handle, &sig);
}
