/*
 * Runs the simulator from command line to exit status. It settles the root directory first, then
 * loads the chassis file, builds the chassis from it, and installs the signal handling before the
 * server starts. SIGTERM and SIGINT reach the event loop as a byte in a pipe, so the server stops
 * between two passes of its loop and cleans up normally.
 */
#include "sim_main.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "chassis_file.h"
#include "okl_root.h"
#include "sim_log.h"
#include "sim_server.h"

namespace oklsim {

namespace {

// The handler writes to end 1 and the server polls end 0.
int g_stop_pipe[2] = {-1, -1};

void on_stop(int)
{
    // write() may change errno, which the interrupted code could be about to read.
    int saved = errno;
    char c = 1;
    ssize_t r = write(g_stop_pipe[1], &c, 1);
    (void)r;
    errno = saved;
}

void usage(FILE *to)
{
    fprintf(to,
            "usage: okl_sim --root DIR --chassis FILE [--pace]\n"
            "  Simulates the switcher's chassis under DIR: EPLD registers on\n"
            "  DIR/dev/sppchar.sock, card UART, key board and control ports on\n"
            "  DIR/dev/ttyPSC*, control socket for okl_simctl. Ends on SIGTERM.\n"
            "  --pace  the card UART takes 10 bit times per byte at its baud rate\n");
}

}  // namespace

int sim_main(int argc, char **argv, const Factories &factories)
{
    log_set_ident("okl_sim");
    static const option opts[] = {{"root", required_argument, nullptr, 'r'},
                                  {"chassis", required_argument, nullptr, 'c'},
                                  {"pace", no_argument, nullptr, 'p'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {nullptr, 0, nullptr, 0}};
    std::string root, chassis_file;
    bool pace = false;
    int c;
    // Silences getopt's own messages; the default case below prints ours.
    opterr = 0;
    while ((c = getopt_long(argc, argv, "r:c:ph", opts, nullptr)) != -1) {
        switch (c) {
        case 'r':
            root = optarg;
            break;
        case 'c':
            chassis_file = optarg;
            break;
        case 'p':
            pace = true;
            break;
        case 'h':
            usage(stdout);
            return 0;
        default:
            fprintf(stderr, "okl_sim: unknown option or missing argument: %s\n", argv[optind - 1]);
            usage(stderr);
            return 2;
        }
    }
    if (optind != argc) {
        fprintf(stderr, "okl_sim: unexpected argument %s\n", argv[optind]);
        usage(stderr);
        return 2;
    }
    if (chassis_file.empty()) {
        fprintf(stderr, "okl_sim: --chassis FILE is required\n");
        return 2;
    }
    if (!root.empty()) {
        // The absolute path stays valid whatever the working directory is. realpath() allocates
        // the result, hence the free() below.
        char *abs = realpath(root.c_str(), nullptr);
        if (!abs) {
            fprintf(stderr, "okl_sim: root %s: %s\n", root.c_str(), strerror(errno));
            return 2;
        }
        root = abs;
        free(abs);
        // Measured after resolving, because a short relative path can become a long absolute one.
        if (root.size() > OKL_ROOT_MAX) {
            fprintf(stderr, "okl_sim: root %s is longer than %d characters\n", root.c_str(), OKL_ROOT_MAX);
            return 2;
        }
        // The variable has to be set before the reload call, and both before the okl_root() check
        // below.
        setenv("OKL_ROOT", root.c_str(), 1);
        okl_root_reload();
    }
    if (okl_root()[0] == '\0') {
        fprintf(stderr, "okl_sim: no root: give --root DIR or set OKL_ROOT\n");
        return 2;
    }

    ChassisConfig cfg;
    std::string err;
    if (!load_chassis_file(chassis_file, cfg, err)) {
        fprintf(stderr, "okl_sim: %s\n", err.c_str());
        return 2;
    }
    for (const auto &w : cfg.warnings)
        logf("chassis file %s: %s", chassis_file.c_str(), w.c_str());
    // A null chassis means that the file was readable but its contents were refused; err says why.
    auto chassis = Chassis::create(cfg, factories, pace, err);
    if (!chassis) {
        fprintf(stderr, "okl_sim: chassis file %s: %s\n", chassis_file.c_str(), err.c_str());
        return 2;
    }

    // The pipe must exist before the handlers are installed. Being non-blocking, it cannot hang
    // the handler when full.
    if (pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        fprintf(stderr, "okl_sim: pipe: %s\n", strerror(errno));
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Writing to a peer that has gone then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    // The inner block destroys the server, and so removes its files, before the stop pipe is
    // closed and the chassis goes away.
    int rc = 0;
    {
        SimServer server(*chassis);
        if (!server.start(err)) {
            fprintf(stderr, "okl_sim: %s\n", err.c_str());
            rc = 1;
        } else {
            server.run(g_stop_pipe[0]);
            logf("stopped");
        }
    }
    close(g_stop_pipe[0]);
    close(g_stop_pipe[1]);
    return rc;
}

}  // namespace oklsim
