/* What okl_flashnet starts from: the configured UDP control port and the start file the
 * MODULE-ISP command wrote. */
#include <stdio.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "okl_devtools.h"
#include "okl_flashnet.h"
#include "okl_root.h"

int get_udp_port(void)
{
    char line[64] = {0};
    const int n = okl_ifcfg_get("eth0", "UDP_PORT", line, sizeof line);
    if (n < 0)
        return n == -3 ? -3 : -4;
    return atoi(line);
}

namespace {

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};

}  // namespace

int read_isp_start_file(OKL_STRUCT_ISP_PARAM *param)
{
    const std::string path = okl_root_path(OKL_FLASHNET_START_FILE);
    std::unique_ptr<FILE, FileCloser> f(fopen(path.c_str(), "rb"));
    if (!f)
        return -1;
    char text[OKL_FLASHNET_START_LEN + 1] = {0};
    const size_t n = fread(text, 1, OKL_FLASHNET_START_LEN, f.get());
    f.reset();
    if (n == 0) {
        remove(path.c_str());
        syslog(LOG_DEBUG, "func=[%s]Don't okl_flashnet.start.info;(read load command)", __func__);
        return -2;
    }
    /* The writer pads with zero bytes: the text ends at the first of them. */
    if (okl_flashnet_parse_six(text, param) != 0) {
        remove(path.c_str());
        syslog(LOG_DEBUG, "func=[%s]Don't read correct info;(okl_flashnet.start.info file)", __func__);
        return -3;
    }
    remove(okl_root_path(OKL_FLASHNET_UPLOAD_RECORD).c_str());
    return 0;
}
