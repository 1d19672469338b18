#include "faults.h"

#include <algorithm>

#include "text_util.h"

namespace oklsim {

namespace {

struct FaultInfo {
    ReplyFault kind;
    const char *name;
    bool arg;
    long min, max;
};

const FaultInfo kFaults[] = {
    {ReplyFault::delay, "delay", true, 0, 60000},
    {ReplyFault::silence, "silence", false, 0, 0},
    {ReplyFault::status, "status", true, 0, 255},
    {ReplyFault::noise, "noise", true, 1, 4096},
    {ReplyFault::eb, "eb", false, 0, 0},
    {ReplyFault::overlong, "overlong", true, 1, 65536},
};

const FaultInfo &info(ReplyFault f)
{
    for (const auto &i : kFaults)
        if (i.kind == f)
            return i;
    return kFaults[0];
}

bool consume(FaultEntry &e)
{
    if (e.remaining == 0)
        return false;
    if (e.remaining > 0)
        --e.remaining;
    return true;
}

}  // namespace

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

bool reply_fault_takes_arg(ReplyFault f, long &min, long &max)
{
    const FaultInfo &i = info(f);
    min = i.min;
    max = i.max;
    return i.arg;
}

ReplyFaults::Outcome ReplyFaults::apply(Bytes &reply)
{
    Outcome o;
    for (auto &kv : entries_) {
        if (!consume(kv.second))
            continue;
        o.applied.push_back(reply_fault_name(kv.first));
        long arg = kv.second.arg;
        switch (kv.first) {
        case ReplyFault::silence:
            o.dropped = true;
            break;
        case ReplyFault::delay:
            o.delay_ms = static_cast<uint64_t>(arg);
            break;
        case ReplyFault::status:
            if (reply.size() > 4)
                reply[4] = static_cast<uint8_t>(arg);
            break;
        case ReplyFault::noise: {
            // Line noise before the frame; never the start byte, so the frame stays findable.
            Bytes noise;
            for (long i = 0; i < arg; ++i) {
                noise_seed_ = noise_seed_ * 1103515245u + 12345u;
                uint8_t b = static_cast<uint8_t>(noise_seed_ >> 16);
                noise.push_back(b == 0xEB ? 0x00 : b);
            }
            reply.insert(reply.begin(), noise.begin(), noise.end());
            break;
        }
        case ReplyFault::eb: {
            size_t at = std::max<size_t>(2, reply.size() / 2);
            at = std::min(at, reply.size());
            reply.insert(reply.begin() + static_cast<long>(at), 0xEB);
            break;
        }
        case ReplyFault::overlong: {
            // The frame announces and carries more than it should; past com_len 255 the card
            // simply keeps sending.
            size_t extra = static_cast<size_t>(arg);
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
        e["remaining"] = kv.second.remaining < 0 ? Json::Value(Json::nullValue)
                                                 : Json::Value(static_cast<Json::Int64>(kv.second.remaining));
        out[reply_fault_name(kv.first)] = e;
    }
    return out;
}

void RegisterFaults::set(int addr, long count) { entries_[addr < 0 ? -1 : addr] = count; }

bool RegisterFaults::fails(uint16_t addr)
{
    for (int key : {static_cast<int>(addr), -1}) {
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second == 0)
            continue;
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
