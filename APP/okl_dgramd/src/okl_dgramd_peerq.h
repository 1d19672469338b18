/* Datagrams waiting to be fed to the session, kept per peer and served one datagram per
 * peer in turn: a peer that floods the port holds up no other peer by more than one of its
 * datagrams.
 *
 * A peer may have waiting what the socket's receive buffer would have held for it: its
 * size in bytes (SO_RCVBUF), each datagram charged its bytes and kDatagramCost (less than
 * the kernel charges for one, more than one costs here), so a burst of commands that the
 * socket would have taken is kept whole, memory stays within the charges, and only a peer
 * beyond its budget loses its own excess, the newest, as a full buffer would drop it.
 * All peers together may hold kShares budgets, each peer charged kPeerCost besides its
 * datagrams (so that is also the bound on the peers kept). When that is reached, the peer
 * holding the most gives way (its newest datagram goes) to a peer holding less: a quiet
 * peer's command is kept while flooders fill the whole.
 * Drops are told once per burst: a peer's when its queue has run empty (or after a minute
 * of a flood that never lets it), what it gave way with apart from what it lost on arrival,
 * so that a log tells a peer beyond its own queue from one that made room for others. */
#ifndef OKL_DGRAMD_PEERQ_H
#define OKL_DGRAMD_PEERQ_H

#include <netinet/in.h>

#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "okl_types.h"

namespace okl_dgramd {

/* Datagrams of one peer dropped in one burst; a zero address stands for new peers that
 * found no room. */
struct PeerDrops {
    sockaddr_in addr;
    size_t count;
    bool still_sending;  // a minute of drops and the queue never emptied
    bool gave_way;       // kept datagrams given up for other peers, not dropped on arrival
};

class PeerQueues {
public:
    static constexpr size_t kDatagramCost = 256;
    static constexpr size_t kPeerCost = 1024;
    static constexpr size_t kShares = 8;
    static constexpr u64 kReportMs = 60000;

    /* budget: the bytes one peer may have charged (the socket's SO_RCVBUF), at least the
     * charge of one datagram of `largest` bytes, the most a datagram pushed holds. */
    PeerQueues(size_t budget, size_t largest);

    /* Keeps a datagram behind its peer's others; false when it is dropped. */
    bool push(const sockaddr_in &from, std::string data, u64 now_ms);
    /* The next peer's oldest datagram; that peer then goes behind the others. */
    bool pop(sockaddr_in &from, std::string &data);
    bool empty() const { return ring_.empty(); }

    /* Bursts of drops that have ended (or gone on for a minute) since the last call. */
    std::vector<PeerDrops> take_drops();

    size_t budget() const { return budget_; }
    size_t limit() const { return limit_; }
    size_t charged() const { return total_; }
    size_t peers() const { return peers_.size(); }
    size_t waiting(const sockaddr_in &from) const;

private:
    struct Untold {
        size_t dropped = 0;
        u64 since = 0;  // when the untold drops began
    };
    struct Peer {
        sockaddr_in addr;
        std::deque<std::string> q;
        size_t charge = 0;  // of its datagrams
        Untold arrived;     // dropped on arrival
        Untold gave;        // given up for other peers
    };

    static u64 key(const sockaddr_in &a);
    static size_t cost(const std::string &d) { return d.size() + kDatagramCost; }
    void set_charge(u64 k, Peer &p, size_t charge);
    void note_drop(Untold &u, const sockaddr_in &addr, bool gave_way, u64 now_ms);
    /* The datagram being pushed is dropped (it: its peer, or the end for a new one). */
    void drop_incoming(std::unordered_map<u64, Peer>::iterator it, const sockaddr_in &from, u64 now_ms);
    /* Room for `need` more bytes from the newest datagrams of the peers holding more than
     * `keep` (the sender's charge with its datagram), the one holding the most first; false,
     * and nobody loses anything, when they cannot give that much. */
    bool give_way(u64 sender, size_t need, size_t keep, u64 now_ms);
    /* The newest datagram of the peer goes; the peer too once it has none left. */
    void evict_newest(u64 k, u64 now_ms);
    void forget(u64 k);

    size_t budget_;
    size_t limit_;
    size_t total_ = 0;
    std::unordered_map<u64, Peer> peers_;
    std::deque<u64> ring_;                         // serving order of the peers with datagrams
    std::set<std::pair<size_t, u64>> by_charge_;  // the peer holding the most is last
    Untold untracked_;
    std::vector<PeerDrops> told_;
};

}  // namespace okl_dgramd

#endif
