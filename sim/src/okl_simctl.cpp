// okl_simctl --root DIR COMMAND [ARGS...]: asks the running okl_sim of a root and prints
// its JSON answer.
#include <getopt.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ctl_commands.h"
#include "ctl_protocol.h"
#include "okl_root.h"
#include "text_util.h"

namespace {

// Help that was asked for goes to stdout, while usage after an error goes to stderr, so stdout
// carries no error text.
void usage(FILE *to)
{
    fprintf(to, "usage: okl_simctl [--root DIR] COMMAND [ARGS...]\n"
                "  DIR defaults to $OKL_ROOT. Prints the simulator's answer as JSON.\n"
                "Commands:\n%s",
            oklsim::command_usage().c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    static const option opts[] = {{"root", required_argument, nullptr, 'r'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {nullptr, 0, nullptr, 0}};
    std::string root;
    int c;
    // Turns off getopt's own messages, since the default case below prints one.
    opterr = 0;
    // "+": options end at the command; its own arguments may start with '-'.
    while ((c = getopt_long(argc, argv, "+r:h", opts, nullptr)) != -1) {
        switch (c) {
        case 'r':
            root = optarg;
            break;
        case 'h':
            usage(stdout);
            return 0;
        default:
            fprintf(stderr, "okl_simctl: unknown option or missing argument: %s\n", argv[optind - 1]);
            usage(stderr);
            return 2;
        }
    }
    if (optind >= argc) {
        fprintf(stderr, "okl_simctl: no command given\n");
        usage(stderr);
        return 2;
    }
    // An explicit --root overrides the environment; without it OKL_ROOT is used as it stands.
    if (!root.empty()) {
        // With a null buffer realpath allocates the result, hence the free below. It fails if the
        // path does not exist.
        char *abs = realpath(root.c_str(), nullptr);
        if (!abs) {
            fprintf(stderr, "okl_simctl: root %s does not exist\n", root.c_str());
            return 2;
        }
        // The variable must be set before the reload for the new root to be picked up. setenv
        // copies the string, so abs can be freed.
        setenv("OKL_ROOT", abs, 1);
        free(abs);
        okl_root_reload();
    }
    if (okl_root()[0] == '\0') {
        fprintf(stderr, "okl_simctl: no root: give --root DIR or set OKL_ROOT\n");
        return 2;
    }
    // The command itself is the first element, followed by its arguments.
    std::vector<std::string> args(argv + optind, argv + argc);
    Json::Value result;
    std::string err;
    // A failed call exits with 1, whereas usage and root errors exit with 2.
    if (!oklsim::ctl_call(args, result, err)) {
        fprintf(stderr, "okl_simctl: %s\n", err.c_str());
        return 1;
    }
    printf("%s\n", oklsim::json_pretty(result).c_str());
    return 0;
}
