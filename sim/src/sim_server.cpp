/*
 * Serves a chassis to other programs through sockets and pseudo-terminals, all from one thread.
 * start() creates the files and records each in created_, which the destructor uses to remove
 * them. run() then polls every descriptor, passes input to the chassis, ticks it and writes out
 * what it produced. Nothing in the loop waits for a slow client: unsent bytes stay in buffers and
 * are retried when poll reports room. Connections are closed by resetting their descriptor and are
 * taken off their lists later in the same pass.
 */
#include "sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <exception>
#include <cerrno>
#include <cstring>

#include "ctl_commands.h"
#include "ctl_protocol.h"
#include "okl_root.h"
#include "sim_log.h"
#include "text_util.h"

namespace oklsim {

namespace {

constexpr uint64_t kTickUs = 10000;
// 8 MiB, counted over the whole request.
constexpr size_t kMaxCtlRequest = 8u << 20;
// 64 KiB of unread output per terminal.
constexpr size_t kMaxPtyBacklog = 1u << 16;
constexpr size_t kMaxConns = 256;
// Limits how long one busy register client can hold up the others in a single pass.
constexpr int kRequestsPerTurn = 64;

uint64_t raw_now_us()
{
    timespec ts;
    // The monotonic clock does not jump when the system time is set, so ticks and due times stay
    // in order.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Taken during static initialisation; subtracting it makes simulator time start near 0.
const uint64_t g_t0 = raw_now_us();

bool mkdirs(const std::string &path)
{
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting at pos + 1 steps over the leading slash. For "/a/b" the passes create "/a" and
        // then "/a/b"; the last one has pos at npos, which makes substr() take the whole path.
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Replaces a symlink at path; refuses to touch anything else.
bool make_symlink(const std::string &target, const std::string &path, std::string &err)
{
    struct stat st;
    // lstat() looks at the link itself, so a link left behind whose terminal no longer exists is
    // still found and replaced.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            err = path + " exists and is not a link; not replaced";
            return false;
        }
        unlink(path.c_str());
    }
    if (symlink(target.c_str(), path.c_str()) != 0) {
        err = "cannot create " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

uint64_t sim_now_us() { return raw_now_us() - g_t0; }

SimServer::SimServer(Chassis &chassis) : chassis_(chassis)
{
    // Both callbacks hold this, so they must not outlive the server; the destructor takes them
    // back. The first lets the chassis fetch waiting card UART bytes by itself, outside the loop's
    // own turn.
    chassis_.set_uart_drain([this] { drain_card_uart(); });
    chassis_.set_baud_source([this] { return pty_baud(card_uart_); });
}

SimServer::~SimServer()
{
    chassis_.set_uart_drain(nullptr);
    chassis_.set_baud_source(nullptr);
    // Newest first. This also cleans up after a start() that failed halfway, since each path is
    // recorded as soon as it exists.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it)
        unlink(it->c_str());
}

bool SimServer::listen_socket(const std::string &path, int type, Fd &fd, std::string &err)
{
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The >= keeps room for the terminating zero, which the memcpy below copies too: with a
    // 108-byte sun_path the longest path is 107 characters.
    if (path.size() >= sizeof(sa.sun_path)) {
        err = "socket path " + path + " is too long for AF_UNIX";
        return false;
    }
    memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            err = path + " exists and is not a socket; not replaced";
            return false;
        }
        // A live simulator on the same root answers; a stale socket file does not.
        Fd probe(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
        if (probe.valid() && connect(probe.get(), reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0) {
            err = "another simulator serves " + path;
            return false;
        }
        // bind() fails on a path that already exists, so the stale file has to go first.
        unlink(path.c_str());
    }
    fd.reset(socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid() || bind(fd.get(), reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 ||
        listen(fd.get(), 64) != 0) {
        err = "cannot listen on " + path + ": " + strerror(errno);
        return false;
    }
    created_.push_back(path);
    return true;
}

// The system picks a different slave path each time; the link gives the terminal a fixed name
// under the root. The path is recorded only after the link was made, so a file that was refused is
// not deleted later.
bool SimServer::make_link(const std::string &name, PtyPort &p, std::string &err)
{
    if (!open_pty(p, err))
        return false;
    std::string path = okl_root_path("/dev/" + name);
    if (!make_symlink(p.slave_path, path, err))
        return false;
    created_.push_back(path);
    return true;
}

bool SimServer::start(std::string &err)
{
    // With an empty root the paths below would be those of the host itself.
    if (okl_root()[0] == '\0') {
        err = "no root: the simulator never serves the host's own /dev";
        return false;
    }
    std::string dev = okl_root_path("/dev"), run = okl_root_path("/var/run");
    if (!mkdirs(dev) || !mkdirs(run)) {
        err = "cannot create " + dev + " and " + run + ": " + strerror(errno);
        return false;
    }
    // The control socket first: it also tells whether another simulator serves this root.
    if (!listen_socket(ctl_socket_path(), SOCK_STREAM, ctl_listen_, err))
        return false;

    std::string spp = okl_root_path("/dev/sppchar");
    struct stat st;
    // An existing regular file is kept as it is and not recorded, so it is still there after the
    // simulator ends. Only one created here is removed.
    if (lstat(spp.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            err = spp + " exists and is not a regular file; not replaced";
            return false;
        }
    } else {
        Fd f(open(spp.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666));
        if (!f.valid()) {
            err = "cannot create " + spp + ": " + strerror(errno);
            return false;
        }
        created_.push_back(spp);
    }

    // Stops at the first failure, with err set by the call that failed. Both ends of the two
    // linked pairs get a name: the plain one for side a, the client one for side b.
    if (!make_link("ttyPSC4", card_uart_, err) || !make_link("ttyPSC3", keyboard_, err) ||
        !make_link("ttyPSC2", psc2_.a, err) || !make_link("client-ttyPSC2", psc2_.b, err) ||
        !make_link("ttyPSC6", psc6_.a, err) || !make_link("client-ttyPSC6", psc6_.b, err))
        return false;

    if (!listen_socket(register_socket_path(), SOCK_SEQPACKET, reg_listen_, err))
        return false;
    logf("serving %d-port chassis under %s%s", chassis_.ports(), okl_root(), chassis_.paced() ? " (paced)" : "");
    return true;
}

// Reads until the non-blocking master has nothing left and appends to into, so bytes already
// waiting there keep their place in front.
void SimServer::read_pty(PtyPort &p, std::string &into)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(p.master.get(), buf, sizeof(buf));
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;  // EAGAIN; EIO cannot happen while we hold the slave open
    }
}

// Called both by the loop and by the chassis through its drain callback. When nothing is waiting
// the chassis is not called.
void SimServer::drain_card_uart()
{
    std::string in;
    read_pty(card_uart_, in);
    if (!in.empty())
        chassis_.card_uart_in(reinterpret_cast<const uint8_t *>(in.data()), in.size(), sim_now_us());
}

void SimServer::write_pty(PtyPort &p, Out &o, const char *what)
{
    while (!o.buf.empty()) {
        ssize_t n = write(p.master.get(), o.buf.data(), o.buf.size());
        if (n > 0) {
            // A short write leaves the rest at the front of the buffer for the next attempt.
            o.buf.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // Over the limit the whole backlog goes, not just the excess. Exactly 65536 bytes are still
    // kept.
    if (o.buf.size() > kMaxPtyBacklog) {
        logf("%s: nobody reads; %zu bytes dropped", what, o.buf.size());
        o.buf.clear();
    }
}

// New output is appended behind what is still unsent and then written, so the order holds even
// after a terminal was full.
void SimServer::pump_output(uint64_t now)
{
    Bytes b = chassis_.card_uart_out(now);
    if (!b.empty())
        to_card_uart_.buf.append(b.begin(), b.end());
    b = chassis_.keyboard_out(now);
    if (!b.empty())
        to_keyboard_.buf.append(b.begin(), b.end());
    write_pty(card_uart_, to_card_uart_, "ttyPSC4");
    write_pty(keyboard_, to_keyboard_, "ttyPSC3");
}

// True means that the connection is still usable, whether all replies went out or the client's
// queue is full. A reply leaves the queue only once it is sent, so replies keep the order of their
// requests.
bool SimServer::flush_replies(RegConn &c)
{
    while (!c.replies.empty()) {
        ssize_t n = send(c.fd.get(), c.replies.front().data(), 2, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == 2) {
            c.replies.pop_front();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && would_block();  // false: the peer is gone
    }
    return true;
}

void SimServer::serve_registers(RegConn &c)
{
    // Reading stops while a reply is unsent, so a client that does not read cannot make the queue
    // grow. Requests left over after 64 rounds keep the socket readable, and the next poll returns
    // for them.
    for (int i = 0; i < kRequestsPerTurn && c.replies.empty(); ++i) {
        uint8_t req[64];
        // MSG_TRUNC returns the real length of the packet even when it is larger than req, so an
        // oversized request is also caught by the length check below.
        ssize_t n = recv(c.fd.get(), req, sizeof(req), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && would_block())
            return;
        if (n <= 0) {
            c.fd.reset();
            return;
        }
        std::array<uint8_t, 2> reply;
        if (n != 4) {
            logf("register request of %zd bytes (4 expected) refused", n);
            reply = {kRegMalformed, 0};
        } else {
            // The second and third bytes form a 16-bit number, high byte first: 0x12 0x34 becomes
            // 0x1234.
            auto r = chassis_.reg_access(req[0], static_cast<uint16_t>((req[1] << 8) | req[2]), req[3], sim_now_us());
            reply = {r.status, r.value};
        }
        // Sent through the queue even when the client is ready; the flush normally empties it at
        // once, which lets the loop go on.
        c.replies.push_back(reply);
        if (!flush_replies(c)) {
            c.fd.reset();
            return;
        }
    }
}

// A connection carries one request and one reply. The client marks the end of its request by
// closing its sending side, which recv() reports as 0.
void SimServer::serve_ctl(CtlConn &c)
{
    char buf[65536];
    for (;;) {
        ssize_t n = recv(c.fd.get(), buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        // The part received so far stays in c.in until the next call.
        if (n < 0 && would_block())
            return;
        if (n < 0) {
            c.fd.reset();
            return;
        }
        if (n > 0) {
            c.in.append(buf, static_cast<size_t>(n));
            if (c.in.size() <= kMaxCtlRequest)
                continue;
        }
        break;  // end of the request (or too long)
    }
    Json::Value reply(Json::objectValue);
    Json::Value req;
    std::string err;
    std::vector<std::string> args;
    bool ok = false;
    if (c.in.size() > kMaxCtlRequest) {
        err = "request too long";
    } else if (!parse_json(c.in, req, err)) {
        err = "malformed request (a JSON array of words expected): " + err;
    } else if (!req.isArray() || req.empty()) {
        err = "malformed request (a JSON array of words expected)";
    } else {
        ok = true;
        // One word that is not a string refuses the whole request; words before it stay in args,
        // where only the log message uses them.
        for (const auto &w : req) {
            if (!w.isString()) {
                ok = false;
                err = "malformed request (every word must be a text)";
                break;
            }
            args.push_back(w.asString());
        }
    }
    Json::Value result;
    if (ok) {
        // Card models report through status(), heard() and the like; a throw there is
        // their fault and answered as an error, not a crash.
        try {
            ok = run_command(chassis_, args, sim_now_us(), result, err);
        } catch (const std::exception &e) {
            ok = false;
            err = std::string("internal error: ") + e.what();
        }
    }
    reply["ok"] = ok;
    if (ok)
        reply["result"] = result;
    else
        reply["error"] = err;
    if (!ok)
        logf("okl_simctl %s: %s", args.empty() ? "?" : args[0].c_str(), err.c_str());
    c.out = json_compact(reply) + "\n";
    // From now on the loop polls this connection for room to write and no longer reads from it.
    c.replying = true;
    flush_ctl(c);
}

void SimServer::flush_ctl(CtlConn &c)
{
    // c.sent remembers how far the reply got, so a later call resumes there. Closing at the end
    // tells the client that the reply is complete.
    while (c.sent < c.out.size()) {
        ssize_t n = send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            c.sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && would_block())
            return;
        break;
    }
    c.fd.reset();  // all sent, or the peer is gone
}

void SimServer::accept_registers()
{
    for (;;) {
        int fd = accept4(reg_listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Accepted and then closed, because a connection left in the queue would keep the
        // listening socket readable and poll would return at once each time.
        if (reg_conns_.size() >= kMaxConns) {
            logf("too many register connections; one refused");
            close(fd);
            continue;
        }
        reg_conns_.push_back(RegConn{Fd(fd), {}});
    }
}

void SimServer::accept_ctl()
{
    for (;;) {
        int fd = accept4(ctl_listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (ctl_conns_.size() >= kMaxConns) {
            logf("too many control connections; one refused");
            close(fd);
            continue;
        }
        ctl_conns_.push_back(CtlConn{Fd(fd), {}, {}, 0, false});
    }
}

void SimServer::run(int stop_fd)
{
    uint64_t next_tick = sim_now_us() + kTickUs;
    std::string in;
    for (;;) {
        // Rebuilt on each pass because connections come and go. Entries 0 to 4 are the stop pipe,
        // the two listening sockets, the card UART and the key board; 5 to 8 are the linked pairs.
        std::vector<pollfd> fds;
        fds.push_back({stop_fd, POLLIN, 0});
        fds.push_back({reg_listen_.get(), POLLIN, 0});
        fds.push_back({ctl_listen_.get(), POLLIN, 0});
        // Room to write is asked for only when bytes wait; otherwise an idle terminal would wake
        // the loop constantly.
        fds.push_back({card_uart_.master.get(), static_cast<short>(POLLIN | (to_card_uart_.buf.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({keyboard_.master.get(), static_cast<short>(POLLIN | (to_keyboard_.buf.empty() ? 0 : POLLOUT)), 0});
        for (Link *l : {&psc2_, &psc6_}) {
            fds.push_back({l->a.master.get(), static_cast<short>(POLLIN | (l->to_a.buf.empty() ? 0 : POLLOUT)), 0});
            fds.push_back({l->b.master.get(), static_cast<short>(POLLIN | (l->to_b.buf.empty() ? 0 : POLLOUT)), 0});
        }
        const size_t fixed = fds.size();
        // A client owed a reply is polled for writing only, so its further requests wait in the
        // socket.
        for (auto &c : reg_conns_)
            fds.push_back({c.fd.get(), static_cast<short>(c.replies.empty() ? POLLIN : POLLOUT), 0});
        for (auto &c : ctl_conns_)
            fds.push_back({c.fd.get(), static_cast<short>(c.replying ? POLLOUT : POLLIN), 0});

        uint64_t now = sim_now_us();
        // Sleeps until the tick or the next due output, whichever is earlier. At 4000 with a tick
        // at 10000 and output due at 6500 the wait is 2500 microseconds.
        uint64_t wake = std::min(next_tick, chassis_.next_due_us());
        uint64_t wait = wake > now ? wake - now : 0;
        timespec ts{static_cast<time_t>(wait / 1000000), static_cast<long>((wait % 1000000) * 1000)};
        int r = ppoll(fds.data(), fds.size(), &ts, nullptr);
        // After an interrupted poll the pass skips the descriptors but still ticks; a stop byte is
        // seen by the next poll.
        if (r < 0 && errno != EINTR) {
            logf("poll failed: %s", strerror(errno));
            return;
        }
        if (r > 0) {
            if (fds[0].revents)
                return;
            // Bytes from the controller on the card UART and the key board.
            if (fds[3].revents & POLLIN)
                drain_card_uart();
            if (fds[4].revents & POLLIN) {
                in.clear();
                read_pty(keyboard_, in);
                if (!in.empty())
                    chassis_.keyboard_in(reinterpret_cast<const uint8_t *>(in.data()), in.size(), sim_now_us());
            }
            size_t i = 5;
            // What is read from one side goes into the buffer for the other and is written in the
            // same pass, without waiting for poll to report room.
            for (Link *l : {&psc2_, &psc6_}) {
                if (fds[i].revents & POLLIN)
                    read_pty(l->a, l->to_b.buf);
                if (fds[i + 1].revents & POLLIN)
                    read_pty(l->b, l->to_a.buf);
                write_pty(l->a, l->to_a, "control port");
                write_pty(l->b, l->to_b, "control port client");
                i += 2;
            }
            // k relies on both lists having the order and length they had when fds was filled, so
            // closed connections are erased only after these loops.
            size_t k = fixed;
            for (auto &c : reg_conns_) {
                short ev = fds[k++].revents;
                if (!c.replies.empty() && (ev & (POLLOUT | POLLERR | POLLHUP))) {
                    if (!flush_replies(c))
                        c.fd.reset();
                } else if (ev & (POLLIN | POLLERR | POLLHUP)) {
                    serve_registers(c);
                }
            }
            for (auto &c : ctl_conns_) {
                short ev = fds[k++].revents;
                if (c.replying && (ev & (POLLOUT | POLLERR | POLLHUP)))
                    flush_ctl(c);
                else if (!c.replying && (ev & (POLLIN | POLLERR | POLLHUP)))
                    serve_ctl(c);
            }
            reg_conns_.remove_if([](const RegConn &c) { return !c.fd.valid(); });
            ctl_conns_.remove_if([](const CtlConn &c) { return !c.fd.valid(); });
            // Accepted last: the poll list above has entries only for the connections that
            // existed when it was built.
            if (fds[1].revents & POLLIN)
                accept_registers();
            if (fds[2].revents & POLLIN)
                accept_ctl();
        }
        now = sim_now_us();
        if (now >= next_tick) {
            chassis_.tick(now);
            next_tick += kTickUs;
            // Missed ticks are dropped, not made up. With a tick due at 10000 and now at 35000,
            // one tick runs and the next is set to 45000.
            if (next_tick <= now)
                next_tick = now + kTickUs;
        }
        // Runs on each pass, also after a timeout, because output can fall due without any input.
        pump_output(now);
    }
}

}  // namespace oklsim
