// okl_cfgtool in the sandbox: the system of okl_hub's sandbox tests (hardware server,
// okl_hub, stand-in control servers), a settled configuration.json, and a run of the tool
// as the LOAD starter does it.
#ifndef CFGTOOL_SBX_SUPPORT_H
#define CFGTOOL_SBX_SUPPORT_H

#include "hub_sbx_support.h"

namespace cfgsbx {

using namespace std::chrono_literals;
using hubtest::path;

inline const char *kWeb = "/nandflash/webserver/thttpd/www";

// Card slots of the simulated chassis that hold a card.
inline std::vector<int> chassis_card_slots()
{
    const Json::Value st = okltest::simctl({"status"});
    std::vector<int> r;
    const int slots = st["ports"].asInt() / 2;
    for (const Json::Value &s : st["slots"]) {
        const int slot = s["slot"].asInt();
        if (slot >= 1 && slot <= slots && s["card"].isObject() && s["present"].asBool())
            r.push_back(slot);
    }
    return r;
}

// configuration.json once every card is working in it and it has not changed for 2 s.
inline std::string settled_configuration(const std::vector<int> &slots, std::chrono::seconds limit = 120s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string last;
    while (std::chrono::steady_clock::now() < end) {
        const std::string t = hubtest::configuration_text();
        const Json::Value v = hubtest::parse_json(t);
        bool all = v.isObject() && !slots.empty();
        for (int s : slots)
            all = all && v["data"]["card"][s - 1]["type"].asInt() >= 0;
        if (all && t == last)
            return t;
        last = t;
        std::this_thread::sleep_for(2s);
    }
    return std::string();
}

struct ToolRun {
    int status = -1;
    std::string log_text;
    Json::Value log;
    bool has(const std::string &key, const std::string &msg) const
    {
        for (const char *l : {"errors", "warnings"})
            for (const Json::Value &r : log["details"][l])
                if (r["key"].asString() == key && r["message"].asString() == msg)
                    return true;
        return false;
    }
    size_t records() const { return log["details"]["errors"].size() + log["details"]["warnings"].size(); }
};

// The upload put where LOAD leaves it, then "okl_cfgtool -R /tmp/CONFIGURATION.JSON".
inline ToolRun run_tool(const std::string &upload, std::chrono::seconds limit = 120s)
{
    okltest::write_file(path("/tmp/CONFIGURATION.JSON"), upload);
    ToolRun r;
    r.status = okltest::run({"okl_cfgtool", "-R", "/tmp/CONFIGURATION.JSON"}, nullptr, limit);
    r.log_text = hubtest::read_file(std::string(kWeb) + "/config_log.json");
    r.log = hubtest::parse_json(r.log_text);
    return r;
}

inline std::string compact(const Json::Value &v)
{
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

}  // namespace cfgsbx

#endif
