/* Datagrams waiting to be fed to the session, kept per peer and served one datagram per
 * peer in turn: a peer that floods the port holds up no other peer by more than one of its
 * datagrams, and what it sends beyond its share is dropped (as the full socket buffer
 * would drop it, only its own and not the others'). */
#ifndef OKL_DGRAMD_PEERQ_H
#define OKL_DGRAMD_PEERQ_H

#include <netinet/in.h>

#include <deque>
#include <string>

namespace okl_dgramd {

class PeerQueues {
public:
    static constexpr size_t kPerPeer = 16;  /* datagrams a peer may have waiting */
    static constexpr size_t kPeers = 64;    /* peers with datagrams waiting */

    /* Keeps a datagram behind its peer's others; false when it is dropped. */
    bool push(const sockaddr_in &from, std::string data)
    {
        for (Peer &p : ring_) {
            if (p.addr.sin_addr.s_addr == from.sin_addr.s_addr && p.addr.sin_port == from.sin_port) {
                if (p.q.size() >= kPerPeer)
                    return false;
                p.q.push_back(std::move(data));
                return true;
            }
        }
        if (ring_.size() >= kPeers)
            return false;
        ring_.push_back(Peer{from, {}});
        ring_.back().q.push_back(std::move(data));
        return true;
    }
    /* The next peer's oldest datagram; that peer then goes behind the others. */
    bool pop(sockaddr_in &from, std::string &data)
    {
        if (ring_.empty())
            return false;
        Peer p = std::move(ring_.front());
        ring_.pop_front();
        from = p.addr;
        data = std::move(p.q.front());
        p.q.pop_front();
        if (!p.q.empty())
            ring_.push_back(std::move(p));
        return true;
    }
    bool empty() const { return ring_.empty(); }

private:
    struct Peer {
        sockaddr_in addr;
        std::deque<std::string> q;
    };
    std::deque<Peer> ring_;
};

}  // namespace okl_dgramd

#endif
