/* Starting tar, sh and md5sum directly with their arguments (no shell), with their output
 * gathered or sent to a file. */
#ifndef OKL_RENEW_PROC_H
#define OKL_RENEW_PROC_H

#include <string>
#include <vector>

#include "okl_renew.h"

namespace okl_renew {

struct RunResult {
    bool started = false;
    int status = -1;       /* exit status, 128 + signal for a killed program */
    std::string out;       /* at most the cap asked for */
    bool truncated = false; /* more came than the cap */
};

/* Runs argv (argv[0] looked up on PATH), standard input /dev/null. With join_stderr the
 * standard error is gathered with the output; otherwise it stays the caller's. */
RunResult run_capture(const std::vector<std::string> &argv, size_t cap, bool join_stderr);

/* Runs argv with standard output and standard error on out_fd; the exit status, or -1
 * when it cannot be started. */
int run_to_fd(const std::vector<std::string> &argv, int out_fd);

/* Judges an archive's listings (okl_renew_check_listing); RETURN_ERR_LIST when tar cannot
 * be started, kListFailed when it lists nothing usable. extra: tar options before -f. */
constexpr int kListFailed = -1;
int judge_archive(const std::string &path, const std::vector<std::string> &extra, int need_pair,
                  OBJ_OKL_RENEW_PACKET *pkt);

}  // namespace okl_renew

#endif
