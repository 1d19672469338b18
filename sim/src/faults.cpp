/*
 * Decides whether an injected fault hits a given reply or register access, and rewrites the
 * reply's bytes when it does. ReplyFaults::apply walks entries_, a map keyed by ReplyFault, so
 * faults run in enum order and each one works on bytes the earlier ones already changed. An entry
 * acts only if its FaultMatch accepts the request and it still has a count to consume. The kFaults
 * table supplies the names, argument use and bounds that the name lookups and the JSON output
 * share. RegisterFaults is independent and keeps its own counts by register address.
 */
#include "faults.h"

#include <algorithm>

#include "text_util.h"

namespace oklsim {

namespace {

constexpr size_t kMaxMatchBytes = 139;  // a frame's sub-command and data

struct FaultInfo {
    ReplyFault kind;
    const char *name;
    bool arg;
    long min, max;
};

// The bounds for "short" keep the rebuilt length byte in range: apply stores n - 5, which is 0 for
// 5 and 255 for 260. The order of rows does not affect the order in which faults are applied.
const FaultInfo kFaults[] = {
    {ReplyFault::delay, "delay", true, 0, 60000},
    {ReplyFault::silence, "silence", false, 0, 0},
    {ReplyFault::status, "status", true, 0, 255},
    {ReplyFault::short_frame, "short", true, 5, 260},
    {ReplyFault::noise, "noise", true, 1, 4096},
    {ReplyFault::eb, "eb", false, 0, 0},
    {ReplyFault::overlong, "overlong", true, 1, 65536},
};

const FaultInfo &info(ReplyFault f)
{
    for (const auto &i : kFaults)
        if (i.kind == f)
            return i;
    // A kind without a row gets the first one, so the returned reference is valid for any value.
    return kFaults[0];
}

// The summed check byte of the n bytes before it (from byte 1 after a start byte; a sum of
// 0xEB travels as 0x14).
uint8_t check_byte(const Bytes &frame, size_t n)
{
    uint8_t sum = 0;
    // Reads frame[0] whatever n is, so the frame must not be empty.
    for (size_t i = frame[0] == 0xEB ? 1 : 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + frame[i]);
    return sum == 0xEB ? 0x14 : sum;
}

// Takes one use from an entry. A negative count is unlimited and stays as it is; a count of 1
// drops to 0 and still returns true, and apply erases the spent entry afterwards.
bool consume(FaultEntry &e)
{
    if (e.remaining == 0)
        return false;
    if (e.remaining > 0)
        --e.remaining;
    return true;
}

}  // namespace

bool FaultMatch::matches(const Bytes *request) const
{
    if (!active)
        return true;
    // Only the sub-command and data take part, never the check byte.
    if (!request || request->size() < 5 || (*request)[2] != order || bytes.size() > (*request)[3] ||
        request->size() < 4 + bytes.size())
        return false;
    // The checks above guarantee that index 4 + i exists. This is a prefix match: "0x80,0x00,*"
    // needs order 0x80, 0x00 in byte 4 and at least two bytes announced in byte 3; whatever
    // follows is ignored.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] >= 0 && (*request)[4 + i] != bytes[i])
            return false;
    return true;
}

std::string FaultMatch::text() const
{
    std::string s = hex8(order);
    for (int b : bytes)
        s += "," + (b < 0 ? std::string("*") : hex8(static_cast<unsigned>(b)));
    return s;
}

bool parse_fault_match(const std::string &text, FaultMatch &m, std::string &err)
{
    // Filled separately so that m keeps its old value when parsing fails.
    FaultMatch out;
    size_t start = 0;
    // The first word is the order and cannot be "*". For example, "0x80,*,14" gives order 0x80 and
    // bytes {-1, 14}; an order alone leaves bytes empty and so matches any data.
    for (bool first = true;; first = false) {
        size_t comma = text.find(',', start);
        std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        unsigned long v;
        if (!first && word == "*") {
            out.bytes.push_back(-1);
        } else if (parse_uint(word, 0xFF, v)) {
            if (first)
                out.order = static_cast<uint8_t>(v);
            else
                out.bytes.push_back(static_cast<int>(v));
        } else {
            err = "match \"" + text + "\": \"" + word + "\" is not " + (first ? "an order 0..255" : "a byte 0..255 or *");
            return false;
        }
        if (out.bytes.size() > kMaxMatchBytes) {
            err = "match \"" + text + "\": more than " + std::to_string(kMaxMatchBytes) + " bytes";
            return false;
        }
        if (comma == std::string::npos)
            break;
        // After a trailing comma start equals the text's length, which substr accepts, giving an
        // empty word for the next round.
        start = comma + 1;
    }
    out.active = true;
    m = out;
    return true;
}

const char *reply_fault_name(ReplyFault f) { return info(f).name; }

bool reply_fault_from_name(const std::string &name, ReplyFault &f)
{
    for (const auto &i : kFaults)
        if (name == i.name) {
            f = i.kind;
            return true;
        }
    return false;
}

// Writes min and max even when it returns false; both are then 0.
bool reply_fault_takes_arg(ReplyFault f, long &min, long &max)
{
    const FaultInfo &i = info(f);
    min = i.min;
    max = i.max;
    return i.arg;
}

ReplyFaults::Outcome ReplyFaults::apply(Bytes &reply, const Bytes *request)
{
    Outcome o;
    for (auto &kv : entries_) {
        // The match is tested first, so a reply that does not match costs no count.
        if (!kv.second.match.matches(request) || !consume(kv.second))
            continue;
        o.applied.push_back(reply_fault_name(kv.first));
        long arg = kv.second.arg;
        switch (kv.first) {
        case ReplyFault::silence:
            // Only sets a flag: the faults after this one still run and use up their counts.
            o.dropped = true;
            break;
        case ReplyFault::delay:
            o.delay_ms = static_cast<uint64_t>(arg);
            break;
        case ReplyFault::status:
            // Keeps the write inside the reply. A reply of four bytes or fewer stays as it is,
            // though the count is spent and the fault is listed as applied.
            if (reply.size() > 4)
                reply[4] = static_cast<uint8_t>(arg);
            break;
        case ReplyFault::short_frame: {
            // A well-formed frame that simply carries less: com_len and check byte follow the cut.
            size_t n = static_cast<size_t>(arg);
            // With n = 8 and a 12-byte frame, 7 bytes are kept, byte 3 becomes 3 and the new check
            // byte brings the size to 8. The length must be set before check_byte runs because the
            // sum covers it. A frame of n bytes or fewer is left alone.
            if (reply.size() > n && reply[0] == 0xEB) {
                reply.resize(n - 1);
                reply[3] = static_cast<uint8_t>(n - 5);
                reply.push_back(check_byte(reply, n - 1));
            }
            break;
        }
        case ReplyFault::noise: {
            // Line noise before the frame; never the start byte, so the frame stays findable.
            Bytes noise;
            for (long i = 0; i < arg; ++i) {
                // A linear congruential generator that relies on unsigned wrap-around. The seed is
                // a member with a fixed start, so successive replies get different noise while a
                // new object repeats the same sequence. The byte comes from bits 16 to 23 because
                // the low bits of such a generator repeat quickly.
                noise_seed_ = noise_seed_ * 1103515245u + 12345u;
                uint8_t b = static_cast<uint8_t>(noise_seed_ >> 16);
                noise.push_back(b == 0xEB ? 0x00 : b);
            }
            reply.insert(reply.begin(), noise.begin(), noise.end());
            break;
        }
        case ReplyFault::eb: {
            // Aims for the middle but not before index 2, then clamps to the end so the iterator
            // stays valid: 12 bytes give 6, 3 bytes give 2, and a single byte gives 1, which
            // appends.
            size_t at = std::max<size_t>(2, reply.size() / 2);
            at = std::min(at, reply.size());
            reply.insert(reply.begin() + static_cast<long>(at), 0xEB);
            break;
        }
        case ReplyFault::overlong: {
            // The frame announces and carries more than it should; past com_len 255 the card
            // simply keeps sending.
            size_t extra = static_cast<size_t>(arg);
            // The filler goes in before the last byte, which stays last. With length 10 and an
            // argument of 300, byte 3 is capped at 255 while all 300 bytes are inserted. If noise
            // was put in front, byte 0 is no longer the start byte and the filler is simply
            // appended.
            if (reply.size() >= 5 && reply[0] == 0xEB) {
                reply[3] = static_cast<uint8_t>(std::min<size_t>(0xFF, reply[3] + extra));
                reply.insert(reply.end() - 1, extra, 0x55);
            } else {
                reply.insert(reply.end(), extra, 0x55);
            }
            break;
        }
        }
    }
    // Spent entries go in a second pass because erasing inside the range-for above would
    // invalidate its iterator. Entries set with a count of 0 are removed here too, without having
    // acted.
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.remaining == 0 ? entries_.erase(it) : std::next(it);
    return o;
}

Json::Value ReplyFaults::json() const
{
    Json::Value out(Json::objectValue);
    for (const auto &kv : entries_) {
        Json::Value e(Json::objectValue);
        long min, max;
        if (reply_fault_takes_arg(kv.first, min, max))
            e["arg"] = static_cast<Json::Int64>(kv.second.arg);
        // Null stands for a fault that lasts until it is cleared.
        e["remaining"] = kv.second.remaining < 0 ? Json::Value(Json::nullValue)
                                                 : Json::Value(static_cast<Json::Int64>(kv.second.remaining));
        if (kv.second.match.active)
            e["match"] = kv.second.match.text();
        out[reply_fault_name(kv.first)] = e;
    }
    return out;
}

// Every negative address shares the key -1, and setting a key again replaces its count.
void RegisterFaults::set(int addr, long count) { entries_[addr < 0 ? -1 : addr] = count; }

bool RegisterFaults::fails(uint16_t addr)
{
    // The register's own entry goes before the one for all registers, and a failure charges just
    // one of them. With a count of 1 on a register and 2 on all, its first failure uses its own
    // count and the next two use the shared one.
    for (int key : {static_cast<int>(addr), -1}) {
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second == 0)
            continue;
        // Negative counts skip the decrement and never run out. The iterator is not used again
        // after the erase.
        if (it->second > 0 && --it->second == 0)
            entries_.erase(it);
        return true;
    }
    return false;
}

Json::Value RegisterFaults::json() const
{
    Json::Value out(Json::objectValue);
    for (const auto &kv : entries_)
        out[kv.first < 0 ? std::string("all") : hex16(static_cast<unsigned>(kv.first))] =
            kv.second < 0 ? Json::Value(Json::nullValue) : Json::Value(static_cast<Json::Int64>(kv.second));
    return out;
}

}  // namespace oklsim
