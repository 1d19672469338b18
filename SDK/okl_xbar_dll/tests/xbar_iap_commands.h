// Agent commands of the firmware-update tests: the three update calls, the progress
// getters, a watcher that records the progress another process publishes, and a wrapper
// that runs a command while the session's hardware lock cannot be taken.
#ifndef XBAR_IAP_COMMANDS_H
#define XBAR_IAP_COMMANDS_H

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "okl_dbTableCard.h"
#include "okl_xbar_iap_intra.h"
#include "xbar_agent.h"

namespace xbartest {

// "iapmain SLOT PATH TYPE DIR", "iapforce SLOT PATH", "iapsub SLOT PATH TYPE DIR" (PATH "-"
// is NULL): the result.
inline AgentCommand cmd_iapmain("iapmain", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
    u32 slot = 0;
    std::string path;
    int type = 0, dir = 0;
    in >> slot >> path >> type >> dir;
    return std::to_string(okl_xbar_iap_card_mainCPU(h, slot, path == "-" ? nullptr : path.c_str(),
                                                    static_cast<s16>(type), static_cast<EM_MATRIX_IO_TYPE>(dir)));
});
inline AgentCommand cmd_iapforce("iapforce", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
    u32 slot = 0;
    std::string path;
    in >> slot >> path;
    return std::to_string(okl_xbar_iap_card_force_mainCPU(h, slot, path == "-" ? nullptr : path.c_str()));
});
inline AgentCommand cmd_iapsub("iapsub", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
    u32 slot = 0;
    std::string path;
    int type = 0, dir = 0;
    in >> slot >> path >> type >> dir;
    return std::to_string(okl_xbar_iap_card_SubChip(h, slot, path == "-" ? nullptr : path.c_str(),
                                                    static_cast<s16>(type), static_cast<EM_MATRIX_IO_TYPE>(dir)));
});

// "progress SLOT": "PCT SLOTID FLAG".
inline AgentCommand cmd_progress("progress", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
    u32 slot = 0;
    in >> slot;
    return std::to_string(okl_xbar_get_iap_process_PCT(h, slot)) + " " +
           std::to_string(okl_xbar_get_iap_process_slotID(h)) + " " +
           std::to_string(okl_db_card_get_iap_process_flag(static_cast<int>(slot)));
});

// "watch SLOT MS": polls the progress until an update of some slot has been seen to start
// and end (or MS pass): "pcts=P1,P2,... slots=S1,... max=M" with each change of the slot's
// percent while an update ran.
inline AgentCommand cmd_watch("watch", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
    u32 slot = 0;
    int ms = 0;
    in >> slot >> ms;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<int> pcts;
    std::set<int> slots;
    bool running = false;
    int max = -1;
    while (std::chrono::steady_clock::now() < end) {
        const int s = okl_xbar_get_iap_process_slotID(h);
        if (s != 0) {
            running = true;
            slots.insert(s);
            const int p = okl_xbar_get_iap_process_PCT(h, slot);
            max = std::max(max, p);
            if (pcts.empty() || pcts.back() != p)
                pcts.push_back(p);
        } else if (running) {
            break;
        }
        usleep(5 * 1000);
    }
    std::string r = "pcts=";
    for (size_t i = 0; i < pcts.size(); ++i)
        r += (i ? "," : "") + std::to_string(pcts[i]);
    r += " slots=";
    for (int s : slots)
        r += std::to_string(s) + ",";
    return r + " max=" + std::to_string(max);
});

// "nolock COMMAND...": the command with the EPLD descriptor hidden, so the hardware lock's
// file layer fails.
inline AgentCommand cmd_nolock("nolock", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) -> std::string {
    std::string cmd;
    in >> cmd;
    auto it = agent_commands().find(cmd);
    if (it == agent_commands().end())
        return "unknown " + cmd;
    const int spp = h->sppfd;
    h->sppfd = -1;
    const std::string r = it->second(h, in);
    h->sppfd = spp;
    return r;
});

// The percents of a watch answer.
inline std::vector<int> watched_pcts(const std::string &answer)
{
    std::vector<int> v;
    const size_t at = answer.find("pcts=");
    if (at == std::string::npos)
        return v;
    std::istringstream in(answer.substr(at + 5, answer.find(' ', at) - at - 5));
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            v.push_back(std::stoi(item));
    return v;
}

}  // namespace xbartest

#endif
