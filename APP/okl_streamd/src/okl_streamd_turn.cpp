// The command turn: clients with a complete command run it one after another, in the order
// they asked, and a client that has had its turn asks again behind those already waiting.
//
// Without it, the threads of clients that send as fast as they can meet on the process's
// own locks (the database's, the hardware lock's thread mutex, the switch lock), which hand
// themselves back to the thread that lets go, as it is still running: a few clients were
// served over and over while the others waited for seconds. With the turn, those locks see
// one command at a time, and every waiting client has had one before any has two.
//
// A command that takes long (a help listing, an installer) keeps the turn for a short slice
// only; after that the next client goes alongside it, so no client waits behind another's
// long command.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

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
    /* The term running now (0: none) and when it began. */
    u64 term = 0;
    u64 last_term = 0;
    Clock::time_point since{};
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
            if (t.term == 0)
                break;
            // The running command has had its slice: go alongside it.
            const Clock::time_point until = t.since + kSlice;
            if (Clock::now() >= until)
                break;
            t.wake[id].wait_until(lk, until);
        } else {
            t.wake[id].wait(lk);
        }
    }
    t.line.pop_front();
    t.term = ++t.last_term;
    if (t.term == 0)
        t.term = ++t.last_term;
    t.since = Clock::now();
    // The next in line now waits for this command's end or its slice.
    if (!t.line.empty())
        t.wake[t.line.front()].notify_one();
    return t.term;
}

void okl_streamd_turn_give(u64 term)
{
    if (term == 0)
        return;
    Turn &t = turn();
    std::lock_guard<std::mutex> lk(t.m);
    // A command that ran past its slice no longer holds the turn: the one after it does.
    if (t.term != term)
        return;
    t.term = 0;
    if (!t.line.empty())
        t.wake[t.line.front()].notify_one();
}
