/* Hardware clock, millisecond tick, elapsed time and CRC-16 of the tool unit. */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

#include "okl_basetool.h"
#include "okl_root.h"

namespace {

const int kVersion = 0x10003;
const size_t kCrcBlock = 256;

/* The device's real-time clock; under a root this is a path of the root, so the host's
 * clock is never reached. */
int open_rtc()
{
    return open(okl_root_path("/dev/rtc0").c_str(), O_RDWR | O_CLOEXEC);
}

/* A regular file in place of the clock device is a simulated clock: it holds the clock's
 * time and the system time when it was set, both in seconds, and runs on from there. An
 * empty file runs with the system clock. */
struct SimClock {
    s64 rtc_seconds;
    s64 set_at;
};
// Read and written by any program, whatever its width of time_t.
static_assert(sizeof(SimClock) == 16 && offsetof(SimClock, set_at) == 8, "simulated clock file");

bool is_sim_clock(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* The checks of the kernel's clock drivers: a date they refuse is refused here too. */
bool valid_rtc_time(const struct rtc_time &t)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.tm_year < 70 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_hour < 0 || t.tm_hour > 23 || t.tm_min < 0 ||
        t.tm_min > 59 || t.tm_sec < 0 || t.tm_sec > 59 || t.tm_mday < 1)
        return false;
    const int year = t.tm_year + 1900;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return t.tm_mday <= days[t.tm_mon] + ((t.tm_mon == 1 && leap) ? 1 : 0);
}

int sim_clock_read(int fd, struct rtc_time *tm)
{
    SimClock clk{};
    const ssize_t n = pread(fd, &clk, sizeof clk, 0);
    const time_t now = time(nullptr);
    time_t t = now;
    if (n == static_cast<ssize_t>(sizeof clk)) {
        t = static_cast<time_t>(clk.rtc_seconds + (static_cast<s64>(now) - clk.set_at));
    } else if (n != 0) {
        errno = EIO;
        return -1;
    }
    struct tm g {};
    gmtime_r(&t, &g);
    *tm = rtc_time{};
    tm->tm_sec = g.tm_sec;
    tm->tm_min = g.tm_min;
    tm->tm_hour = g.tm_hour;
    tm->tm_mday = g.tm_mday;
    tm->tm_mon = g.tm_mon;
    tm->tm_year = g.tm_year;
    tm->tm_wday = g.tm_wday;
    tm->tm_yday = g.tm_yday;
    return 0;
}

int sim_clock_write(int fd, const struct rtc_time *tm)
{
    if (!valid_rtc_time(*tm)) {
        errno = EINVAL;
        return -1;
    }
    struct tm g {};
    g.tm_sec = tm->tm_sec;
    g.tm_min = tm->tm_min;
    g.tm_hour = tm->tm_hour;
    g.tm_mday = tm->tm_mday;
    g.tm_mon = tm->tm_mon;
    g.tm_year = tm->tm_year;
    const SimClock clk{static_cast<s64>(timegm(&g)), static_cast<s64>(time(nullptr))};
    return pwrite(fd, &clk, sizeof clk, 0) == static_cast<ssize_t>(sizeof clk) ? 0 : -1;
}

} // namespace

int okl_bstool_class_get_version(void)
{
    return kVersion;
}

int okl_btool_get_rc(struct rtc_time *tm)
{
    if (!tm)
        return -1;
    int fd = open_rtc();
    if (fd < 0) {
        perror("open /dev/rtc0");
        return fd;
    }
    int ret = is_sim_clock(fd) ? sim_clock_read(fd, tm) : ioctl(fd, RTC_RD_TIME, tm);
    close(fd);
    return ret;
}

int okl_btool_set_rc(const struct rtc_time *tm)
{
    if (!tm)
        return -1;
    int fd = open_rtc();
    if (fd < 0)
        return fd;
    int ret = is_sim_clock(fd) ? sim_clock_write(fd, tm) : ioctl(fd, RTC_SET_TIME, tm);
    close(fd);
    return ret;
}

int okl_btool_set_rc2s(void)
{
    return okl_btool_system("hwclock -s");
}

int okl_btool_set_s2rc(void)
{
    return okl_btool_system("hwclock -w");
}

u32 okl_btool_get_runtime(void)
{
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0)
        return 0;
    return static_cast<u32>(static_cast<u64>(tv.tv_sec) * 1000u + static_cast<u64>(tv.tv_usec) / 1000u);
}

u32 okl_btool_passtime(u32 start_time_value)
{
    return okl_btool_get_runtime() - start_time_value;
}

u32 okl_btool_timestep(const struct timeval *time_start, const struct timeval *time_end)
{
    if (!time_start || !time_end)
        return 0;
    /* Whole microseconds first: the borrow is implied and an end before the start is 0. */
    const long long us = (static_cast<long long>(time_end->tv_sec) - time_start->tv_sec) * 1000000LL +
                         (static_cast<long long>(time_end->tv_usec) - time_start->tv_usec);
    if (us < 0)
        return 0;
    return static_cast<u32>(us / 1000);
}

void okl_btool_printtimer(void)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    printf("[TIMER: %ld.%ld]\n", static_cast<long>(tv.tv_sec), static_cast<long>(tv.tv_usec));
}

u16 okl_btool_do_crc16(u16 crc_val, const u8 *message, u32 len)
{
    if (!message)
        return crc_val;
    u16 crc = crc_val;
    for (u32 i = 0; i < len; ++i) {
        crc ^= static_cast<u16>(message[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<u16>((crc << 1) ^ 0x1021) : static_cast<u16>(crc << 1);
    }
    return crc;
}

long okl_btool_get_file_size(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

u16 okl_btool_file_crc16(const char *path)
{
    if (!path)
        return 0;
    int fd = open(okl_root_path(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const long size = okl_btool_get_file_size(fd);
    u16 crc = 0;
    u8 block[kCrcBlock];
    long done = 0;
    while (done < size) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        crc = okl_btool_do_crc16(crc, block, static_cast<u32>(n));
        done += n;
    }
    close(fd);
    return crc;
}

double okl_btool_get_variance(const double *array, int len)
{
    return 0.0;
}

double okl_btool_get_average(const double *array, int len)
{
    return 0.0;
}
