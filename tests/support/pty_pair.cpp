/*
 * Opens a pseudo-terminal and exchanges raw bytes over its master side. The object owns the master
 * descriptor and, when made with a root, a symbolic link to the slave; both go with it.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

namespace okltest {

PtyPair::PtyPair()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        // The destructor does not run when this constructor throws, so the descriptor is closed
        // here.
        if (master_ >= 0)
            close(master_);
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof(name)) != 0) {
        close(master_);
        throw std::runtime_error("ptsname");
    }
    slave_ = name;
}

PtyPair::PtyPair(const TempRoot &root, int port) : PtyPair()
{
    // Ports count from 1, devices from 0: port 1 becomes ttyPSC0.
    link_ = root.path("/dev/ttyPSC" + std::to_string(port - 1));
    if (symlink(slave_.c_str(), link_.c_str()) != 0) {
        const std::string link = link_;
        // The delegated constructor has finished, so ~PtyPair() runs after this throw; an empty
        // link_ keeps it from removing a link this object did not make.
        link_.clear();
        throw std::runtime_error("symlink " + link);
    }
}

PtyPair::~PtyPair()
{
    close(master_);
    if (!link_.empty())
        unlink(link_.c_str());
}

void PtyPair::send(const std::vector<unsigned char> &bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered, so the rest is sent in further turns.
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            throw std::runtime_error("write to pty");
        done += static_cast<size_t>(n);
    }
}

// quiet_ms restarts with each poll. The result can be shorter than want, or longer: with want 4
// and 6 bytes waiting, one read returns all 6.
std::vector<unsigned char> PtyPair::receive(std::size_t want, int quiet_ms) const
{
    std::vector<unsigned char> got;
    while (got.size() < want) {
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0)
            break;
        unsigned char buf[256];
        const ssize_t n = ::read(master_, buf, sizeof(buf));
        if (n <= 0)
            break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

}  // namespace okltest
