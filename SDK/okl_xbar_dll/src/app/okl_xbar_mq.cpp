// Inner-signal sockets: one AF_UNIX datagram socket per session, bound to a path of its
// own; sends and receives never block.
#include <errno.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "okl_intra_matrix_dll.h"

namespace {
constexpr size_t kSunPath = sizeof(sockaddr_un::sun_path);  // 108

// Builds the address for a path of at most 107 bytes; the cleared structure supplies the
// terminator, which len counts as well. On Linux a 20-byte path gives 2 + 20 + 1 = 23. On false,
// addr and len are left untouched.
bool fill_addr(sockaddr_un &addr, socklen_t &len, const char *path, size_t n)
{
    if (n >= kSunPath)
        return false;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path, n);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
    return true;
}
}  // namespace

// Creates the socket, binds it to name and returns a handle that the caller owns and gives back to
// okl_xbar_mq_close. Each failure undoes what was set up before it and returns null.
OBJ_OKL_XBAR_MQ_HANDLE *okl_xbar_mq_open(const char *name)
{
    if (name == nullptr) {
        syslog(LOG_ERR, "func=[%s]name NULL!!", __func__);
        return nullptr;
    }
    const size_t n = std::strlen(name);
    sockaddr_un addr;
    socklen_t alen = 0;
    if (!fill_addr(addr, alen, name, n)) {
        syslog(LOG_ERR, "func=[%s]name TOO LONG!!", __func__);
        return nullptr;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        syslog(LOG_ERR, "func=[%s]socket:%s", __func__, strerror(errno));
        return nullptr;
    }
    // A path left by a process that ended without closing would make bind fail, so it is removed
    // first; ENOENT just means there was none. The name must belong to this session alone, since a
    // live socket's path would be removed too.
    if (unlink(name) != 0 && errno != ENOENT) {
        syslog(LOG_ERR, "func=[%s]remove-%s error", __func__, name);
        close(fd);
        return nullptr;
    }
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), alen) != 0) {
        syslog(LOG_ERR, "func=[%s]bind -->%s error !!", __func__, name);
        close(fd);
        return nullptr;
    }
    // The non-throwing new reports failure as null, so the descriptor and the bound path can still
    // be released here.
    std::unique_ptr<OBJ_OKL_XBAR_MQ_HANDLE> h(new (std::nothrow) OBJ_OKL_XBAR_MQ_HANDLE{});
    if (!h) {
        close(fd);
        unlink(name);
        return nullptr;
    }
    h->mqdes = fd;
    std::memcpy(h->mqlink_name, name, n + 1);
    return h.release();
}

// Takes ownership: the handle is deleted on return and must not be used again. Null is accepted
// and gives 0.
int okl_xbar_mq_close(OBJ_OKL_XBAR_MQ_HANDLE *handle)
{
    if (handle == nullptr)
        return 0;
    std::unique_ptr<OBJ_OKL_XBAR_MQ_HANDLE> owner(handle);
    if (handle->mqdes >= 0)
        close(handle->mqdes);
    // Closing a bound socket leaves its path in the file system, so the path is removed
    // separately.
    if (handle->mqlink_name[0] != '\0')
        unlink(handle->mqlink_name);
    return 0;
}

int okl_xbar_mq_sendto(int mqdes, OBJ_OKL_XBAR_MQ_MSG *msg)
{
    if (msg == nullptr) {
        syslog(LOG_ERR, "func=[%s]msg NULL!!", __func__);
        return -1;
    }
    // okl_xbar_isig_msg cuts a long path but keeps its full length in objnamelen. Refusing 108 and
    // above here keeps a datagram from going to the shortened path.
    if (msg->objnamelen < 0 || static_cast<size_t>(msg->objnamelen) >= kSunPath) {
        syslog(LOG_ERR, "func=[%s]objname TOO LONG!!(%d)", __func__, msg->objnamelen);
        return -1;
    }
    if (msg->datelen < 0 || static_cast<size_t>(msg->datelen) > sizeof(msg->date)) {
        syslog(LOG_ERR, "func=[%s]date length %d out of range", __func__, msg->datelen);
        return -1;
    }
    sockaddr_un addr;
    socklen_t alen = 0;
    // The result needs no check: objnamelen is already below 108 and strnlen returns no more than
    // that.
    fill_addr(addr, alen, msg->objname, strnlen(msg->objname, static_cast<size_t>(msg->objnamelen)));
    // A full receiver gives EAGAIN instead of blocking, which send_to_core relies on for its
    // retries.
    return static_cast<int>(sendto(mqdes, msg->date, static_cast<size_t>(msg->datelen),
                                   MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&addr), alen));
}

// Returns the datagram's length, or -1 on error or when nothing is queued. No terminator is added
// to date, so readers must keep to the returned length, as okl_xbar_isig_parse does.
int okl_xbar_mq_recvfrom(int mqdes, OBJ_OKL_XBAR_MQ_MSG *msg)
{
    if (msg == nullptr)
        return -1;
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof(addr));
    socklen_t alen = sizeof(addr);
    const ssize_t r = recvfrom(mqdes, msg->date, sizeof(msg->date), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr *>(&addr), &alen);
    msg->objnamelen = 0;
    // A sender whose socket has no path yields no path bytes, and objnamelen stays 0.
    if (r >= 1 && alen > offsetof(sockaddr_un, sun_path)) {
        // The scan stops at the length the kernel reported, because sun_path need not be
        // terminated.
        const size_t n = strnlen(addr.sun_path, std::min<size_t>(alen - offsetof(sockaddr_un, sun_path), kSunPath));
        std::memcpy(msg->objname, addr.sun_path, n);
        msg->objname[n] = '\0';
        msg->objnamelen = static_cast<int>(n);
    }
    return static_cast<int>(r);
}
