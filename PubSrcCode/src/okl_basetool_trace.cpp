/* Time header and backtrace of the tool unit (the crash handler's twins, without ending
 * the process). */
#include <execinfo.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "okl_basetool.h"

namespace {

const int kMaxFrames = 1000;

std::string time_text()
{
    time_t now = time(nullptr);
    struct tm tmv {};
    gmtime_r(&now, &tmv);
    char buf[512];
    /* Year from 1900 and month from 0, as the broken-down time holds them: the log
     * readers of the device expect this form. */
    snprintf(buf, sizeof buf, "name=%s,pid[%d],buid data %s %s \nerror data%04d/%02d/%02d %02d:%02d:%02d\n",
             program_invocation_short_name, static_cast<int>(getpid()), __DATE__, __TIME__, tmv.tm_year,
             tmv.tm_mon, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    return buf;
}

} // namespace

int okl_btool_get_time_str(char *buff, int bufflen)
{
    if (!buff || bufflen < 1)
        return 0;
    const std::string text = time_text();
    const size_t n = std::min(text.size(), static_cast<size_t>(bufflen) - 1);
    text.copy(buff, n);
    buff[n] = '\0';
    return static_cast<int>(n);
}

void okl_btool_DebugBacktrace(void)
{
    std::vector<void *> frames(kMaxFrames);
    const int count = backtrace(frames.data(), kMaxFrames);
    syslog(LOG_NOTICE, "func=[%s]:[%s]", __func__, time_text().c_str());
    syslog(LOG_NOTICE, "func=[%s]:[backtrace() returned %d addresses to \n]", __func__, count);
    std::unique_ptr<char *, decltype(&free)> symbols(backtrace_symbols(frames.data(), count), &free);
    if (!symbols) {
        perror("backtrace_symbols");
        exit(1);
    }
    for (int i = 0; i < count; ++i)
        syslog(LOG_NOTICE, "func=[%s]:[%d\t:%s\n]", __func__, i, symbols.get()[i]);
    syslog(LOG_NOTICE, "func=[%s]:[%s]", __func__, "end--------------------------------------\n\n");
}
