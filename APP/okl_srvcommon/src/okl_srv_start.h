/* The control servers' start-up: their command line (each server's own options besides -h
 * and -v), their version line, and the standard descriptors they make non-blocking. */
#ifndef OKL_SRV_START_H
#define OKL_SRV_START_H

#include <functional>

/* "<prog>  v01.00.0000(<build date> <build time>)". */
void okl_srv_print_version(const char *prog);

/* Reads the options of optstring besides -h/--help and -v/--version, handing each with its
 * argument to on_option. Returns -1 to go on, otherwise the exit status: 0 after -h (the
 * version line and "Usage: <prog> [OPTION] <usage>") or -v (the version line), 255 without
 * arguments or for an unknown option. */
int okl_srv_parse_args(int argc, char *argv[], const char *optstring, const char *usage,
                       const std::function<void(int opt, const char *arg)> &on_option);

/* Sets O_NONBLOCK on fd, keeping its other flags. */
void okl_srv_set_nonblock(int fd);

#endif
