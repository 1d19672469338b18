// The child table and its state machine: starts, exits, restarts and the stop.
#include "okl_nlv_daemons.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "okl_MatrixManager.h"
#include "okl_hub_text.h"
#include "okl_root.h"

using Clock = std::chrono::steady_clock;

// The position of an entry matters: the reset functions at the end address entries 0, 4 and 5 by
// index, and the polling result has one bit per index. The argument at index 2 is only a default
// for the UART and the two client entries, where process_to_run puts the current setting in its
// place. A descriptor of -1 means not open, and an id of 0 means no process.
OBJ_OKL_NLV_DAEMONS_PROCESS m_okl_nlv_daemons_process_list[OKL_NLV_DAEMONS_NUMBER] = {
    {0, em_okl_nlv_proc_port_uart, "/nandflash/bin/okl_seriald",
     {"/nandflash/bin/okl_seriald", "-s", "115200", "-m", "libokl_cmdset.so", "/dev/ttyPSC2", nullptr},
     "/tmp/okl_seriald_in", "/tmp/okl_seriald_out", -1, -1, 0, em_okl_nlv_proc_stat_will_run, {}, {}, 0, false,
     false},
    {0, em_okl_nlv_proc_port_usb, "/nandflash/bin/okl_seriald",
     {"/nandflash/bin/okl_seriald", "-s", "115200", "-m", "libokl_cmdset.so", "/dev/ttyPSC6", nullptr},
     "/tmp/okl_seriald_usb_in", "/tmp/okl_seriald_usb_out", -1, -1, 0, em_okl_nlv_proc_stat_will_run, {}, {}, 0,
     false, false},
    {0, em_okl_nlv_proc_port_udp, "/nandflash/bin/okl_dgramd", {"/nandflash/bin/okl_dgramd", "-p", "50000", nullptr},
     "/tmp/okl_dgramd_in", "/tmp/okl_dgramd_out", -1, -1, 0, em_okl_nlv_proc_stat_will_run, {}, {}, 0, false, false},
    {0, em_okl_nlv_proc_port_tcp, "/nandflash/bin/okl_streamd", {"/nandflash/bin/okl_streamd", "-p", "5000", nullptr},
     "/tmp/okl_streamd_in", "/tmp/okl_streamd_out", -1, -1, 0, em_okl_nlv_proc_stat_will_run, {}, {}, 0, false,
     false},
    {0, em_okl_nlv_proc_port_client_udp, "/nandflash/bin/okl_dgramd",
     {"/nandflash/bin/okl_dgramd", "-p", "0", nullptr}, "/tmp/okl_dgramd_client_in", "/tmp/okl_dgramd_client_out",
     -1, -1, 0, em_okl_nlv_proc_stat_will_run, {}, {}, 0, false, false},
    {0, em_okl_nlv_proc_port_client_tcp, "/nandflash/bin/okl_streamd",
     {"/nandflash/bin/okl_streamd", "-p", "0", nullptr}, "/tmp/okl_streamd_client_in",
     "/tmp/okl_streamd_client_out", -1, -1, 0, em_okl_nlv_proc_stat_will_run, {}, {}, 0, false, false},
};

namespace {

std::atomic<bool> m_sigchld_flag{false};

// A child that ends this soon after its start, unasked, has failed to start.
constexpr auto kQuickExit = std::chrono::seconds(5);
constexpr int kBackoffMaxSec = 60;
// How long a child may take to open its standard input.
constexpr auto kFifoOpenWait = std::chrono::seconds(3);

// The handler only sets a flag, which is all that is needed in signal context; waiting for the
// child and logging happen in okl_nlv_daemons_reap.
void okl_daemons_sigchld_handle(int) { m_sigchld_flag.store(true); }

void close_fds(OBJ_OKL_NLV_DAEMONS_PROCESS *proc)
{
    if (proc->stdinfd >= 0)
        close(proc->stdinfd);
    if (proc->stdoutfd >= 0)
        close(proc->stdoutfd);
    // Marking both as closed makes a second call harmless; otherwise it could close an unrelated
    // file that has since received the same number.
    proc->stdinfd = -1;
    proc->stdoutfd = -1;
}

// Counts a failed or short-lived run and sets the time before which no new start is made
// (1 s doubling to 60 s); a run that lasted, or a restart okl_hub asked for, resets it.
void note_end(OBJ_OKL_NLV_DAEMONS_PROCESS *proc, bool failed_start)
{
    const auto now = Clock::now();
    // An end within 5 s of the start counts as a failure unless the restart was asked for, so a
    // settings change right after a start brings no delay.
    if (failed_start || (!proc->restart_requested && now - proc->started < kQuickExit))
        ++proc->quick_failures;
    else
        proc->quick_failures = 0;
    int delay = 0;
    // The first failure waits 1 s, the second 2 s, the sixth 32 s; the seventh would give 64 s and
    // is cut to 60 s. Limiting the shift to 6 keeps it in range however long the failures go on.
    if (proc->quick_failures > 0)
        delay = std::min(kBackoffMaxSec, 1 << std::min(proc->quick_failures - 1, 6));
    proc->not_before = now + std::chrono::seconds(delay);
    proc->restart_requested = false;
    proc->held_logged = false;
}

bool make_fifo(const std::string &path)
{
    if (mkfifo(path.c_str(), 0620) == 0)
        return true;
    if (errno == EEXIST) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
            return true;
        // Something other than a FIFO has to go: a regular file here could be opened for writing
        // with no child at the other end, and the start would look successful.
        unlink(path.c_str());
        if (mkfifo(path.c_str(), 0620) == 0)
            return true;
    }
    syslog(LOG_ERR, "func=[%s]mkfifo %s:%s", "process_to_run", path.c_str(), strerror(errno));
    return false;
}

// Everything of the child is prepared before the fork; the child only opens its FIFOs
// and executes.
[[noreturn]] void run_child(const std::string &in, const std::string &out, const std::vector<char *> &argv,
                            const std::string &exec_error)
{
    // The signal mask and ignored signals survive both fork and exec, so the server would
    // otherwise inherit okl_hub's settings.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    // A server never outlives okl_hub: a restarted okl_hub must find its ports and FIFOs
    // free.
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // Each open blocks until okl_hub opens the other end. Input must come before output, the order
    // in which process_to_run opens its ends; the other way round, both sides would wait until the
    // child is killed.
    const int fd_in = open(in.c_str(), O_RDONLY);
    if (fd_in < 0 || dup2(fd_in, 0) < 0)
        _exit(255);
    const int fd_out = open(out.c_str(), O_WRONLY);
    if (fd_out < 0 || dup2(fd_out, 1) < 0)
        _exit(255);
    // Descriptors 0 and 1 are already copies of the FIFO ends, so everything from 3 up can go,
    // including the two originals and whatever was inherited from okl_hub.
    close_range(3, ~0U, 0);
    prctl(PR_SET_NAME, argv[0], 0, 0, 0);
    execv(argv[0], argv.data());
    // Saved at once, since the write below may change errno.
    const int err = errno;
    if (write(2, exec_error.data(), exec_error.size()) < 0) {
    }
    const char *text = strerror(err);
    if (write(2, text, strlen(text)) < 0 || write(2, "\n", 1) < 0) {
    }
    // _exit skips the exit handlers and buffered output copied from okl_hub. The code 255 is
    // handled as "exit other", so a program that cannot be executed is tried again with growing
    // delays.
    _exit(255);
}

// Waits (bounded) until the child has opened its standard input; the write end is
// never opened blocking.
int open_child_stdin(const std::string &in, pid_t pid, int *early_status)
{
    const auto until = Clock::now() + kFifoOpenWait;
    for (;;) {
        const int fd = open(in.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        // ENXIO means that the FIFO has no reader yet, which is the normal case until the child
        // gets that far. Any other error except an interruption ends the wait.
        if (errno != ENXIO && errno != EINTR)
            return -1;
        int st = 0;
        // A child that has already ended is collected here, so the caller must neither kill nor
        // wait for it after -2. After -1 it has not been collected and the caller has to do both.
        if (waitpid(pid, &st, WNOHANG) == pid) {
            *early_status = st;
            return -2;
        }
        if (Clock::now() >= until)
            return -1;
        usleep(10 * 1000);
    }
}

EM_OKL_NLV_PROC_STAT process_to_run(OBJ_OKL_NLV_DAEMONS_PROCESS *proc)
{
    // Staying in the will-run state makes each later poll try again until the delay is over. The
    // notice appears once per delay, as held_logged is only cleared by note_end.
    if (Clock::now() < proc->not_before) {
        if (!proc->held_logged)
            syslog(LOG_NOTICE, "func=[%s]%s failed right after its start %d times; next start in %ld s", __func__,
                   proc->name, proc->quick_failures,
                   static_cast<long>(
                       std::chrono::duration_cast<std::chrono::seconds>(proc->not_before - Clock::now()).count() + 1));
        proc->held_logged = true;
        return em_okl_nlv_proc_stat_will_run;
    }
    std::string arg;
    // The settings are fetched at every start, which is why restarting a child is enough to apply
    // changed ones.
    switch (proc->comm_port_type) {
    case em_okl_nlv_proc_port_uart:
        okl_daemons_get_uart_param(&arg);
        break;
    case em_okl_nlv_proc_port_client_udp:
        okl_daemons_get_udp_param(&arg);
        break;
    case em_okl_nlv_proc_port_client_tcp:
        okl_daemons_get_tcp_param(&arg);
        break;
    default:
        syslog(LOG_DEBUG, "func=[%s]comm_port_type %d don't re-config", __func__, proc->comm_port_type);
        break;
    }
    std::vector<std::string> args;
    for (int i = 0; i < 10 && proc->argv[i] != nullptr; ++i) {
        std::string a = proc->argv[i];
        // For the UDP client, "-p 0" keeps its "-p" and has the "0" replaced; an empty setting
        // leaves the table's value. Other arguments starting with a slash, such as the program and
        // the serial device, are mapped under the root.
        if (i == 2 && !arg.empty())
            a = arg;
        else if (a[0] == '/')
            a = okl_root_path(a);
        args.push_back(a);
    }
    // These pointers refer into the strings of args, so args must be complete before this point
    // and stay unchanged until the fork.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const std::string in = okl_root_path(proc->std_pipin);
    const std::string out = okl_root_path(proc->std_pipout);
    const std::string exec_error = okl_fmt("func=[%s]run %s :", __func__, args[0].c_str());
    if (!make_fifo(in) || !make_fifo(out)) {
        note_end(proc, true);
        return em_okl_nlv_proc_stat_will_run;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        syslog(LOG_ERR, "func=[%s]fork :%s", __func__, strerror(errno));
        note_end(proc, true);
        return em_okl_nlv_proc_stat_will_run;
    }
    if (pid == 0)
        run_child(in, out, argv, exec_error);
    int early = 0;
    const int fd_in = open_child_stdin(in, pid, &early);
    if (fd_in < 0) {
        if (fd_in == -1) {
            syslog(LOG_ERR, "func=[%s]%s did not open %s in time; killed", __func__, args[0].c_str(), in.c_str());
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        } else {
            syslog(LOG_ERR, "func=[%s]%s ended at its start (status 0x%X)", __func__, args[0].c_str(), early);
        }
        note_end(proc, true);
        return em_okl_nlv_proc_stat_will_run;
    }
    proc->stdinfd = fd_in;
    // A non-blocking open for reading succeeds without a writer, and it releases the child from
    // its blocking open of the output FIFO.
    proc->stdoutfd = open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    proc->id = pid;
    proc->exit_value = 0;
    proc->started = Clock::now();
    std::string line = args[0];
    for (size_t i = 1; i < args.size(); ++i)
        line += " " + args[i];
    syslog(LOG_NOTICE, "func=[%s]started %s (pid %d)", __func__, line.c_str(), pid);
    return em_okl_nlv_proc_stat_run;
}

EM_OKL_NLV_PROC_STAT process_to_nothing(OBJ_OKL_NLV_DAEMONS_PROCESS *) { return em_okl_nlv_proc_stat_run; }

// Exit code 0 is a server's request to reset the device. The entry goes back to the run state
// although its process is gone: the request is then made once rather than on every poll, the
// server is not restarted, and with id 0 it does not count as running.
EM_OKL_NLV_PROC_STAT process_to_reset(OBJ_OKL_NLV_DAEMONS_PROCESS *proc)
{
    syslog(LOG_NOTICE, "func=[%s]process need to reset\n", __func__);
    if (matrixObj.pmatrixDllHandle)
        okl_xbar_set_inner_signal_reboot_opt(matrixObj.pmatrixDllHandle, em_irq_reboot_reset);
    proc->exit_value = -1;
    return em_okl_nlv_proc_stat_run;
}

// Exit code 1 requests the factory reset and leaves the entry in the same state as
// process_to_reset does.
EM_OKL_NLV_PROC_STAT process_to_factory(OBJ_OKL_NLV_DAEMONS_PROCESS *proc)
{
    syslog(LOG_NOTICE, "func=[%s]process need to factory\n", __func__);
    if (matrixObj.pmatrixDllHandle)
        okl_xbar_set_inner_signal_reboot_opt(matrixObj.pmatrixDllHandle, em_irq_reboot_factory);
    proc->exit_value = -1;
    return em_okl_nlv_proc_stat_run;
}

// Exit code 2 asks for a restart with the current settings. It still passes through note_end, so a
// server that keeps exiting this way right after its start is slowed down.
EM_OKL_NLV_PROC_STAT process_to_setport(OBJ_OKL_NLV_DAEMONS_PROCESS *proc)
{
    syslog(LOG_NOTICE, "func=[%s]set port", __func__);
    proc->exit_value = -1;
    note_end(proc, false);
    return em_okl_nlv_proc_stat_will_run;
}

EM_OKL_NLV_PROC_STAT process_to_update(OBJ_OKL_NLV_DAEMONS_PROCESS *) { return em_okl_nlv_proc_stat_will_run; }

EM_OKL_NLV_PROC_STAT process_to_exit_other(OBJ_OKL_NLV_DAEMONS_PROCESS *proc)
{
    syslog(LOG_NOTICE, "func=[%s]process exit other\n", __func__);
    note_end(proc, false);
    return em_okl_nlv_proc_stat_will_run;
}

// Polling uses the state's value as the index and does not look at the state stored in the row, so
// the rows must follow the numeric order of the states.
const OBJ_OKL_NLV_DAEMONS_STAT_HANDLE m_okl_nlv_daemons_stat_handle[7] = {
    {em_okl_nlv_proc_stat_will_run, process_to_run},
    {em_okl_nlv_proc_stat_run, process_to_nothing},
    {em_okl_nlv_proc_stat_exit_0, process_to_reset},
    {em_okl_nlv_proc_stat_exit_1, process_to_factory},
    {em_okl_nlv_proc_stat_exit_2, process_to_setport},
    {em_okl_nlv_proc_stat_will_update, process_to_update},
    {em_okl_nlv_proc_stat_exit_other, process_to_exit_other},
};

// Discards what a child wrote to its standard output, so that it never blocks there.
void drain_stdout(OBJ_OKL_NLV_DAEMONS_PROCESS *proc)
{
    if (proc->stdoutfd < 0)
        return;
    char buf[512];
    // The descriptor is non-blocking, so the loop ends as soon as the FIFO is empty or has no
    // writer.
    while (read(proc->stdoutfd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

void okl_nlv_daemons_init(void)
{
    struct sigaction sa {};
    sa.sa_handler = okl_daemons_sigchld_handle;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGPIPE);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGRTMAX - 1);
    // SA_NOCLDSTOP limits the signal to children that end, leaving out those merely stopped;
    // SA_RESTART lets interrupted system calls resume where the system supports it.
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    if (sigaction(SIGCHLD, &sa, nullptr) != 0) {
        syslog(LOG_ERR, "func=[%s]sigaction SIGCHLD:%s", "okl_daemons_register_signal", strerror(errno));
        exit(1);
    }
}

// Reading and clearing in one step loses no signal that arrives in between. Several ends may merge
// into one true, which is enough because reaping looks at the whole table.
bool okl_nlv_daemons_child_ended(void) { return m_sigchld_flag.exchange(false); }

void okl_nlv_daemons_reap(void)
{
    for (int i = 0; i < OKL_NLV_DAEMONS_NUMBER; ++i) {
        OBJ_OKL_NLV_DAEMONS_PROCESS *proc = &m_okl_nlv_daemons_process_list[i];
        if (proc->id <= 0)
            continue;
        int st = 0;
        // Waiting for each known pid, rather than for any child, leaves the exit status of
        // processes outside the table to whoever started them.
        const pid_t r = waitpid(proc->id, &st, WNOHANG);
        if (r != proc->id)
            continue;
        syslog(LOG_NOTICE, "func=[%s]sig from %d\n", "okl_daemons_sigchld_handle", r);
        syslog(LOG_NOTICE, "func=[%s]chld  %d in the daemons_process_list,index %d\n", "okl_daemons_sigchld_handle",
               r, i);
        close_fds(proc);
        // Only a normal exit changes the state. After a kill the entry stays in the run state with
        // id 0, which process_to_nothing keeps as it is.
        if (WIFEXITED(st)) {
            syslog(LOG_NOTICE, "func=[%s]proc exit,pid=%d;stat is %d\n", "okl_daemons_sigchld_handle", r,
                   WEXITSTATUS(st));
            proc->exit_value = WEXITSTATUS(st);
            proc->stat = em_okl_nlv_proc_stat_have_stop;
        } else if (WIFSIGNALED(st)) {
            // Parked: never restarted, and its pid is forgotten so that nothing later
            // reaches a process that reuses it.
            syslog(LOG_NOTICE, "func=[%s]proc have been killed signal num :%d\n", "okl_daemons_sigchld_handle",
                   WTERMSIG(st));
        }
        proc->id = 0;
    }
}

int okl_nlv_daemons_polling_stat(void)
{
    // Reaping first lets this same pass act on a child that has just ended. The restart itself
    // follows on a later poll, since the exit handlers only return the will-run state.
    okl_nlv_daemons_reap();
    int running = 0;
    for (int i = 0; i < OKL_NLV_DAEMONS_NUMBER; ++i) {
        OBJ_OKL_NLV_DAEMONS_PROCESS *proc = &m_okl_nlv_daemons_process_list[i];
        EM_OKL_NLV_PROC_STAT st = proc->stat;
        if (st == em_okl_nlv_proc_stat_have_stop) {
            switch (proc->exit_value) {
            case 0:
                st = em_okl_nlv_proc_stat_exit_0;
                break;
            case 1:
                st = em_okl_nlv_proc_stat_exit_1;
                break;
            case 2:
                st = em_okl_nlv_proc_stat_exit_2;
                break;
            default:
                st = em_okl_nlv_proc_stat_exit_other;
                break;
            }
        }
        // The range check protects the table index, and the handler's return value becomes the
        // next state.
        if (st >= em_okl_nlv_proc_stat_will_run && st <= em_okl_nlv_proc_stat_exit_other)
            proc->stat = m_okl_nlv_daemons_stat_handle[st].stat_handle(proc);
        drain_stdout(proc);
        // The first entry gets the highest bit: with six entries, index 0 is 0x20, index 5 is
        // 0x01, and all running gives 0x3F.
        if (proc->stat == em_okl_nlv_proc_stat_run && proc->id > 0)
            running |= 1 << (OKL_NLV_DAEMONS_NUMBER - 1 - i);
    }
    return running;
}

// Kills the children and waits for each, so that none is left as a zombie. Polling must have ended
// before: the state and exit value set here read as exit code 0, which a further poll would turn
// into a device reset.
void okl_nlv_daemons_destory(void)
{
    for (OBJ_OKL_NLV_DAEMONS_PROCESS &proc : m_okl_nlv_daemons_process_list) {
        if (proc.id > 0) {
            kill(proc.id, SIGKILL);
            waitpid(proc.id, nullptr, 0);
        }
        close_fds(&proc);
        proc.id = 0;
        proc.stat = em_okl_nlv_proc_stat_have_stop;
        proc.exit_value = 0;
    }
}

void okl_xbar_irq_sys_reset_uart(void)
{
    OBJ_OKL_NLV_DAEMONS_PROCESS &proc = m_okl_nlv_daemons_process_list[0];
    syslog(LOG_DEBUG, "func=[%s]reset %s", __func__, proc.argv[5]);
    // The check matters because kill with pid 0 would signal okl_hub's whole process group.
    if (proc.id > 0) {
        proc.restart_requested = true;
        // This only asks the server to end; reaping and polling then start it again. That relies
        // on the server catching SIGINT and exiting with a code of 2 or more: 0 and 1 mean device
        // resets, and a server killed by the signal stays parked.
        kill(proc.id, SIGINT);
    }
}

void okl_xbar_irq_sys_reset_ethport(int udp)
{
    syslog(LOG_DEBUG, "func=[%s]reset_ethport %s", __func__, udp == 1 ? "UDP" : "TCP");
    // Only the client entries are restarted, 4 for UDP and 5 for TCP; the listening servers at 2
    // and 3 keep running. Any value other than 1 selects TCP.
    OBJ_OKL_NLV_DAEMONS_PROCESS &proc = m_okl_nlv_daemons_process_list[udp == 1 ? 4 : 5];
    if (proc.id > 0) {
        proc.restart_requested = true;
        kill(proc.id, SIGINT);
    }
}
