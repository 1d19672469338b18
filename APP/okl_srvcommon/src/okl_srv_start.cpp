/*
 * Parses a server's command line with getopt_long, answers help and version itself and passes
 * other options to a callback; also prints the version line and sets descriptors non-blocking.
 */
#include "okl_srv_start.h"

#include <fcntl.h>
#include <getopt.h>
#include <syslog.h>

#include <cstdio>

namespace {

/* Named as the servers' log lines have always named it. */
int parse_args(int argc, char *argv[], const char *optstring, const char *usage,
               const std::function<void(int, const char *)> &on_option)
{
    // The long forms return the same letters as the short ones, so one case serves both; short -h
    // and -v need their letters in optstring.
    static const option longopts[] = {{"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'v'},
                                      {nullptr, 0, nullptr, 0}};
    if (argc < 2) {
        syslog(LOG_ERR, "func=[%s]argc less", __func__);
        return 255;
    }
    int c;
    while ((c = getopt_long(argc, argv, optstring, longopts, nullptr)) != -1) {
        switch (c) {
        case 'h':
            okl_srv_print_version(argv[0]);
            std::printf("Usage: %s [OPTION] %s\n", argv[0], usage);
            return 0;
        case 'v':
            okl_srv_print_version(argv[0]);
            return 0;
        case '?':
        case ':':
            syslog(LOG_ERR, "func=[%s]argc less", __func__);
            return 255;
        default:
            // Runs as each option is read, so earlier options have already been handed over when a
            // later one ends in 255.
            on_option(c, optarg);
            break;
        }
    }
    return -1;
}

}  // namespace

void okl_srv_print_version(const char *prog)
{
    std::printf("%s  v%02d.%02d.%04d(%s)\n", prog, 1, 0, 0, __DATE__ " " __TIME__);
}

int okl_srv_parse_args(int argc, char *argv[], const char *optstring, const char *usage,
                       const std::function<void(int opt, const char *arg)> &on_option)
{
    return parse_args(argc, argv, optstring, usage, on_option);
}

void okl_srv_set_nonblock(int fd)
{
    // F_SETFL replaces the status flags, so they are read first; if that fails, fd is left as it
    // is.
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}
