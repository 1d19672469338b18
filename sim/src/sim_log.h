// Diagnostics of the simulator: one line per event on standard error (the sandbox keeps
// them in its log). Floods (a program hammering a malformed sequence) are thinned out.
#ifndef OKL_SIM_LOG_H
#define OKL_SIM_LOG_H

namespace oklsim {

void log_set_ident(const char *ident);
void logf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace oklsim

#endif
