// A pseudo-terminal pair: the slave side stands in for a UART, the test speaks on the
// master side.
#ifndef OKL_TEST_PTY_PAIR_H
#define OKL_TEST_PTY_PAIR_H

#include <cstddef>
#include <string>
#include <vector>

#include "temp_root.h"

namespace okltest {

class PtyPair {
public:
    // Opens the master side; slave() names the slave side for the test to open.
    PtyPair();
    // The same, the slave side also linked as <root>/dev/ttyPSC<port-1> for the serial
    // unit to open.
    PtyPair(const TempRoot &root, int port);
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    int master() const { return master_; }
    const std::string &slave() const { return slave_; }

    void send(const std::vector<unsigned char> &bytes) const;
    // Reads until want bytes came or the line stayed quiet for quiet_ms.
    std::vector<unsigned char> receive(std::size_t want, int quiet_ms = 2000) const;

private:
    int master_ = -1;
    std::string slave_;
    std::string link_;
};

}  // namespace okltest

#endif
