/* okl_renew [-d DIR] ARCHIVE: the system update unpacker, run by hand or by outside
 * scripts. Exit values: see the help. */
#include <errno.h>
#include <getopt.h>
#include <syslog.h>

#include <cstdio>
#include <cstdlib>

#include "okl_log.h"
#include "okl_renew.h"

namespace {

// Turns the command line into one update run: check the archive's listing, unpack it, unpack the
// inner archive, run its script. Each step starts only if the one before returned RETURN_SUCCESS,
// and the first other code becomes the exit status. The steps share m_okl_renew_packet_info, where
// -d sets the work directory here and the check keeps the member names it found.
constexpr int kVerMajor = 1, kVerMinor = 0, kVerBuild = 0;
const char *const kBuildTime = __DATE__ " " __TIME__;

void print_version()
{
    // The padding turns 1, 0, 0 into v01.00.0000.
    printf("%s  v%02d.%02d.%04d(%s)\n", program_invocation_short_name, kVerMajor, kVerMinor, kVerBuild, kBuildTime);
}

void print_help()
{
    print_version();
    printf("Usage: %s [OPTION] [PARAM] [updatefile.tar.bz2]\n", program_invocation_short_name);
    static const char *const lines[] = {
        "OPTION: -d [dir] : Upgrade file temporary directory",
        "OPTION: -v:--version            get the soft version",
        "OPTION: -h:--help               get help list",
        "",
        "for example:",
        "okl_renew -d /tmp updatefile.tar.bz2",
        "",
        "exit value:",
        "0 is success",
        "2 : RETURN_ERR_FILEFORMAT",
        "3 : RETURN_ERR_CHECK",
        "4 : RETURN_ERR_UNKNOW_ARGS",
        "5 : RETURN_ERR_NO_ARGS",
        "6 : RETURN_ERR_UNPACK",
        "7 : RETURN_ERR_CONFIG",
    };
    for (const char *l : lines)
        printf("%s\n", l);
}

}  // namespace

void print_err(int code)
{
    syslog(LOG_ERR, "func=[%s]err %d", __func__, code);
    if (code == RETURN_ERR_UNKNOW_ARGS)
        fprintf(stderr, "ERROR %d: UNKNOW ARGS", code);
    else
        fprintf(stderr, "ERROR %d \n", code);
    fflush(stderr);
}

int main(int argc, char *argv[])
{
    okl_log_open(OKL_RENEW_LOG_TAG, LOG_PID | LOG_NDELAY, LOG_USER);
    if (argc < 2) {
        print_err(RETURN_ERR_NO_ARGS);
        return RETURN_ERR_NO_ARGS;
    }
    static const struct option longopts[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'v'},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    while ((c = getopt_long(argc, argv, "d:hv", longopts, nullptr)) != -1) {
        switch (c) {
        case 'd':
            // Keeps a pointer into argv, which lasts as long as the process. With several -d
            // options the last one counts.
            m_okl_renew_packet_info.objdir = optarg;
            break;
        case 'h':
            print_help();
            // Options act in the order given, so -h or -v ends the run before later ones are
            // looked at.
            return RETURN_SUCCESS;
        case 'v':
            print_version();
            return RETURN_SUCCESS;
        default:
            print_err(RETURN_ERR_UNKNOW_ARGS);
            return RETURN_ERR_UNKNOW_ARGS;
        }
    }
    /* Options alone name no archive. */
    if (optind >= argc) {
        print_err(RETURN_ERR_NO_ARGS);
        return RETURN_ERR_NO_ARGS;
    }
    // getopt_long has moved the options ahead of the operands, so the last entry is an operand.
    // Given "a.tar b.tar", only b.tar is used.
    const char *archive = argv[argc - 1];

    int rc = okl_renew_check_file(archive);
    if (rc != RETURN_SUCCESS)
        return rc;
    rc = okl_renew_untar(archive);
    if (rc != RETURN_SUCCESS)
        return rc;
    rc = okl_renew_untarbz2();
    if (rc != RETURN_SUCCESS)
        return rc;
    return okl_renew_run_config();
}
