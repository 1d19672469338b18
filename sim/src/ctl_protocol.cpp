/*
 * Carries one command from the client to the simulator over a Unix stream socket and brings its
 * answer back. ctl_call connects, sends the words as a JSON array, half-closes the socket to mark
 * the end of the request, then collects bytes until the simulator closes its side. Only then is
 * the reply parsed and split into a result, a refusal or a transport error.
 */
#include "ctl_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "fd.h"
#include "okl_root.h"
#include "text_util.h"

namespace oklsim {

std::string ctl_socket_path() { return okl_root_path("/var/run/okl_sim.ctl"); }
std::string register_socket_path() { return okl_root_path("/dev/sppchar.sock"); }

bool ctl_call(const std::vector<std::string> &args, Json::Value &result, std::string &err, bool *refused,
              int timeout_ms)
{
    if (refused)
        *refused = false;
    std::string path = ctl_socket_path();
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // A path of exactly this size is refused too, because the copy below includes the terminating
    // zero.
    if (path.size() >= sizeof(sa.sun_path)) {
        err = "socket path " + path + " is too long";
        return false;
    }
    memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || connect(fd.get(), reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        err = "no simulator answers at " + path + " (" + strerror(errno) + ")";
        return false;
    }
    Json::Value req(Json::arrayValue);
    for (const auto &a : args)
        req.append(a);
    std::string text = json_compact(req);
    size_t off = 0;
    while (off < text.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE. send may
        // take only part of the text, hence the offset.
        ssize_t n = send(fd.get(), text.data() + off, text.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = std::string("sending to the simulator failed: ") + strerror(errno);
            return false;
        }
        off += static_cast<size_t>(n);
    }
    shutdown(fd.get(), SHUT_WR);

    std::string reply;
    // Fixed once before the loop, so a reply arriving in pieces cannot stretch the total wait.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            err = "the simulator did not answer in time";
            return false;
        }
        pollfd p{fd.get(), POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            continue;
        char buf[65536];
        ssize_t n = recv(fd.get(), buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = std::string("reading the simulator's answer failed: ") + strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    Json::Value v;
    std::string perr;
    // isObject has to come before the lookup of "ok", which is only valid on an object or null.
    if (!parse_json(reply, v, perr) || !v.isObject() || !v["ok"].isBool()) {
        err = "malformed answer from the simulator";
        return false;
    }
    if (!v["ok"].asBool()) {
        // Set only here, where the simulator itself said no.
        if (refused)
            *refused = true;
        err = v["error"].asString();
        return false;
    }
    result = v["result"];
    return true;
}

}  // namespace oklsim
