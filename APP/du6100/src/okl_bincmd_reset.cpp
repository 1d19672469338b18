// Instruction 0x00: acknowledge, then ask for a device reset on the inner-signal bus and
// leave the reboot flag that the main application acts on.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "okl_bincmd_intra.h"
#include "okl_bincmd_subfunc.h"
#include "okl_root.h"

namespace {

const char kRebootFlag[] = "/tmp/okl_q7_reboot.flag";

// Written directly: the flag's whole content is the reset digit and a newline.
void write_reboot_flag()
{
    const std::string path = okl_root_path(kRebootFlag);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open %s failed", __func__, path.c_str());
        return;
    }
    static const char text[] = "1\n";
    if (write(fd, text, sizeof(text) - 1) != static_cast<ssize_t>(sizeof(text) - 1))
        syslog(LOG_ERR, "func=[%s]write %s failed", __func__, path.c_str());
    close(fd);
}

}  // namespace

int oq_prtl_q6_H00_resetDevice(OBJ_Q6_MSG *s)
{
    if (oklq6::b2(s) != oklq6::kMark || oklq6::b3(s) != oklq6::kMark) {
        okl_bincmd_s_err(s, OKL_BINCMD_ERR_FORM);
        return -1;
    }
    if (!oklq6::form_a_acts(s))
        return 0;
    okl_bincmd_s_back(s);
    if (OBJ_OKL_XBAR_HANDLE *h = oklq6::dll(s))
        okl_xbar_set_inner_signal_reboot_opt(h, em_irq_reboot_reset);
    write_reboot_flag();
    return 0;
}
