// Faults injected into what a card sends and into register accesses.
#ifndef OKL_SIM_FAULTS_H
#define OKL_SIM_FAULTS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "card_model.h"

namespace oklsim {

// Which replies a slot fault touches: those to requests of one order and, where given,
// with these bytes from the sub-command on (-1: any byte). Inactive: every reply.
struct FaultMatch {
    bool active = false;
    uint8_t order = 0;
    std::vector<int> bytes;

    // request: the whole frame the reply answers; null when the card heard none.
    bool matches(const Bytes *request) const;
    // "0x80,0x00,*,0x0E"
    std::string text() const;
};
// "ORDER[,BYTE...]", numbers 0..255 decimal or 0x.., a byte may be "*".
bool parse_fault_match(const std::string &text, FaultMatch &m, std::string &err);

// One kind of reply fault with its remaining count (-1: until cleared).
struct FaultEntry {
    long arg = 0;
    long remaining = -1;
    FaultMatch match;
};

// Applied in this order to each reply.
enum class ReplyFault { delay, silence, status, short_frame, noise, eb, overlong };

const char *reply_fault_name(ReplyFault f);
bool reply_fault_from_name(const std::string &name, ReplyFault &f);
// Whether the kind takes an argument, and its bounds.
bool reply_fault_takes_arg(ReplyFault f, long &min, long &max);

// The faults of one slot, applied to each reply a card sends (one receive() or tick()
// result counts as one reply).
class ReplyFaults {
public:
    void set(ReplyFault kind, long arg, long count, const FaultMatch &match = FaultMatch())
    {
        entries_[kind] = FaultEntry{arg, count, match};
    }
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }

    struct Outcome {
        bool dropped = false;
        uint64_t delay_ms = 0;
        std::vector<std::string> applied;
    };
    // Changes reply in place; consumes one count of every kind that applies. request: the
    // frame the reply answers (null: none heard), for the kinds limited by a match.
    Outcome apply(Bytes &reply, const Bytes *request = nullptr);
    Json::Value json() const;

private:
    std::map<ReplyFault, FaultEntry> entries_;
    uint32_t noise_seed_ = 0x2545F491u;
};

// Register accesses that fail (the socket answers a non-zero status).
class RegisterFaults {
public:
    // addr < 0: every register
    void set(int addr, long count);
    void clear() { entries_.clear(); }
    bool empty() const { return entries_.empty(); }
    // True when this access fails; consumes a count.
    bool fails(uint16_t addr);
    Json::Value json() const;

private:
    std::map<int, long> entries_;  // -1 = all registers; value: remaining (-1 until cleared)
};

}  // namespace oklsim

#endif
