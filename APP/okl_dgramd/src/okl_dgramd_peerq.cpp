// The per-peer queues of waiting datagrams: budgets, the bound of the whole, serving in
// turn and the drops told once per burst.
#include "okl_dgramd_peerq.h"

#include <algorithm>
#include <queue>
#include <tuple>

namespace okl_dgramd {

// Queues datagrams by sender and hands them out in turn within byte budgets. push checks the
// sender's own budget, then the shared limit, where give_way may evict from heavier peers; pop
// serves the front of ring_. A peer is held only while it has datagrams, so between calls peers_,
// ring_ and by_charge_ hold the same keys, and total_ is the sum of the charges plus kPeerCost per
// peer.
PeerQueues::PeerQueues(size_t budget, size_t largest)
    : budget_(std::max(budget, largest + kDatagramCost)), limit_(kShares * budget_)
{
}

u64 PeerQueues::key(const sockaddr_in &a)
{
    return (static_cast<u64>(a.sin_addr.s_addr) << 16) | a.sin_port;
}

size_t PeerQueues::waiting(const sockaddr_in &from) const
{
    const auto it = peers_.find(key(from));
    return it == peers_.end() ? 0 : it->second.q.size();
}

void PeerQueues::set_charge(u64 k, Peer &p, size_t charge)
{
    // The set is ordered by charge, so the old pair must go before p.charge changes; afterwards it
    // could not be found.
    by_charge_.erase({p.charge, k});
    total_ = total_ - p.charge + charge;
    p.charge = charge;
    by_charge_.insert({p.charge, k});
}

void PeerQueues::note_drop(Untold &u, const sockaddr_in &addr, bool gave_way, u64 now_ms)
{
    if (u.dropped == 0)
        u.since = now_ms;
    ++u.dropped;
    // Checked only when a drop comes in: drops at 0 and 60000 ms give one report of two, and the
    // next drop starts a new count.
    if (now_ms - u.since >= kReportMs) {
        told_.push_back({addr, u.dropped, true, gave_way});
        u.dropped = 0;
    }
}

void PeerQueues::drop_incoming(std::unordered_map<u64, Peer>::iterator it, const sockaddr_in &from, u64 now_ms)
{
    if (it != peers_.end()) {
        note_drop(it->second.arrived, from, false, now_ms);
        return;
    }
    note_drop(untracked_, sockaddr_in{}, false, now_ms);
}

// Callers take the key out of ring_ first, or the empty-ring test below would miss the last peer
// and pop would look up one that is gone.
void PeerQueues::forget(u64 k)
{
    const auto it = peers_.find(k);
    Peer &p = it->second;
    if (p.arrived.dropped > 0)
        told_.push_back({p.addr, p.arrived.dropped, false, false});
    if (p.gave.dropped > 0)
        told_.push_back({p.addr, p.gave.dropped, false, true});
    by_charge_.erase({p.charge, k});
    total_ -= p.charge + kPeerCost;
    peers_.erase(it);
    // New peers that found no room: told together once the flood has been worked off.
    if (ring_.empty() && untracked_.dropped > 0) {
        told_.push_back({sockaddr_in{}, untracked_.dropped, false, false});
        untracked_ = Untold{};
    }
}

void PeerQueues::evict_newest(u64 k, u64 now_ms)
{
    Peer &p = peers_.find(k)->second;
    set_charge(k, p, p.charge - cost(p.q.back()));
    p.q.pop_back();
    note_drop(p.gave, p.addr, true, now_ms);
    if (p.q.empty()) {
        ring_.erase(std::find(ring_.begin(), ring_.end(), k));
        forget(k);
    }
}

bool PeerQueues::give_way(u64 sender, size_t need, size_t keep, u64 now_ms)
{
    // Planned on the charges first: (charge left, peer, datagrams taken), the most first.
    using Plan = std::tuple<size_t, u64, size_t>;
    std::priority_queue<Plan> planned;
    auto next = by_charge_.rbegin();
    size_t freed = 0;
    while (freed < need) {
        Plan p;
        // Picks whoever holds more now, the next untouched peer or one already planned. With
        // charges 5000 and 4000 and datagrams costing 1656, the first falls to 3344, so the second
        // gives next.
        if (next != by_charge_.rend() && (planned.empty() || next->first >= std::get<0>(planned.top()))) {
            p = Plan{next->first, next->second, 0};
            ++next;
        } else if (!planned.empty()) {
            p = planned.top();
            planned.pop();
        } else {
            return false;
        }
        auto &[charge, k, taken] = p;
        // keep includes at least one datagram's cost, so a peer planned empty, at charge 0, stops
        // here before the index below could wrap.
        if (k == sender || charge <= keep)
            return false;
        const std::deque<std::string> &q = peers_.find(k)->second.q;
        const size_t d = cost(q[q.size() - 1 - taken]);
        charge -= d;
        // Taking a peer's last datagram also frees its kPeerCost, as forget does.
        freed += d + (++taken == q.size() ? kPeerCost : 0);
        planned.push(p);
    }
    for (; !planned.empty(); planned.pop())
        for (size_t i = 0; i < std::get<2>(planned.top()); ++i)
            evict_newest(std::get<1>(planned.top()), now_ms);
    return true;
}

bool PeerQueues::push(const sockaddr_in &from, std::string data, u64 now_ms)
{
    const u64 k = key(from);
    const size_t c = cost(data);
    auto it = peers_.find(k);
    const size_t own = it == peers_.end() ? 0 : it->second.charge;
    // With a budget of 10000, six datagrams costing 1656 fit (9936) and a seventh is refused.
    if (own + c > budget_) {
        // Its own excess: what a full socket buffer would have dropped.
        drop_incoming(it, from, now_ms);
        return false;
    }
    const size_t need = c + (it == peers_.end() ? kPeerCost : 0);
    // The excess is computed only once the limit is passed, so the unsigned subtraction cannot
    // wrap.
    if (total_ + need > limit_ && !give_way(k, total_ + need - limit_, own + c, now_ms)) {
        drop_incoming(it, from, now_ms);
        return false;
    }
    if (it == peers_.end()) {
        it = peers_.emplace(k, Peer{}).first;
        it->second.addr = from;
        by_charge_.insert({0, k});
        total_ += kPeerCost;
        ring_.push_back(k);
    }
    Peer &p = it->second;
    p.q.push_back(std::move(data));
    set_charge(k, p, p.charge + c);
    return true;
}

bool PeerQueues::pop(sockaddr_in &from, std::string &data)
{
    if (ring_.empty())
        return false;
    const u64 k = ring_.front();
    ring_.pop_front();
    Peer &p = peers_.find(k)->second;
    from = p.addr;
    // The cost is read before the move, which leaves the string's size unspecified.
    set_charge(k, p, p.charge - cost(p.q.front()));
    data = std::move(p.q.front());
    p.q.pop_front();
    if (p.q.empty())
        forget(k);
    else
        ring_.push_back(k);
    return true;
}

std::vector<PeerDrops> PeerQueues::take_drops()
{
    std::vector<PeerDrops> out;
    out.swap(told_);
    return out;
}

}  // namespace okl_dgramd
