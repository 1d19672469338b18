/* Register access of the simulated chassis: one SOCK_SEQPACKET connection per open of the
 * device, request {op, addr_hi, addr_lo, value}, reply {status, value}. */
#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "okl_basespp_backend.h"
#include "okl_root.h"

namespace okl_spp {
namespace {

/* Only a hung simulator is this slow; the exchange then fails instead of blocking forever. */
constexpr int kReplyTimeoutSec = 10;

struct Connection {
    std::mutex mutex; /* one exchange at a time: replies come in order */
    int sock = -1;
    pid_t owner = 0;  /* a forked child must not share the parent's stream of replies */

    ~Connection()
    {
        if (sock >= 0)
            close(sock);
    }
};

std::mutex m_conn_mutex;
std::map<int, std::shared_ptr<Connection>> m_conn_by_fd;

int connect_sim()
{
    std::string path = okl_root_path("/dev/sppchar.sock");
    sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    if (path.size() >= sizeof(addr.sun_path)) {
        syslog(LOG_ERR, "func=[%s]socket path too long: %s\n", __func__, path.c_str());
        return -1;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        syslog(LOG_ERR, "func=[%s]connect %s: %s\n", __func__, path.c_str(), strerror(errno));
        close(s);
        return -1;
    }
    timeval tv = {kReplyTimeoutSec, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    return s;
}

std::shared_ptr<Connection> find(int spp_fd)
{
    std::lock_guard<std::mutex> lk(m_conn_mutex);
    auto it = m_conn_by_fd.find(spp_fd);
    return it == m_conn_by_fd.end() ? nullptr : it->second;
}

bool send_all(int s, const u8 *req, size_t len)
{
    for (;;) {
        ssize_t n = send(s, req, len, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<size_t>(n) == len;
        if (errno != EINTR)
            return false;
    }
}

ssize_t recv_reply(int s, u8 *rep, size_t len)
{
    for (;;) {
        ssize_t n = recv(s, rep, len, 0);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace

int sim_attach(int spp_fd)
{
    int s = connect_sim();
    if (s < 0)
        return -1;
    auto conn = std::make_shared<Connection>();
    conn->sock = s;
    conn->owner = getpid();
    std::lock_guard<std::mutex> lk(m_conn_mutex);
    /* A stale entry of a descriptor number closed without okl_bspp_close is replaced. */
    m_conn_by_fd[spp_fd] = conn;
    return 0;
}

void sim_detach(int spp_fd)
{
    std::lock_guard<std::mutex> lk(m_conn_mutex);
    m_conn_by_fd.erase(spp_fd);
}

SimResult sim_exchange(int spp_fd, u8 op, u16 addr, u8 value, u8 *reply_value)
{
    std::shared_ptr<Connection> conn = find(spp_fd);
    if (!conn)
        return SimResult::not_simulated;
    std::lock_guard<std::mutex> lk(conn->mutex);
    if (conn->owner != getpid() || conn->sock < 0) {
        if (conn->sock >= 0)
            close(conn->sock);
        conn->sock = connect_sim();
        conn->owner = getpid();
        if (conn->sock < 0)
            return SimResult::failed;
    }
    const u8 req[4] = {op, static_cast<u8>(addr >> 8), static_cast<u8>(addr & 0xFF), value};
    u8 rep[2] = {0xFF, 0};
    if (!send_all(conn->sock, req, sizeof(req)) || recv_reply(conn->sock, rep, sizeof(rep)) != 2) {
        /* A late reply would be taken for the next request's: start a fresh connection. */
        close(conn->sock);
        conn->sock = -1;
        return SimResult::failed;
    }
    if (rep[0] != 0)
        return SimResult::failed;
    if (reply_value)
        *reply_value = rep[1];
    return SimResult::ok;
}

} // namespace okl_spp
