// Agent commands and helpers of the video and seamless switching tests: an application
// agent stashes and commits, the core agent (brought up as the hardware server does it)
// receives the event; the tests read the crosspoint, the cards' frames and tabconnect.
#ifndef XBAR_VIDEO_CMDS_H
#define XBAR_VIDEO_CMDS_H

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "okl_dbTableCardSeamless.h"
#include "okl_dbTableConnect.h"
#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_sbx_helpers.h"

namespace xbartest {

// "IN>OUT" -> {IN, OUT}; {-1, -1} when malformed.
inline std::pair<long, long> route_of(const std::string &tok)
{
    const size_t gt = tok.find('>');
    if (gt == std::string::npos)
        return {-1, -1};
    try {
        return {std::stol(tok.substr(0, gt)), std::stol(tok.substr(gt + 1))};
    } catch (...) {
        return {-1, -1};
    }
}

// "vsw IN>OUT ..." stashes every route, then commits once: "R1 R2 ... done N".
inline AgentCommand g_cmd_vsw("vsw", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string tok, out;
    while (in >> tok) {
        const auto r = route_of(tok);
        okl_xbar_set_video_switch(h, static_cast<u32>(r.first), static_cast<u32>(r.second));
        out += std::to_string(ex_okl_xbar_stash_video_switch_data(h, static_cast<u32>(r.first),
                                                                   static_cast<u32>(r.second))) +
               " ";
    }
    return out + "done " + std::to_string(ex_okl_xbar_set_video_switch_done(h));
});

// "vstash IN OUT" -> the stash's result (okl_ name, the forwarding call).
inline AgentCommand g_cmd_vstash("vstash", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    long a = -1, b = -1;
    in >> a >> b;
    return std::to_string(okl_xbar_stash_video_switch_data(h, static_cast<u32>(a), static_cast<u32>(b)));
});

// "vdone" -> the commit's result (okl_ name, the forwarding call).
inline AgentCommand g_cmd_vdone("vdone", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    return std::to_string(okl_xbar_set_video_switch_done(h));
});

// "vstate OUT ..." -> the recorded inputs, blank separated.
inline AgentCommand g_cmd_vstate("vstate", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string out;
    long p = 0;
    while (in >> p)
        out += (out.empty() ? "" : " ") + std::to_string(okl_xbar_get_video_switch_state(h, static_cast<u32>(p)));
    return out;
});

// "vgroup G PORT ..." -> okl_xbar_set_switch_group for video.
inline AgentCommand g_cmd_vgroup("vgroup", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    int g = 0;
    in >> g;
    std::vector<int32_t> ports;
    int32_t p = 0;
    while (in >> p)
        ports.push_back(p);
    return std::to_string(
        okl_xbar_set_switch_group(h, em_matrix_port_v, g, ports.data(), static_cast<int>(ports.size())));
});

// "sml SLOT" -> tabcardseamless: "outport free_inbuffer user_inport swchip_in1 swchip_in2".
inline AgentCommand g_cmd_sml("sml", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    int slot = 0;
    in >> slot;
    std::string out;
    for (int f = em_field_seamless_outport; f <= em_field_seamless_sw_in2; ++f)
        out += (out.empty() ? "" : " ") + std::to_string(okl_db_cardsml_get_record(slot, f));
    return out;
});

// "smlrefresh SLOT VALUE" -> ex_okl_xbar_refresh_seamless_switch.
inline AgentCommand g_cmd_smlrefresh("smlrefresh", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    long slot = 0, value = 0;
    in >> slot >> value;
    ex_okl_xbar_refresh_seamless_switch(h, static_cast<u16>(slot), static_cast<u32>(value));
    return std::string("ok");
});

// Frames slot heard after its first `before` frames.
inline std::vector<std::string> heard_after(int slot, size_t before)
{
    std::vector<std::string> out;
    const Json::Value frames = heard_full(slot);
    for (Json::ArrayIndex i = static_cast<Json::ArrayIndex>(before); i < frames.size(); ++i)
        out.push_back(frames[i]["hex"].asString());
    return out;
}

inline Json::Value card_status(int slot) { return okltest::simctl({"status", std::to_string(slot)})["card"]; }

// Every output lane of out carries the same lane of input in.
inline bool all_lanes_from(int out, int in)
{
    const Json::Value lanes = xpt_route(out)["lanes"];
    if (lanes.size() != 4)
        return false;
    for (Json::ArrayIndex k = 0; k < 4; ++k) {
        if (lanes[k]["input"].asInt() != in || lanes[k]["lane"].asInt() != static_cast<int>(k))
            return false;
    }
    return true;
}

// Every output lane of out holds the parking code.
inline bool all_lanes_parked(int out)
{
    const Json::Value lanes = xpt_route(out)["lanes"];
    if (lanes.size() != 4)
        return false;
    return std::all_of(lanes.begin(), lanes.end(), [](const Json::Value &l) { return l["parked"].asBool(); });
}

// Lines of the log, since the reader's position, that contain every needle.
inline std::vector<std::string> log_lines(const okltest::Log &log, const std::vector<std::string> &needles)
{
    std::vector<std::string> out;
    for (const auto &l : log.lines()) {
        if (std::all_of(needles.begin(), needles.end(),
                        [&](const std::string &n) { return l.find(n) != std::string::npos; }))
            out.push_back(l);
    }
    return out;
}

// The shared core and application of ChassisUp; each test sets up the routes it relies on.
class VideoChassis : public ChassisUp {
protected:
    // Disconnects the outputs (a commit of input 0 to each), so that a test starts from
    // known routes; the core's events are dropped.
    void park(const std::vector<int> &outputs)
    {
        std::string cmd = "vsw";
        for (int o : outputs)
            cmd += " 0>" + std::to_string(o);
        app_->ask(cmd);
        drain_core();
    }
    std::map<int, size_t> frame_counts(const std::vector<int> &slots)
    {
        std::map<int, size_t> m;
        for (int s : slots)
            m[s] = heard_full(s).size();
        return m;
    }
};

}  // namespace xbartest

#endif
