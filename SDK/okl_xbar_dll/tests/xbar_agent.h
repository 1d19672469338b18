// Library sessions in separate processes for sandbox tests.
//
// A test binary that includes this header can also run as an agent: it re-executes
// itself through a symlink named after the program it plays (a process named okl_hwsrv
// opens the library as core), reads one command a line on standard input and answers
// one line on descriptor 3. The parent drives it with Agent::ask(). The agent starts
// from a global test environment, after every static object of the process is built.
#ifndef XBAR_AGENT_H
#define XBAR_AGENT_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "okl_dbTable.h"
#include "okl_intra_matrix_dll.h"
#include "okl_root.h"
#include "okl_xbar_dll_for_core.h"

// POSIX leaves this declaration to the program; the Agent constructor copies the environment from
// it.
extern char **environ;

namespace xbartest {

// Just the presence of the variable turns a process into an agent; its value is not looked at.
constexpr char kRoleEnv[] = "XBAR_TEST_AGENT";

// How long a test waits for the chassis to come up through the library: seconds of card
// exchanges at 19200 baud, many times that on a busy machine running tests side by side.
constexpr std::chrono::seconds kBringupWait{180};

// ---- the agent (child side) -------------------------------------------------------------

// Commands a test file adds to the agent: the handler gets the session (null before
// "open") and the rest of the line, and returns the answer line. Register at namespace
// scope in the test file:
//   static xbartest::AgentCommand cmd_x("name", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {...});
using AgentHandler = std::function<std::string(OBJ_OKL_XBAR_HANDLE *, std::istringstream &)>;
// The map is built on first use. Registrations at namespace scope run in no fixed order across
// source files, and a plain global map might not exist yet when the first one arrives.
inline std::map<std::string, AgentHandler> &agent_commands()
{
    static std::map<std::string, AgentHandler> m;
    return m;
}
// A second registration under the same name replaces the first. A built-in command name cannot be
// overridden, because run_agent looks in this map last.
struct AgentCommand {
    AgentCommand(const std::string &name, AgentHandler fn) { agent_commands()[name] = std::move(fn); }
};

namespace agent_detail {

// Answers have a descriptor of their own, so that anything printed to standard output or standard
// error cannot mix with them.
constexpr int kReplyFd = 3;

// A signal handler receives no context pointer, so the pipe ends have to be reachable as statics.
// They stay at -1 until run_agent creates the pipe.
inline int &sig_pipe_w()
{
    static int fd = -1;
    return fd;
}
inline int &sig_pipe_r()
{
    static int fd = -1;
    return fd;
}
// The handler does nothing but write one byte, since write is allowed inside a signal handler. The
// pipe is non-blocking, so a full one cannot hang it, and the lost byte does not matter when
// others are waiting.
inline void on_signal(int)
{
    const char b = 1;
    if (write(sig_pipe_w(), &b, 1) < 0) {
    }
}

// Reading byte by byte takes nothing beyond the newline. At end of input an unfinished line still
// counts as a command, and the next call returns false. Signals can interrupt the read, hence the
// retry.
inline bool read_line(std::string &line)
{
    line.clear();
    for (;;) {
        char c;
        const ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line.empty();
        if (c == '\n')
            return true;
        line.push_back(c);
    }
}

// A write may take just part of the line, so the loop goes on from the offset until the newline is
// out. The parent waits for that newline.
inline void reply(const std::string &s)
{
    const std::string l = s + "\n";
    size_t off = 0;
    while (off < l.size()) {
        const ssize_t n = write(kReplyFd, l.data() + off, l.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        off += static_cast<size_t>(n);
    }
}

// The end time is fixed once, so interruptions do not lengthen the wait. If a signal breaks the
// poll, the next round finds the byte its handler wrote. Past the end, a timeout of 0 still gives
// one last look.
inline bool wait_readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        const int r = poll(&p, 1, left < 0 ? 0 : left);
        if (r > 0)
            return true;
        if (r == 0 || (r < 0 && errno != EINTR))
            return false;
    }
}

// The answer is result, source, thread, parameter and bits, with the bits in hexadecimal and the
// rest decimal. The longest possible text is 54 characters, so the buffer suffices.
inline std::string sig_text(int rc, const OKL_XBAR_OBJ_SIGNAL_FLAG &s)
{
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%d %d %u %u %x", rc, static_cast<int>(s.src), s.thread_id, s.src_parameter,
                  s.sig_bit_map);
    return buf;
}

// Hardware-lock holders mark a shared counter while inside; a second holder at the same
// time counts as a violation.
inline std::atomic<int> *inside_counter(const std::string &file)
{
    const int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return nullptr;
    // A new file grows with zero bytes, so the counter starts at 0 without being written. An
    // existing file of this size keeps its contents, so processes that join later do not reset it.
    if (ftruncate(fd, 64) != 0) {
        close(fd);
        return nullptr;
    }
    // The mapping has to be shared for holders in other processes to see the count. It outlives
    // the descriptor, which is closed straight away.
    void *p = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<std::atomic<int> *>(p);
}

// Returns the number of violations, or -1000 when the lock could not be taken, so a negative
// result means failure and not a count.
inline int lock_loop(OBJ_OKL_XBAR_HANDLE *h, std::atomic<int> *inside, int rounds, int hold_ms)
{
    int violations = 0;
    for (int i = 0; i < rounds; ++i) {
        if (okl_xbar_lock(h, 0) != 0)
            return -1000;
        // fetch_add returns the value before the addition: a lone holder gets 0, and a second one
        // inside at the same time gets 1 and is counted.
        if (inside->fetch_add(1) != 0)
            ++violations;
        // Holding the lock for a while gives a competitor time to come in if the lock does not
        // keep it out.
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        // The count goes down before the unlock. In the other order the next holder could find it
        // still at 1 and report a violation that never happened.
        inside->fetch_sub(1);
        okl_xbar_unlock(h);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return violations;
}

// Each command is answered with exactly one line, which keeps the parent's requests and answers in
// step; a new branch must do the same. The loop ends on "quit" or when the parent closes its end
// of the pipe.
inline int run_agent()
{
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) == 0) {
        sig_pipe_r() = p[0];
        sig_pipe_w() = p[1];
    }
    OBJ_OKL_XBAR_HANDLE *h = nullptr;
    std::string line;
    while (read_line(line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "quit") {
            reply("bye");
            break;
        } else if (cmd == "pid") {
            reply(std::to_string(getpid()));
        } else if (cmd == "open") {
            h = okl_xbar_open(0x0100000A);
            // A core's open leaves it the device lock; an agent playing the core lets it go
            // as the hardware server does once its start-up is over ("open keep" holds it).
            std::string keep;
            in >> keep;
            if (h != nullptr && h->core_flag == 1 && keep != "keep")
                okl_xbar_set_devlock(h, 0, 0);
            if (h == nullptr) {
                reply("null");
            } else {
                // The answer lists device type, slot count, core flag, length of the first switch
                // queue (0 without one) and library version. open_agent relies on the leading
                // "ok".
                char buf[128];
                std::snprintf(buf, sizeof(buf), "ok %u %u %d %u %d", h->devtype, h->slot_number, h->core_flag,
                              h->sw_queue[0] ? h->sw_queue[0]->len : 0, okl_xbar_get_version(h, em_matrix_ver_lib));
                reply(buf);
            }
        } else if (cmd == "close") {
            reply(std::to_string(okl_xbar_close(h)));
            // Clearing the handle keeps the clean-up after the loop from closing the session a
            // second time.
            h = nullptr;
        } else if (cmd == "lock") {
            int t = 0;
            in >> t;
            reply(std::to_string(okl_xbar_lock(h, t)));
        } else if (cmd == "unlock") {
            reply(std::to_string(okl_xbar_unlock(h)));
        } else if (cmd == "devlock") {
            int a = 0, b = 0;
            in >> a >> b;
            reply(std::to_string(okl_xbar_set_devlock(h, a, b)));
        } else if (cmd == "getdevlock") {
            reply(std::to_string(okl_xbar_get_devlock(h)));
        } else if (cmd == "setstat") {
            int s = 0;
            in >> s;
            reply(std::to_string(okl_xbar_set_devstat(h, static_cast<EM_MATRIX_DEVSTAT>(s))));
        } else if (cmd == "getstat") {
            reply(std::to_string(okl_xbar_get_devstat(h)));
        } else if (cmd == "register") {
            u32 mask = 0;
            in >> std::hex >> mask;
            reply(std::to_string(okl_xbar_register_inner_signal(h, mask, on_signal)));
        } else if (cmd == "unregister") {
            u32 mask = 0;
            in >> std::hex >> mask;
            reply(std::to_string(okl_xbar_unregister_inner_signal(h, mask)));
        } else if (cmd == "waitsig") {
            int ms = 0;
            in >> ms;
            char b;
            // One byte is taken per call, so a signal that arrived before the command still
            // counts, and two that arrived need two calls.
            if (wait_readable(sig_pipe_r(), ms) && read(sig_pipe_r(), &b, 1) == 1)
                reply("sig");
            else
                reply("none");
        } else if (cmd == "fetch") {
            OKL_XBAR_OBJ_SIGNAL_FLAG s{};
            const int rc = okl_xbar_get_inner_signal_information(h, &s);
            reply(sig_text(rc, s));
        } else if (cmd == "rawrecv") {
            int ms = 0;
            in >> ms;
            OBJ_OKL_XBAR_MQ_MSG m{};
            int r = -1;
            // The message is answered as raw text, unparsed. Its length comes from the receive
            // call, as the text need not end in a zero byte.
            if (wait_readable(h->mq_handle->mqdes, ms))
                r = okl_xbar_mq_recvfrom(h->mq_handle->mqdes, &m);
            reply(r > 0 ? std::string(m.date, static_cast<size_t>(r)) : "none");
        } else if (cmd == "send") {
            // The bits are read as hexadecimal and the parameter as decimal. The stream keeps its
            // number base, so the switch back to decimal is needed.
            u32 bits = 0, param = 0;
            in >> std::hex >> bits >> std::dec >> param;
            okl_xbar_dlltoServer_innersignal(h, bits, param);
            reply("ok");
        } else if (cmd == "alarm") {
            u32 type = 0, id = 0;
            in >> type >> id;
            reply(std::to_string(okl_xbar_set_inner_signal_alarm_opt(h, type, id)));
        } else if (cmd == "fromapp") {
            int ms = 0;
            in >> ms;
            OKL_XBAR_OBJ_SIGNAL_FLAG s{};
            // If nothing arrives in time both the result and the record stay zero, and the answer
            // reads "0 0 0 0 0".
            int rc = 0;
            if (wait_readable(h->mq_handle->mqdes, ms))
                rc = okl_xbar_get_inner_signal_fromAPP(h, &s);
            reply(sig_text(rc, s));
        } else if (cmd == "toapp") {
            int src = 0;
            u32 thread = 0, param = 0, bits = 0;
            in >> src >> thread >> param >> std::hex >> bits;
            OKL_XBAR_OBJ_SIGNAL_FLAG s{};
            s.src = static_cast<EM_MATRIX_SIGNAL_SRC>(src);
            s.thread_id = thread;
            s.src_parameter = param;
            s.sig_bit_map = bits;
            reply(std::to_string(okl_xbar_set_inner_signal_toAPP(h, &s)));
        } else if (cmd == "dbrow") {
            int pid = 0;
            std::string name, mark;
            in >> pid >> name >> mark;
            reply(std::to_string(okl_db_signal_add_record(pid, name.c_str(), mark.c_str())));
        } else if (cmd == "dbhas") {
            int pid = 0;
            in >> pid;
            reply(std::to_string(okl_db_signal_have_record(pid)));
        } else if (cmd == "dbmark") {
            int pid = 0;
            in >> pid;
            // The buffer is zeroed first; on failure the answer is the error number in place of
            // the mark.
            char mark[40] = {0};
            const int rc = okl_db_signal_get_record_object(pid, mark);
            reply(rc == 0 ? std::string(mark) : std::to_string(rc));
        } else if (cmd == "dbcount") {
            std::string table;
            in >> table;
            reply(std::to_string(okl_bdb_opt_query_record_number(table.c_str(), nullptr)));
        } else if (cmd == "lockloop" || cmd == "lockthreads") {
            std::string file;
            int rounds = 0, hold = 0;
            in >> file >> rounds >> hold;
            std::atomic<int> *inside = inside_counter(file);
            if (inside == nullptr) {
                reply("nofile");
                continue;
            }
            int violations = 0;
            if (cmd == "lockloop") {
                violations = lock_loop(h, inside, rounds, hold);
            } else {
                // Both threads use the same session, so this checks the lock inside one process,
                // while "lockloop" run in several agents checks it between processes. A failed
                // lock in either thread makes the sum negative.
                std::atomic<int> sum{0};
                std::thread a([&] { sum += lock_loop(h, inside, rounds, hold); });
                std::thread b([&] { sum += lock_loop(h, inside, rounds, hold); });
                a.join();
                b.join();
                violations = sum.load();
            }
            reply("violations " + std::to_string(violations));
        } else if (auto it = agent_commands().find(cmd); it != agent_commands().end()) {
            reply(it->second(h, in));
        } else {
            reply("unknown " + cmd);
        }
    }
    // This also covers a parent that went away without "quit". An agent that is killed never gets
    // here, and its session stays unclosed.
    if (h != nullptr)
        okl_xbar_close(h);
    return 0;
}

// Runs instead of the tests when this process was started as an agent.
class Dispatch : public ::testing::Environment {
public:
    // The test framework runs this before the first test. In an agent it does not return: _exit
    // ends the process without running tests or static destructors. As _exit does not flush
    // standard output, that is done first.
    void SetUp() override
    {
        if (getenv(kRoleEnv) != nullptr) {
            const int rc = run_agent();
            fflush(stdout);
            _exit(rc);
        }
    }
};
// The framework takes ownership of the object. The variable is inline, so several source files
// that include this header register one environment between them.
inline ::testing::Environment *const g_dispatch = ::testing::AddGlobalTestEnvironment(new Dispatch);

}  // namespace agent_detail

// ---- the parent side --------------------------------------------------------------------

class Agent {
public:
    // progname: the program the agent plays (its short name). root: OKL_ROOT for the
    // agent ("" keeps the parent's).
    explicit Agent(const std::string &progname, const std::string &root = "")
    {
        const std::string base = root.empty() ? okl_root_path("/tmp") : root + "/tmp";
        const std::string dir = base + "/xbar-agents";
        // This creates the last directory level and no more, so the tmp directory must already
        // exist under the root. A directory left by an earlier agent is fine, which is why the
        // result is not checked.
        mkdir(dir.c_str(), 0755);
        const std::string link = dir + "/" + progname;
        // readlink adds no terminator; the zeroed buffer and the size less one supply it.
        char self[4096] = {0};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (n > 0 && access(link.c_str(), F_OK) != 0)
            symlink(self, link.c_str());

        int to_child[2], from_child[2];
        // Close-on-exec keeps these ends out of other agents started later. If one of them held a
        // copy, the end of input would not be seen when this agent or its parent goes away. On
        // failure pid_ stays -1.
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
            return;
        // The environment is prepared before the fork, because allocating memory in the child of a
        // threaded process may deadlock. The parent's OKL_ROOT, 9 characters with its equals sign,
        // is dropped just when a root was given.
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "OKL_ROOT=", 9) != 0 || root.empty())
                env.push_back(*e);
        if (!root.empty())
            env.push_back("OKL_ROOT=" + root);
        env.push_back(std::string(kRoleEnv) + "=1");
        // These pointers lead into the strings of env, which must not change or move until execve
        // has run.
        std::vector<char *> envp;
        for (auto &s : env)
            envp.push_back(&s[0]);
        envp.push_back(nullptr);
        std::string arg0 = progname;
        char *argv[] = {&arg0[0], nullptr};
        // Log lines (standard error) go to the root's log, as for every program.
        const std::string log = (root.empty() ? okl_root_path("/var/log/messages") : root + "/var/log/messages");

        pid_ = fork();
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            // If the pipe already is descriptor 3, dup2 would do nothing and leave close-on-exec
            // set, and the agent would start without its answer channel. Clearing the flag keeps
            // it open.
            if (from_child[1] == agent_detail::kReplyFd)
                fcntl(from_child[1], F_SETFD, 0);
            else
                dup2(from_child[1], agent_detail::kReplyFd);
            const int logfd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (logfd >= 0) {
                dup2(logfd, 1);
                dup2(logfd, 2);
            }
            execve(link.c_str(), argv, envp.data());
            // This is reached when execve fails. It ends the child without running the parent's
            // exit handlers, and the parent then reads "<eof>".
            _exit(127);
        }
        // The parent must drop its copies of the child's ends; with the writing end still open
        // here it would never see the end of file after the agent dies.
        close(to_child[0]);
        close(from_child[1]);
        in_ = to_child[1];
        out_ = from_child[0];
    }
    ~Agent()
    {
        // The agent gets five seconds to close its session and leave before it is killed; either
        // way it is reaped. After kill() pid_ is -1 and this part is skipped.
        if (pid_ > 0) {
            if (in_ >= 0)
                send("quit");
            if (!wait_exit(std::chrono::seconds(5))) {
                ::kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (in_ >= 0)
            close(in_);
        if (out_ >= 0)
            close(out_);
    }
    Agent(const Agent &) = delete;
    Agent &operator=(const Agent &) = delete;

    pid_t pid() const { return pid_; }

    void send(const std::string &cmd)
    {
        const std::string l = cmd + "\n";
        if (write(in_, l.data(), l.size()) < 0) {
        }
    }
    // One answer line, or "<timeout>".
    std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // One read may bring several lines or part of one. What follows the newline stays in
            // buf_ for the next call.
            const size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "<timeout>";
            pollfd p{out_, POLLIN, 0};
            // A timeout and an interruption both go back to the top, where the end time decides
            // whether to give up.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[256];
            const ssize_t n = read(out_, chunk, sizeof(chunk));
            if (n <= 0)
                return "<eof>";
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }
    // After a "<timeout>" the late answer is still on its way and would be returned to the next
    // request, so the answers are then one behind.
    std::string ask(const std::string &cmd, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        send(cmd);
        return read_line(timeout);
    }
    // Ends the agent with a signal (a crash: nothing is closed).
    void kill(int sig)
    {
        if (pid_ > 0) {
            ::kill(pid_, sig);
            // Reaping here leaves no zombie, and the reset pid_ keeps the destructor from
            // signalling a number that the system may have given to another process.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    bool alive() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

private:
    bool wait_exit(std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            // A negative result means there is no such child left to wait for, which counts as
            // gone as well.
            const pid_t r = waitpid(pid_, nullptr, WNOHANG);
            if (r == pid_ || r < 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buf_;
};

// An agent playing progname whose library session is open; null, with the failure and the
// open's answer recorded, when it did not open.
inline std::unique_ptr<Agent> open_agent(const std::string &progname)
{
    // No root is passed, so the agent shares the root of the calling test. On failure the
    // pointer's destructor shuts the agent down before null is returned.
    auto a = std::make_unique<Agent>(progname);
    const std::string r = a->ask("open");
    if (r.substr(0, 2) != "ok") {
        ADD_FAILURE() << progname << " did not open its session: " << r;
        return nullptr;
    }
    return a;
}

}  // namespace xbartest

#endif
