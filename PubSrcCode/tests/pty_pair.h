// A pseudo-terminal standing in for a controller UART: the slave side is linked as
// <root>/dev/ttyPSC<n-1> for the serial unit to open; the test speaks on the master side.
#ifndef OKL_BASE_TEST_PTY_PAIR_H
#define OKL_BASE_TEST_PTY_PAIR_H

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"

// Owns the master descriptor and the link, and the destructor gives up both, so copying is barred.
// The slave is only named here, not opened.
class PtyPair {
public:
    PtyPair(const TempRoot &root, int port)
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        char name[128];
        if (ptsname_r(master_, name, sizeof(name)) != 0)
            throw std::runtime_error("ptsname");
        slave_ = name;
        // Ports count from 1 and device names from 0, so port 1 becomes ttyPSC0.
        link_ = root.path("/dev/ttyPSC" + std::to_string(port - 1));
        if (symlink(slave_.c_str(), link_.c_str()) != 0)
            throw std::runtime_error("symlink " + link_);
    }
    ~PtyPair()
    {
        close(master_);
        unlink(link_.c_str());
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    int master() const { return master_; }
    const std::string &slave() const { return slave_; }

    void send(const std::vector<unsigned char> &bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            // write may take only part of the bytes; done counts what went, and the next turn
            // sends the rest.
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                throw std::runtime_error("write to pty");
            done += static_cast<size_t>(n);
        }
    }

    // Reads until want bytes came or the line stayed quiet for quiet_ms.
    std::vector<unsigned char> receive(size_t want, int quiet_ms = 2000) const
    {
        std::vector<unsigned char> got;
        while (got.size() < want) {
            pollfd p = {master_, POLLIN, 0};
            // The timeout starts anew for each piece, so quiet_ms bounds one silence and not the
            // whole wait.
            if (poll(&p, 1, quiet_ms) <= 0)
                break;
            unsigned char buf[256];
            ssize_t n = ::read(master_, buf, sizeof(buf));
            // On Linux the master reads EIO once the slave's last descriptor is closed; the bytes
            // gathered so far are still returned.
            if (n <= 0)
                break;
            // One read takes up to 256 bytes, so the result may be longer than want.
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slave_;
    std::string link_;
};

#endif
