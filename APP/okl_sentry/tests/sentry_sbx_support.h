// Sandbox tests of okl_sentry: the hardware server on the simulated chassis, a registered
// listener that records the alarm events (0x100) the server forwards, and okl_sentry
// itself; checked through the segment files, the status file, the tuning file, the
// simulator's fan board and frame logs.
#ifndef SENTRY_SBX_SUPPORT_H
#define SENTRY_SBX_SUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "hwsrv_sbx_support.h"

namespace sentrytest {

using namespace hwsrvtest;

// Every card present in the chassis is working (state 2 in the state database).
inline bool cards_working(std::chrono::milliseconds t)
{
    const Json::Value st = okltest::simctl({"status"});
    std::vector<int> slots;
    for (const Json::Value &s : st["slots"])
        if (s["present"].asBool() && s["slot"].asInt() <= st["ports"].asInt() / 2)
            slots.push_back(s["slot"].asInt());
    return okltest::eventually(
        [&] {
            for (int s : slots)
                if (card_state(s) != 2)
                    return false;
            return true;
        },
        t);
}

// The server up and its start-up over, the listener registered, then okl_sentry (unless
// start_sentry is false).
struct Rig {
    std::unique_ptr<okltest::Program> server;
    std::unique_ptr<App> listener;
    std::unique_ptr<okltest::Program> sentry;
    bool ready = false;

    bool up(bool start_sentry = true)
    {
        Log log;
        server = start_server();
        if (log.wait_for("INIT over time =", 60s).empty() || !cards_working(60s))
            return false;
        listener = std::make_unique<App>("okl_alarmrec");
        if (!listener->opened())
            return false;
        if (start_sentry && !start())
            return false;
        ready = true;
        return true;
    }
    // Starts okl_sentry and waits for the end of its start-up (the status file).
    bool start()
    {
        Log log;
        sentry = std::make_unique<okltest::Program>(std::vector<std::string>{"okl_sentry"});
        return !log.wait_for("create mmap file, return = ", 20s).empty() &&
               okltest::eventually([] { return status_digits().size() == 7; }, 30s);
    }
    void down()
    {
        if (sentry)
            sentry->stop(SIGTERM, 5s);
        sentry.reset();
        listener.reset();
        if (server)
            server->stop(SIGTERM, 5s);
        server.reset();
    }

    static std::string status_digits() { return okltest::read_file(okltest::path("/tmp/tmp_emonitor_status.cfg")); }
};

// A segment file parsed as JSON up to its first zero byte (null when not valid).
inline Json::Value segment(const std::string &name, std::string *text = nullptr)
{
    const std::string raw = okltest::read_file(okltest::path("/tmp/" + name));
    const std::string t = raw.substr(0, raw.find('\0'));
    if (text)
        *text = t;
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string err;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (t.empty() || !r->parse(t.data(), t.data() + t.size(), &v, &err))
        return Json::Value();
    return v;
}

// The record of a list segment whose name starts with prefix (null when none).
inline Json::Value record(const std::string &seg, const std::string &prefix, const std::string &member = "",
                          int value = 0)
{
    const Json::Value s = segment(seg);
    for (const Json::Value &r : s["value"])
        if (r["name"].asString().rfind(prefix, 0) == 0 && (member.empty() || r[member].asInt() == value))
            return r;
    return Json::Value();
}

// Card labels of both languages: "Slot_3" / "子板_3" (with the card's name or without).
inline bool names_slot(const Json::Value &r, int slot)
{
    const std::string n = r["name"].asString();
    for (const std::string p : {"Slot_", "子板_"}) {
        const std::string s = p + std::to_string(slot);
        if (n == s || n.rfind(s + " (", 0) == 0)
            return true;
    }
    return false;
}

inline int records_of_slot(const std::string &seg, int slot)
{
    int n = 0;
    const Json::Value s = segment(seg);
    for (const Json::Value &r : s["value"])
        n += names_slot(r, slot) ? 1 : 0;
    return n;
}

inline Json::Value record_of_slot(const std::string &seg, int slot)
{
    const Json::Value s = segment(seg);
    for (const Json::Value &r : s["value"])
        if (names_slot(r, slot))
            return r;
    return Json::Value();
}

// Alarm events of one type and id (bits 31..24 and 23..16 of the parameter).
inline std::vector<Event> alarms(App &app, int type, int id)
{
    std::vector<Event> out;
    for (const Event &e : app.events())
        if ((e.bits & 0x100) && static_cast<int>(e.param >> 24) == type && static_cast<int>((e.param >> 16) & 0xFF) == id)
            out.push_back(e);
    return out;
}

inline bool change_card(int slot, const std::string &fields)
{
    int rc = -1;
    const Json::Value v = okltest::simctl({"card", std::to_string(slot), fields}, &rc);
    return rc == 0 && v.isObject();
}

// Fan levels the simulated fan board holds.
inline std::vector<int> fan_levels()
{
    std::vector<int> out;
    const Json::Value st = okltest::simctl({"status", "20"});
    for (const Json::Value &f : st["card"]["fans"])
        out.push_back(f["level"].asInt());
    return out;
}

// Parameter-service frames (order 0x80) a card heard with this sub-command and code.
inline std::vector<Frame> param_frames(int slot, int sub, int code)
{
    std::vector<Frame> out;
    for (const Frame &f : frames(slot))
        if (!f.broadcast && f.bytes.size() > 6 && f.order() == 0x80 && f.bytes[4] == sub && f.bytes[6] == code)
            out.push_back(f);
    return out;
}

// The all-fans level frames the fan board heard (40 bytes, eight entries), with their level.
inline std::vector<int> all_fans_levels_sent()
{
    std::vector<int> out;
    for (const Frame &f : param_frames(20, 0x01, 0x23))
        if (f.bytes.size() == 40)
            out.push_back(f.bytes[9]);
    return out;
}

inline std::string tuning_text(int base, int retain, int step, int var)
{
    return "temp_base_val=" + std::to_string(base) + "\ntemp_retain_time=" + std::to_string(retain) +
           "\ntemp_step=" + std::to_string(step) + "\nvariance_threshold=" + std::to_string(var) + "\n";
}
inline std::string tuning_path() { return okltest::path("/nandflash/config/temperature_check.cfg"); }

}  // namespace sentrytest

#define SENTRY_REQUIRE(rig)                                       \
    do {                                                          \
        HWSRV_REQUIRE_CHASSIS();                                  \
        ASSERT_TRUE((rig).ready) << "server or monitor not up";   \
    } while (0)

#endif
