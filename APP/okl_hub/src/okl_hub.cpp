// okl_hub's program frame.
#include "okl_hub.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "okl_MatrixManager.h"
#include "okl_baseshelltool.h"
#include "okl_cfgfile.h"
#include "okl_hub_installer.h"
#include "okl_hub_signals.h"
#include "okl_hub_text.h"
#include "okl_log.h"
#include "okl_nlv_daemons.h"
#include "okl_nlv_dbtable.h"
#include "okl_pid_file.h"
#include "okl_root.h"
#include "okl_xbar_interrupt.h"

namespace {
// Starts the hub, runs its main loop and shuts it down. Start-up makes the command FIFO standard
// input, brings up the manager, database and daemons, launches the companion programs and sends
// the welcome request. The loop then wakes every 20 ms: most passes only process events and
// collect their bits, while every 51st supervises daemons, reboots, installers, slots,
// configuration rebuilds and the FIFO. Stop requests and ended children are only recorded as they
// happen and are acted on here, between steps. The interrupt side is closed before sys_destroy
// takes down the rest.
int m_sys_run_flag = 0;
std::string m_kbtest_infor;
// An unfinished line of the command FIFO waits here for its CR.
std::string m_stdin_tail;

constexpr int kTickUs = 20000;
constexpr u16 kSupervisionTick = 51;
constexpr size_t kStdinChunk = 512;

// Starts a program in the background without a shell; the intermediate child is reaped
// here, so the program is nobody's child afterwards.
void start_detached(const std::vector<std::string> &args)
{
    if (access(args[0].c_str(), X_OK) != 0) {
        syslog(LOG_ERR, "func=[%s]%s:%s", __func__, args[0].c_str(), strerror(errno));
        return;
    }
    std::vector<char *> argv;
    // execv wants writable char pointers, so argv points into this copy, which must stay alive and
    // unchanged until the exec. It is built before the fork, leaving the child nothing to
    // allocate.
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        syslog(LOG_ERR, "func=[%s]fork :%s", __func__, strerror(errno));
        return;
    }
    if (pid == 0) {
        if (fork() != 0)
            _exit(0);
        // A blocked mask and ignored signals survive exec. The main program blocks OKL_XBAR_SIG_1
        // and ignores SIGPIPE, and the new program must not inherit either.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGCHLD, SIG_DFL);
        setsid();
        // Takes the place of the command FIFO on descriptor 0, so the started program cannot read
        // the hub's commands.
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
        }
        close_range(3, ~0U, 0);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit keeps the child from running the parent's exit
        // handlers.
        _exit(255);
    }
    waitpid(pid, nullptr, 0);
}

double time_of_day()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

// Stops on a recorded SIGINT or SIGTERM: the orderly shut-down, exit status 0.
[[noreturn]] void stop_now()
{
    syslog(LOG_DEBUG, "func=[%s]Get System Kill Signal", "signal_handle");
    m_sys_run_flag = 0;
    sleep(1);
    okl_xbar_irq_close();
    sys_destroy();
    exit(0);
}
}  // namespace

void okl_hub_init(void)
{
    okl_log_open("okl_hub", LOG_PID | LOG_NDELAY, LOG_USER);
    const std::string fifo = okl_root_path(OKL_HUB_CMD_FIFO);
    if (mkfifo(fifo.c_str(), 0620) != 0 && errno != EEXIST) {
        syslog(LOG_ERR, "func=[%s]mkfifo %s:%s", __func__, fifo.c_str(), strerror(errno));
        exit(1);
    }
    // Without O_NONBLOCK the open would wait for a writer, and later reads would stall the main
    // loop.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]open %s:%s", __func__, fifo.c_str(), strerror(errno));
        exit(3);
    }
    if (fd != 0) {
        dup2(fd, 0);
        close(fd);
    }
    // dup2 does not carry the close-on-exec flag over to descriptor 0, so it is set again.
    fcntl(0, F_SETFD, FD_CLOEXEC);
}

void sys_update_version(void) { okl_shell_set_version("okl_hub", 1, 0, 15); }

int sys_init(void)
{
    syslog(LOG_DEBUG, "func=[%s]MATRIX_APP Nelvor Start(Date: %s; Time: %s;) \n", __func__, __DATE__, __TIME__);
    sys_update_version();
    const int rc = okl_manager_init();
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]matrix manager not started (%d)", __func__, rc);
        return -1;
    }
    // okl_hub ends the uploads of installers, once every client knows how they ended.
    okl_xbar_upload_watch(matrixObj.pmatrixDllHandle, 1);
    // A write to a pipe or socket whose reader has gone then fails with EPIPE instead of ending
    // the program.
    signal(SIGPIPE, SIG_IGN);
    signal(34, SIG_IGN);
    // A database that does not open is only logged; start-up goes on.
    if (okl_nlv_dbtable_initial() != 0)
        syslog(LOG_DEBUG, "func=[%s]Don't open okl_hub.db!!! \n", __func__);
    okl_nelvordb_mode_transaction(1);
    // This busy hold lasts until sys_initbroadcast releases it.
    okl_manager_hold_busy(em_hub_busy_start, 1);
    okl_nlv_daemons_init();
    return 0;
}

// Rounds up to whole ticks: 2000 takes 100 of them, 30 takes two. It may not return, as a stop
// request ends the program from here.
void sys_delay(u16 ms)
{
    // Paced in ticks, so that a stop request or an ended child is seen meanwhile.
    for (u16 done = 0; done < ms; done += 20) {
        usleep(kTickUs);
        if (okl_hub_stop_requested())
            stop_now();
        if (okl_nlv_daemons_child_ended())
            okl_nlv_daemons_reap();
    }
}

void sys_initbroadcast(void)
{
    okl_manager_hold_busy(em_hub_busy_start, 0);
    okl_hub_send(0, 0, "#EXT-WELCOME?\r");
    syslog(LOG_DEBUG, "func=[%s]Q7100 Welcome Broadcast", __func__);
}

void sys_destroy(void)
{
    okl_manager_destroy_cfgfile();
    okl_nlv_daemons_destory();
    okl_nlv_dbtable_destroy();
    // Needs the matrix handle, so it comes before okl_manager_destroy.
    okl_xbar_upload_watch(matrixObj.pmatrixDllHandle, 0);
    okl_manager_destroy();
    syslog(LOG_DEBUG, "func=[%s]MATRIX_APP Nelvor Over, Bye-Bye~~~~ \n", __func__);
}

namespace {
// A reboot request that waits for the upload in progress (0 none).
int m_reboot_waiting = 0;

int reboot_flag_file()
{
    const int fd = open(okl_root_path(OKL_HUB_REBOOT_FLAG).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // At most 8 bytes go into 9 zeroed ones, so atoi finds a terminated string.
    char buf[9] = {0};
    const ssize_t n = read(fd, buf, 8);
    close(fd);
    if (n <= 0)
        return 0;
    const int v = atoi(buf);
    return v == em_irq_reboot_reset || v == em_irq_reboot_factory ? v : 0;
}

// An upload, its installer or its import runs: a restart now would cut it short.
bool upload_in_progress()
{
    OBJ_OKL_XBAR_HANDLE *h = matrixObj.pmatrixDllHandle;
    return okl_hub_installer_running() || (h != nullptr && okl_xbar_upload_get(h, nullptr) > 0);
}
}  // namespace

int okl_xbar_irq_check_reset(void)
{
    OBJ_OKL_XBAR_HANDLE *h = matrixObj.pmatrixDllHandle;
    // Its reboot signal came through the hardware server, which has prepared for it.
    const int heard = okl_xbar_irq_take_reboot_request();
    // Kept back by the hardware server while an upload was in progress.
    const int held = h != nullptr ? okl_xbar_upload_take_reboot(h) : 0;
    // Zero means no request, and if several sources have one, the largest value wins. The flag
    // file is read only when all three are zero.
    int opt = std::max({heard, held, m_reboot_waiting});
    if (opt == 0)
        opt = reboot_flag_file();
    if (opt != em_irq_reboot_reset && opt != em_irq_reboot_factory)
        return 0;
    if (upload_in_progress()) {
        // It waits, the device busy meanwhile; the upload's end is not lost.
        if (m_reboot_waiting == 0)
            syslog(LOG_NOTICE, "func=[%s]reboot request %d waits for the upload in progress", __func__, opt);
        // Kept here so that later supervision ticks find the request again. Returning 0 keeps the
        // main loop going, which the installer watch needs to see the upload end.
        m_reboot_waiting = opt;
        okl_manager_hold_busy(em_hub_busy_reset_wait, 1);
        return 0;
    }
    // The hardware server and the other programs prepare on the signal: unless it came
    // through them just now, it is sent.
    if (m_reboot_waiting != 0 || heard != opt)
        okl_xbar_set_inner_signal_reboot_opt(h, static_cast<EM_MATRIX_IRQ_REBOOT_OPT>(opt));
    m_reboot_waiting = 0;
    return opt;
}

// Returns 1 as long as the flag file exists, and the main loop then skips rebuilds, the iap echo
// and the command FIFO. A record is echoed only when it differs from the last one seen.
int okl_xbar_check_kb_testing(void)
{
    if (access(okl_root_path(OKL_HUB_KBTEST_FLAG).c_str(), F_OK) != 0)
        return 0;
    const int fd = open(okl_root_path(OKL_HUB_KBTEST_RECORD).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    char buf[33] = {0};
    const ssize_t n = read(fd, buf, 32);
    close(fd);
    const std::string text(buf, n > 0 ? strnlen(buf, static_cast<size_t>(n)) : 0);
    if (text == m_kbtest_infor)
        return 1;
    m_kbtest_infor = text;
    // The key starts after the first eight characters: "12345678K05" gives "K05", and a record of
    // eight or fewer gives an empty key.
    const std::string key = text.size() > 8 ? text.substr(8) : std::string();
    if (okl_hub_line_value_ok(key, __func__, "key record"))
        okl_hub_send_own(okl_fmt("#ext-echo-cmd ext-keybutton,%s\r", key.c_str()));
    return 1;
}

void okl_xbar_loop_stdin(void)
{
    char buf[kStdinChunk];
    const ssize_t n = read(0, buf, sizeof buf);
    // Covers both a FIFO without a writer, where read gives 0, and one with nothing to read yet,
    // where it fails.
    if (n <= 0)
        return;
    // A separate copy, because m_stdin_tail is handed over below to receive the new unfinished
    // end.
    const std::string text = m_stdin_tail + std::string(buf, static_cast<size_t>(n));
    okl_nlv_daemons_send_msg2son(okl_xbar_irq_get_ownpid(), text.c_str(), static_cast<int>(text.size()), nullptr,
                                 &m_stdin_tail);
}

int okl_hub_main(void)
{
    okl_hub_init();
    // Inner-signal wake-ups belong to the event thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, OKL_XBAR_SIG_1);
    // Threads inherit the mask of their creator, so this must come before any thread is started.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    okl_hub_install_stop_handlers();

    syslog(LOG_DEBUG, "func=[%s]open pid file ", __func__);
    int pidfd = okl_pidf_open(nullptr);
    if (pidfd < 0)
        return -1;
    m_sys_run_flag = 1;
    if (sys_init() != 0) {
        okl_pidf_close(pidfd);
        return -1;
    }
    okl_manager_reback_setting();
    okl_nlv_daemons_polling_stat();
    okl_pidf_close(pidfd);
    const double t = time_of_day();
    syslog(LOG_DEBUG, "func=[%s]Open PID file Time = %ld.%ld;\n", __func__, static_cast<long>(t),
           static_cast<long>((t - static_cast<long>(t)) * 1e6));
    start_detached({okl_root_path("/nandflash/bin/okl_sentry")});
    start_detached({okl_root_path("/nandflash/script/webserver_deamon.sh")});
    sys_delay(2000);
    sys_initbroadcast();
    start_detached({okl_root_path("/nandflash/bin/okl_relayd"), "-T", "6000", "-U", "50000"});

    u16 tick = 0;
    u32 accumulated = 0;
    int rebuild = -1;
    u32 cursor = 1;
    while (m_sys_run_flag) {
        usleep(kTickUs);
        ++tick;
        if (okl_hub_stop_requested())
            stop_now();
        if (okl_nlv_daemons_child_ended())
            okl_nlv_daemons_reap();
        // 51 passes of 20 ms make a supervision tick about every 1.02 s. The bits gathered in
        // between stay in accumulated until a rebuild takes them.
        if (tick < kSupervisionTick) {
            accumulated |= okl_xbar_irq_loop_process();
            continue;
        }
        tick = 0;
        okl_nlv_daemons_polling_stat();
        const int reboot = okl_xbar_irq_check_reset();
        if (reboot == em_irq_reboot_reset || reboot == em_irq_reboot_factory) {
            syslog(LOG_DEBUG, "func=[%s]Set Parameters to factory", __func__);
            okl_manager_factory(reboot);
            syslog(LOG_DEBUG, "func=[%s]Nelvor APP other destory", __func__);
            okl_xbar_irq_close();
            sys_destroy();
            return 0;
        }
        {
            OBJ_OKL_XBAR_UPLOAD hold{};
            const bool known = matrixObj.pmatrixDllHandle != nullptr &&
                               okl_xbar_upload_get(matrixObj.pmatrixDllHandle, &hold) >= 0;
            // Runs once per supervision tick and also sends the probes for an installer that has
            // gone. While one is watched, a reboot found above keeps waiting, and it goes through
            // on a later tick.
            okl_hub_installer_check(known ? &hold : nullptr);
        }
        if (okl_xbar_loop_iap_state(cursor) == 1) {
            okl_manager_refresh_configuration_file();
            // The next supervision then comes after two passes, about 40 ms, instead of a full
            // second.
            tick = 49;
            rebuild = -1;
        }
        // Steps through the slots one per tick: with 4 slots 1, 2, 3, 4, then 1 again. Without
        // slots it stays at 1 and avoids a division by zero.
        cursor = matrixObj.slot_total_number ? cursor % matrixObj.slot_total_number + 1 : 1;
        // Rebuild bits already gathered are kept and acted on once the key test is over.
        if (okl_xbar_check_kb_testing() == 1)
            continue;
        // Delays the rebuild until events settle. Bits seen now set rebuild to 1 and, just below,
        // to 2; the next supervision tick refreshes the file only if no new bits came, otherwise
        // the wait starts over. A burst of changes thus causes one rebuild.
        if (accumulated & OKL_HUB_REBUILD_BITS) {
            rebuild = 1;
            accumulated = 0;
        }
        if (rebuild == 1) {
            rebuild = 2;
        } else if (rebuild == 2) {
            okl_manager_refresh_configuration_file();
            tick = 49;
            rebuild = -1;
        } else {
            rebuild = -1;
        }
        okl_xbar_loop_iap_echo();
        okl_xbar_loop_stdin();
    }
    okl_xbar_irq_close();
    sys_destroy();
    return 0;
}
