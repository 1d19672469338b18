// Command line and the order of the import.
#include <getopt.h>
#include <signal.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "okl_upload_record.h"
#include "okl_basetool.h"
#include "okl_cfgtool.h"
#include "okl_log.h"
#include "okl_root.h"

OBJ_JSON_ANLYZ config_json_info;

namespace {

void stage(const char *fmt, const char *func)
{
    syslog(LOG_DEBUG, fmt, func);
    okl_btool_printtimer();
}

std::string base_name(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void reset_state(OBJ_JSON_ANLYZ &st, okl_cfg_device &dev)
{
    st.local_file = OKL_CFGTOOL_LOCAL_FILE;
    st.remote_file = OKL_CFGTOOL_REMOTE_FILE;
    st.log_file = OKL_CFGTOOL_LOG_FILE;
    st.src = Json::Value();
    st.out = Json::Value();
    st.load = Json::Value();
    st.edid = Json::Value(Json::objectValue);
    st.dev_type = OKL_CFGTOOL_DEFAULT_PORTS;
    st.port_of_each_card = 2;
    st.key.clear();
    st.card_flag.clear();
    st.force_flag = 0;
    st.load_f_crc = 0;
    st.dev = &dev;
    st.dev_handle = nullptr;
    st.app_run_flag = 1;
    std::memset(st.eth0_mac_value, 0, sizeof st.eth0_mac_value);
    std::memset(st.eth0_ip_value, 0, sizeof st.eth0_ip_value);
    st.log_open = false;
}

}  // namespace

int okl_iap_json_process(OBJ_JSON_ANLYZ &st)
{
    const std::string remote = okl_root_path(st.remote_file);
    if (base_name(st.remote_file) == "METADATA.JSON") {
        // Stored unread; a failed move leaves the upload where it was.
        if (!okl_cfgtool_move_file(remote, okl_root_path(OKL_CFGTOOL_METADATA_FILE)))
            syslog(LOG_ERR, "func=[%s]metadata move failed", __func__);
        return 0;
    }
    okl_cfgtool_copy_file(remote, okl_root_path(OKL_CFGTOOL_REMOTE_FILE));

    st.dev_type = OKL_CFGTOOL_DEFAULT_PORTS;
    st.port_of_each_card = 2;
    st.load_f_crc = okl_btool_file_crc16(remote.c_str());

    okl_json_log_file_create(st);

    if (okl_json_file2val(st.remote_file, st.load) != 0 || okl_json_file2val(st.local_file, st.src) != 0) {
        okl_json_log_record_path(st, -8, "/", "/");
        okl_json_log_file_close(st);
        return -1;
    }

    stage("func=[%s]total compare start", __func__);
    stage("func=[%s]start ", __func__);
    st.dev->open_session();
    st.dev_handle = st.dev->session_handle();
    // The chassis size comes from the session; 34 ports when it cannot be read.
    const int ports = st.dev->device_type();
    if (ports > 0 && ports <= 254)
        st.dev_type = static_cast<u16>(ports & ~1);
    st.card_flag.assign(st.slots(), 0);

    const int res = okl_json_data_ergodic(st);
    if (res >= 0)
        okl_json2edid_set(st, st.port_of_each_card);

    st.dev->close_session();
    st.dev_handle = nullptr;
    okl_log_open("okl_cfgtool", LOG_PID | LOG_NDELAY, LOG_USER);

    stage("func=[%s]end ", __func__);
    st.card_flag.clear();
    stage("func=[%s]total compare end", __func__);
    okl_json_log_file_close(st);
    stage("func=[%s]update end", __func__);
    syslog(LOG_DEBUG, "func=[%s]load return value = %d; \n", __func__, res);
    return res;
}

int okl_cfgtool_main(int argc, char **argv, okl_cfg_device &dev)
{
    OBJ_JSON_ANLYZ &st = config_json_info;
    // The card block stops the main application, and with it the control server that
    // started this tool and reads its output: a write to that pipe must not end the import
    // before the log is finished and the device restarted.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    okl_log_open("okl_cfgtool", LOG_PID | LOG_NDELAY, LOG_USER);
    const std::string prog = argc > 0 && argv[0] ? argv[0] : "okl_cfgtool";
    if (argc < 2) {
        syslog(LOG_ERR, "func=[%s]err %d", __func__, 1);
        return 1;
    }
    reset_state(st, dev);

    static const struct option longopts[] = {
        {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, 'v'}, {nullptr, 0, nullptr, 0}};
    optind = 1;
    opterr = 1;
    int c;
    while ((c = getopt_long(argc, argv, "R:L:O:hv", longopts, nullptr)) != -1) {
        switch (c) {
        case 'R': st.remote_file = optarg; break;
        case 'L': st.local_file = optarg; break;
        case 'O': st.log_file = optarg; break;
        case 'h':
            std::printf("%s  %s(%s)\n", prog.c_str(), OKL_CFGTOOL_VERSION, OKL_CFGTOOL_BUILD_TIME);
            std::printf("Usage: %s [OPTION] [PARAM] ...\n", prog.c_str());
            std::printf("okl_cfgtool -R remote_file -L local_file -O log_file\n");
            std::printf("-R remote file path \n");
            std::printf("-L local file path \n");
            std::printf("-O logfile path \n");
            return 0;
        case 'v':
            std::printf("%s  %s(%s)\n", prog.c_str(), OKL_CFGTOOL_VERSION, OKL_CFGTOOL_BUILD_TIME);
            return 0;
        default:
            syslog(LOG_ERR, "func=[%s]err %d", __func__, 2);
            return 2;
        }
    }
    syslog(LOG_INFO, "func=[%s]remote_file = %s\n", __func__, st.remote_file.c_str());
    syslog(LOG_INFO, "func=[%s]local_file  = %s\n", __func__, st.local_file.c_str());
    syslog(LOG_INFO, "func=[%s]log_file    = %s\n", __func__, st.log_file.c_str());

    const int res = okl_iap_json_process(st);
    std::fflush(stdout);
    if (st.app_run_flag == 0) {
        // The log is complete by now: the device comes up with the imported settings. The
        // restart is the import's own, so the upload it came with stands as done (the main
        // application, which would have told it, is stopped).
        okl_upload_mark_ended();
        syslog(LOG_INFO, "func=[%s]run reboot -f -h", __func__);
        dev.reboot();
    }
    return res == 0 ? 0 : 3;
}
