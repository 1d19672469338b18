/* okl_ferry PACKAGE [DELETE]: installs an uploaded firmware package. Started by the ASCII
 * protocol library in the background: /tmp/<name> and 1 for an image package, the path
 * alone for a system package. Exit 1: another instance runs, no argument, or no library
 * session; 2: the run failed (result 3); 0 otherwise. */
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "okl_ferry.h"
#include "okl_log.h"
#include "okl_pid_file.h"
#include "okl_root.h"

namespace {

void print_help()
{
    static const char stars[] =
        "*****************************************************************************************";
    printf("\n%s\n", stars);
    printf("Oklen Trellis_2.0 UpLoad Tool, Version 1.0.2  \n");
    printf("run: ./okl_ferry iap_file_path\n");
    printf("%s\n", stars);
}

bool okl_ferry_take_upload(OBJ_OKL_XBAR_HANDLE *handle)
{
    constexpr int kTries = 100;  // 10 s
    for (int i = 0; i < kTries; ++i) {
        if (okl_xbar_upload_adopt(handle) != 1)
            return true;
        usleep(100000);
    }
    return false;
}

int run_package(OBJ_OKL_XBAR_HANDLE *handle, const char *path)
{
    switch (system_check_file_type(path)) {
    case em_ferry_file_xpkb:
        return system_upload_xpkb_file(path);
    case em_ferry_file_xpka:
        return system_upload_xpka_file(handle, path);
    default:
        return OKL_FERRY_RESULT_FAIL;
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    okl_log_open("okl_ferry", LOG_PID | LOG_NDELAY, LOG_USER);
    const int pidfd = okl_pidf_open(nullptr);
    if (pidfd < 0) {
        syslog(LOG_ERR, "func=[%s]There is a running PID;", __func__);
        return 1;
    }
    if (argc < 2) {
        print_help();
        okl_pidf_close(pidfd);
        return 1;
    }
    OBJ_OKL_XBAR_HANDLE *handle = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (!handle) {
        syslog(LOG_ERR, "func=[%s]Open Matrix DLL failed!", __func__);
        okl_pidf_close(pidfd);
        return 1;
    }
    // The device's one upload: handed to this run by the upload that started it, or taken
    // by a run started by hand. The end of an earlier run may still be being told (a few
    // seconds); another upload in progress refuses this run.
    if (!okl_ferry_take_upload(handle)) {
        syslog(LOG_ERR, "func=[%s]another upload is in progress", __func__);
        okl_xbar_close(handle);
        okl_pidf_close(pidfd);
        return 1;
    }
    const char *path = argv[1];
    const time_t start = time(nullptr);
    okl_iapsys_send_sys_irq(handle, OKL_FERRY_ANNOUNCE_START);
    syslog(LOG_DEBUG, "func=[%s]Start UpLoad Process(%s)", __func__, path);
    sleep(2);

    const int result = run_package(handle, path);

    if (argc > 2 && atoi(argv[2]) == 1) {
        remove(okl_root_path(path).c_str());
        syslog(LOG_DEBUG, "func=[%s]Delete file %s;", __func__, path);
    }
    okl_iapsys_send_sys_irq(handle, result);
    syslog(LOG_DEBUG, "func=[%s]End Upload, Pass Time: %ld (second);", __func__,
           static_cast<long>(time(nullptr) - start));
    okl_xbar_close(handle);
    okl_pidf_close(pidfd);
    return result == OKL_FERRY_RESULT_FAIL ? 2 : 0;
}
