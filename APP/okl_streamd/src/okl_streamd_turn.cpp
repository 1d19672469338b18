// The command turn: clients with a complete command run it in the order they asked, a few
// at a time, and a client that has had its turn asks again behind those already waiting.
//
// Without it, the threads of clients that send as fast as they can meet on the process's
// own locks (the database's, the hardware lock's thread mutex, the switch lock), which hand
// themselves back to the thread that lets go, as it is still running: a few clients were
// served over and over while the others waited for seconds. With the turn, those locks see
// a few commands at a time, and every waiting client has had one before any has two.
//
// A command that takes long (a help listing, an installer) keeps its place for a short slice
// only; after that the next client goes alongside it, so no client waits behind another's
// long command.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "okl_streamd.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kSlice{OKL_STREAMD_TURN_SLICE_MS};

struct Turn {
    std::mutex m;
    /* One per slot: a client waits on its own, so only the next in line is woken. */
    std::condition_variable wake[OKL_STREAMD_CLIENTS];
    /* Slots waiting for the turn, first come first. */
    std::deque<int> line;
    /* The commands holding a place now, with when they began. */
    std::vector<std::pair<u64, Clock::time_point>> running;
    u64 last_term = 0;
};

Turn &turn()
{
    static Turn t;
    return t;
}

}  // namespace

u64 okl_streamd_turn_take(int id)
{
    if (id < 0 || id >= OKL_STREAMD_CLIENTS)
        return 0;
    Turn &t = turn();
    std::unique_lock<std::mutex> lk(t.m);
    t.line.push_back(id);
    for (;;) {
        if (t.line.front() == id) {
            if (t.running.size() < OKL_STREAMD_TURN_WIDTH)
                break;
            // Every place is taken: the oldest command gives up its place once it has had
            // its slice, and this one goes alongside it.
            auto oldest = std::min_element(t.running.begin(), t.running.end(),
                                           [](const auto &x, const auto &y) { return x.second < y.second; });
            const Clock::time_point until = oldest->second + kSlice;
            if (Clock::now() >= until) {
                t.running.erase(oldest);
                break;
            }
            t.wake[id].wait_until(lk, until);
        } else {
            t.wake[id].wait(lk);
        }
    }
    t.line.pop_front();
    u64 term = ++t.last_term;
    if (term == 0)
        term = ++t.last_term;
    t.running.emplace_back(term, Clock::now());
    // The next in line now waits for a place.
    if (!t.line.empty())
        t.wake[t.line.front()].notify_one();
    return term;
}

void okl_streamd_turn_give(u64 term)
{
    if (term == 0)
        return;
    Turn &t = turn();
    std::lock_guard<std::mutex> lk(t.m);
    // A command that ran past its slice may have given up its place already.
    for (auto it = t.running.begin(); it != t.running.end(); ++it) {
        if (it->first == term) {
            t.running.erase(it);
            break;
        }
    }
    if (!t.line.empty())
        t.wake[t.line.front()].notify_one();
}
