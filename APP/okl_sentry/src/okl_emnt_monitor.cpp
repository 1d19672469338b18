// The monitor process: start-up in its fixed order, the schedule of the five checks, the
// skip rule, the summary record and the status file.
#include "okl_emnt_monitor.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "okl_emnt_cfg.h"
#include "okl_emnt_fan.h"
#include "okl_emnt_isig.h"
#include "okl_emnt_judge.h"
#include "okl_emnt_point.h"
#include "okl_emnt_portpoe.h"
#include "okl_root.h"
#include "okl_segment_env.h"

// Holds the last known result of each check. The checks compare against it to decide whether
// anything must be rewritten, and both outputs are produced from it.
OKL_SYS_MONITOR monitor_obj;
OBJ_OKL_XBAR_HANDLE *m_dll_handle = nullptr;
std::atomic<unsigned char> m_run_flag{0};
std::atomic<unsigned char> m_irq_flag{0};
int g_sys_manufacture_id = 0;
// These four limits stay 0 until init_monitor copies them from the matching row of
// m_check_point_obj; the init calls of the points and fans get their addresses.
int OKL_EMONITOR_MAX_VOLTAGE_NUM = 0;
int OKL_EMONITOR_MAX_TEMPERATURE_NUM = 0;
int OKL_EMONITOR_MAX_FAN_NUM = 0;
int OKL_EMONITOR_MAX_PORTPOE_NUM = 0;

namespace {

const char kStatusFile[] = "/tmp/tmp_emonitor_status.cfg";
constexpr u16 kReplyTimeoutMs = 1000;
constexpr long kPeriodTemperature = 5;
constexpr long kPeriodVoltage = 3;
constexpr long kPeriodFan = 10;
constexpr long kPeriodPoe = 10;

// SIGINT and SIGTERM only clear the run flag, so that the teardown can happen outside the handler.
// SIGHUP and SIGPIPE hold the interrupted thread for half a second and then let it go on; without
// a handler either would end the process.
void record_signo(int signo)
{
    if (signo == SIGINT || signo == SIGTERM) {
        m_run_flag = 0;
        return;
    }
    usleep(500000);
}

void install_signals()
{
    struct sigaction sa;
    // sa_flags stays 0, so there is no SA_RESTART: a blocking call such as sleep() ends early when
    // one of these signals arrives.
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = record_signo;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
        sigaction(s, &sa, nullptr);
}

// Passes on monitor_obj as it stands, so the caller must store the new states first.
void rewrite_alert(const char *what)
{
    const int rc = okl_segment_env_alert_update(monitor_obj);
    if (rc != 0)
        syslog(LOG_ERR, "func=[%s]Update MMAP_ALERT_File(%s) failed! (code=%d)", "okl_emnt_alert", what, rc);
}

OKL_ENUM_ALARM_TYPE as_alarm(int v) { return static_cast<OKL_ENUM_ALARM_TYPE>(v); }

}  // namespace

void okl_emnt_now(struct timeval *tv)
{
    timespec ts{};
    // The monotonic clock keeps the schedule unaffected when the system time is set.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
}

bool okl_emnt_due(const struct timeval &stamp, long period)
{
    timeval now{};
    okl_emnt_now(&now);
    // Compares whole seconds and ignores the microseconds. With period 5, a stamp of 100.9 is due
    // at 106.0, but a stamp of 100.0 is not yet due at 105.9.
    return now.tv_sec - stamp.tv_sec > period;
}

// A check is put off while m_irq_flag is 1 or the device is busy. Moving the stamp makes it wait a
// full period again instead of being retried on the next pass. The device is not asked when the
// flag already decides.
bool okl_emnt_skip(struct timeval *stamp)
{
    if (m_irq_flag.load() == 1 || okl_xbar_get_devstat(m_dll_handle) == em_matrix_dev_busy) {
        okl_emnt_now(stamp);
        return true;
    }
    return false;
}

int okl_emnt_exchange(OBJ_OKL_XBAR_HANDLE *h, int slot, const std::string &frame, uint8_t *reply, int cap)
{
    // Returns -2 for bad arguments before the library is called; okl_emnt_reply_answers rejects
    // this like any other negative length.
    if (h == nullptr || reply == nullptr || cap <= 0)
        return -2;
    return okl_xbar_bypass_slot_oklCommand(h, static_cast<u32>(slot), reinterpret_cast<const u8 *>(frame.data()),
                                           static_cast<u16>(frame.size()), reply, static_cast<u16>(cap),
                                           kReplyTimeoutMs);
}

void okl_emnt_monitor_defaults(OKL_SYS_MONITOR *m)
{
    // Clears the time stamps as well. OKL_SYS_MONITOR must remain plain data for this: a member
    // with a constructor, such as a std::string, would be overwritten.
    std::memset(m, 0, sizeof *m);
    m->sys_temperature_max = 80.1;
    m->sys_fan_level = 3;
    m->alarm_fan = em_alarm_normal;
    m->alarm_voltage = em_alarm_normal;
    m->alarm_temperature = em_alarm_normal;
    m->alarm_power_48 = em_alarm_normal;
    m->alarm_power_ps[0] = em_alarm_normal;
    m->alarm_power_ps[1] = em_alarm_normal;
    m->pemonitor_type_version = 0;
    m->pemonitor_buzzer_opt = 1;
    m->pemonitor_poe_opt = 1;
}

int okl_emnt_env_alert_status_cfg_update()
{
    const std::string digits = okl_emnt_status_digits(monitor_obj);
    const std::string path = okl_root_path(kStatusFile);
    // Opened without O_TRUNC and written at offset 0, so the seven digits replace the old seven in
    // place. This works because the length is constant; a shorter text would leave old digits at
    // the end.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open %s,errno=%d", __func__, kStatusFile, errno);
        return -1;
    }
    const ssize_t n = pwrite(fd, digits.data(), digits.size(), 0);
    close(fd);
    if (n != static_cast<ssize_t>(digits.size())) {
        syslog(LOG_ERR, "func=[%s]write err%s%d", __func__, kStatusFile, errno);
        return -1;
    }
    return 0;
}

// Reports 100 and 101 for the two supplies and 102 for the 48 alarm. Only em_alarm_warn is
// reported; a power-down or unknown state sends nothing. The supplies count only with a type
// version above 0.
void sys_alarm_voltage_PWMonitor()
{
    if (monitor_obj.pemonitor_type_version > 0) {
        if (monitor_obj.alarm_power_ps[0] == em_alarm_warn)
            okl_xbar_set_inner_signal_power_alarm_opt(m_dll_handle, 100);
        if (monitor_obj.alarm_power_ps[1] == em_alarm_warn)
            okl_xbar_set_inner_signal_power_alarm_opt(m_dll_handle, 101);
    }
    if (monitor_obj.alarm_power_48 == em_alarm_warn)
        okl_xbar_set_inner_signal_power_alarm_opt(m_dll_handle, 102);
}

// Returns 0 when the monitor is ready and 1 when the library cannot be opened or the device type
// has no row. In the second case the handle is still open, and destory_monitor closes it.
int init_monitor()
{
    okl_emnt_monitor_defaults(&monitor_obj);
    install_signals();
    // Tries three times with a second's wait after each failure, so giving up takes about three
    // seconds.
    for (int i = 0; i < 3 && m_dll_handle == nullptr; ++i) {
        m_dll_handle = okl_xbar_open(OKL_XBAR_DLL_VERSION);
        if (m_dll_handle == nullptr)
            sleep(1);
    }
    if (m_dll_handle == nullptr) {
        syslog(LOG_ERR, "func=[%s]environment monitor open dll err!!", __func__);
        return 1;
    }
    const int devtype = okl_xbar_get_device_type(m_dll_handle);
    const OKL_EMNT_CHECK_POINT_OBJ_ARRAY *row = nullptr;
    // Leaves out the third row of the table; a device type found in neither of the first two ends
    // the start-up.
    for (int i = 0; i < 2; ++i)
        if (m_check_point_obj[i].matrix_dev_max_port == devtype)
            row = &m_check_point_obj[i];
    if (row == nullptr) {
        syslog(LOG_ERR, "func=[%s]There is no right devtype, return = %d;", __func__, 2);
        return 1;
    }
    OKL_EMONITOR_MAX_VOLTAGE_NUM = row->emonitor_max_voltage_num;
    OKL_EMONITOR_MAX_TEMPERATURE_NUM = row->emonitor_max_tempertature_num;
    OKL_EMONITOR_MAX_FAN_NUM = row->emonitor_max_fan_num;
    OKL_EMONITOR_MAX_PORTPOE_NUM = row->emonitor_max_portpoe_num;

    okl_emnt_isig_start(m_dll_handle);

    g_sys_manufacture_id = 0;
    char oem[32] = {0};
    if (okl_xbar_get_oem_info(m_dll_handle, em_oem_id, oem, sizeof oem) > 0) {
        // Makes sure atoi() stops inside the buffer even when all 32 bytes were filled. Text
        // without a leading number gives 0, the same as the default.
        oem[sizeof oem - 1] = '\0';
        g_sys_manufacture_id = std::atoi(oem);
    }

    // Must come before the init calls below, because okl_emnt_portpoe_init already updates the
    // segment. A failure is logged and start-up goes on.
    const int seg = okl_segment_env_create();
    syslog(LOG_INFO, "func=[%s]create mmap file, return = %d;", __func__, seg);

    okl_emnt_emonitor_cfg_init();

    // Read before the first sys_alarm_voltage_PWMonitor call, which reports supply alarms only for
    // a version above 0.
    monitor_obj.pemonitor_type_version = okl_pemonitor_get_type_version(m_dll_handle);
    monitor_obj.pemonitor_buzzer_opt = okl_xbar_get_power_buzzer(m_dll_handle);
    monitor_obj.pemonitor_poe_opt = okl_xbar_get_power_48V(m_dll_handle);

    // Level 3 matches the sys_fan_level set by okl_emnt_monitor_defaults.
    okl_emnt_fan_set_level(m_dll_handle, 0, 3);

    okl_emnt_portpoe_init(m_dll_handle, &OKL_EMONITOR_MAX_PORTPOE_NUM);
    okl_emnt_voltage_init(m_dll_handle, &OKL_EMONITOR_MAX_VOLTAGE_NUM);
    okl_emnt_temperature_init(m_dll_handle, &OKL_EMONITOR_MAX_TEMPERATURE_NUM);
    okl_emnt_fan_init(m_dll_handle, &OKL_EMONITOR_MAX_FAN_NUM);

    monitor_obj.alarm_fan = as_alarm(okl_emnt_fan_auto_check(m_dll_handle));
    monitor_obj.alarm_temperature = as_alarm(okl_emnt_temperature_get_warn_statue());
    monitor_obj.alarm_voltage = as_alarm(okl_emnt_voltage_get_warn_statue());
    // Points 0 and 1 of board 0 are the two supplies and point 2 is the 48 alarm.
    // sys_check_voltage uses the same numbers, so change both together.
    monitor_obj.alarm_power_ps[0] = as_alarm(okl_emnt_voltage_get_status(0, 0));
    monitor_obj.alarm_power_ps[1] = as_alarm(okl_emnt_voltage_get_status(0, 1));
    monitor_obj.alarm_power_48 = as_alarm(okl_emnt_voltage_get_status(0, 2));

    const int alert = okl_segment_env_alert_update(monitor_obj);
    sys_alarm_voltage_PWMonitor();
    if (alert != 0)
        syslog(LOG_ERR, "func=[%s]INIT MMAP_ALERT_File failed! (code=%d)", __func__, alert);

    okl_emnt_env_alert_status_cfg_update();

    okl_emnt_now(&monitor_obj.time_start_fan);
    monitor_obj.time_start_voltage = monitor_obj.time_start_fan;
    monitor_obj.time_start_temperature = monitor_obj.time_start_fan;
    monitor_obj.time_start_set_fan_level = monitor_obj.time_start_fan;
    monitor_obj.time_start_set_portpoe_level = monitor_obj.time_start_fan;
    // Makes the first temperature check due early: the difference starts at 5 and must exceed 5,
    // so it comes with the next whole second instead of the sixth.
    monitor_obj.time_start_temperature.tv_sec -= 5;
    return 0;
}

void sys_check_temperature()
{
    if (okl_emnt_skip(&monitor_obj.time_start_temperature))
        return;
    const OKL_ENUM_ALARM_TYPE r = as_alarm(okl_emnt_temperature_auto_check(m_dll_handle));
    if (r != monitor_obj.alarm_temperature) {
        // Stored before the two writes, since both take their contents from monitor_obj.
        monitor_obj.alarm_temperature = r;
        rewrite_alert("TEMPERATURE");
        okl_emnt_env_alert_status_cfg_update();
    }
    // Stamped after the check, so the period counts from its end and a slow exchange does not make
    // the next one due at once.
    okl_emnt_now(&monitor_obj.time_start_temperature);
}

void sys_check_fan()
{
    if (okl_emnt_skip(&monitor_obj.time_start_fan))
        return;
    // A change in either direction counts, so a cleared fan alarm is written out just like a new
    // one.
    const OKL_ENUM_ALARM_TYPE r = as_alarm(okl_emnt_fan_auto_check(m_dll_handle));
    if (r != monitor_obj.alarm_fan) {
        monitor_obj.alarm_fan = r;
        rewrite_alert("FAN");
        okl_emnt_env_alert_status_cfg_update();
    }
    okl_emnt_now(&monitor_obj.time_start_fan);
}

void sys_check_voltage()
{
    if (okl_emnt_skip(&monitor_obj.time_start_voltage))
        return;
    // Both start from the last known values, so a failed read keeps them and does not look like a
    // change.
    int buzzer = monitor_obj.pemonitor_buzzer_opt;
    int poe = monitor_obj.pemonitor_poe_opt;
    // A negative type version skips both reads, version 1 makes both, and other versions from 0 up
    // read only the 48V setting.
    if (monitor_obj.pemonitor_type_version >= 0) {
        if (monitor_obj.pemonitor_type_version == 1) {
            const int b = okl_xbar_get_power_buzzer(m_dll_handle);
            if (b >= 0)
                buzzer = b;
        }
        const int p = okl_xbar_get_power_48V(m_dll_handle);
        if (p < 0)
            syslog(LOG_ERR, "func=[%s]Get POWER_48V = %d;", __func__, p);
        else
            poe = p;
    }
    // Runs before the three status reads so that they follow this round's query.
    const OKL_ENUM_ALARM_TYPE volt = as_alarm(okl_emnt_voltage_auto_check(m_dll_handle));
    const OKL_ENUM_ALARM_TYPE p48 = as_alarm(okl_emnt_voltage_get_status(0, 2));
    const OKL_ENUM_ALARM_TYPE ps1 = as_alarm(okl_emnt_voltage_get_status(0, 0));
    const OKL_ENUM_ALARM_TYPE ps2 = as_alarm(okl_emnt_voltage_get_status(0, 1));
    // Six values share one comparison, so several changes in the same round cause a single rewrite
    // of the alert segment and the status file.
    if (volt != monitor_obj.alarm_voltage || p48 != monitor_obj.alarm_power_48 ||
        ps1 != monitor_obj.alarm_power_ps[0] || ps2 != monitor_obj.alarm_power_ps[1] ||
        buzzer != monitor_obj.pemonitor_buzzer_opt || poe != monitor_obj.pemonitor_poe_opt) {
        monitor_obj.alarm_voltage = volt;
        monitor_obj.alarm_power_48 = p48;
        monitor_obj.alarm_power_ps[0] = ps1;
        monitor_obj.alarm_power_ps[1] = ps2;
        monitor_obj.pemonitor_buzzer_opt = buzzer;
        monitor_obj.pemonitor_poe_opt = poe;
        rewrite_alert("VOLTAGE or POE or PSU");
        okl_emnt_env_alert_status_cfg_update();
    }
    // Outside the change test on purpose: a warning that persists is reported again after each
    // voltage check, not only when it appears.
    sys_alarm_voltage_PWMonitor();
    okl_emnt_now(&monitor_obj.time_start_voltage);
}

void sys_check_portpoe()
{
    if (okl_emnt_skip(&monitor_obj.time_start_set_portpoe_level))
        return;
    // Updates its own records and their segment itself, so neither monitor_obj's alarms nor the
    // status file are touched here.
    okl_emnt_portpoe_auto_check(m_dll_handle);
    okl_emnt_now(&monitor_obj.time_start_set_portpoe_level);
}

// Each check has its own stamp and renews it itself, so one that is skipped or slow does not
// change the periods of the others. Several may run in the same pass, in this order.
void okl_emnt_monitor_pass()
{
    sys_check_emonitor_cfg();
    if (okl_emnt_due(monitor_obj.time_start_temperature, kPeriodTemperature))
        sys_check_temperature();
    if (okl_emnt_due(monitor_obj.time_start_voltage, kPeriodVoltage))
        sys_check_voltage();
    if (okl_emnt_due(monitor_obj.time_start_fan, kPeriodFan))
        sys_check_fan();
    if (okl_emnt_due(monitor_obj.time_start_set_fan_level, okl_emnt_temp_retain_time))
        sys_check_fan_set_level();
    if (okl_emnt_due(monitor_obj.time_start_set_portpoe_level, kPeriodPoe))
        sys_check_portpoe();
}

void destory_monitor()
{
    okl_emnt_fan_destroy();
    okl_emnt_temperature_destroy();
    okl_emnt_voltage_destroy();
    okl_emnt_portpoe_destroy();
    okl_segment_env_destroy();
    // Unregistering needs the open handle and therefore precedes the close. Setting the pointer to
    // null lets a second call, or one after a failed open, pass over this block.
    if (m_dll_handle != nullptr) {
        okl_xbar_unregister_inner_signal(m_dll_handle, OKL_XBAR_ISIG_MASK_SENTRY);
        okl_xbar_close(m_dll_handle);
        m_dll_handle = nullptr;
    }
    okl_emnt_emonitor_cfg_close();
}
