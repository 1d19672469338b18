// The main-processor update tests' fixture: a core and an updating application, the
// update card of slot 2, images under the root, and what the card and the core saw.
#ifndef XBAR_IAP_MAIN_FIXTURE_H
#define XBAR_IAP_MAIN_FIXTURE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"
#include "xbar_card_setup.h"
#include "xbar_iap_commands.h"

namespace xbartest::iapmain {

using namespace std::chrono_literals;

inline constexpr int kSlot = 2;        // input card, type 54, main-CPU update supported
inline constexpr int kType = 54;
inline constexpr int kPayload = 507;
inline const std::string kStart = std::to_string(0x8000 | kSlot);

inline std::vector<u8> image(size_t len)
{
    std::vector<u8> b(len);
    for (size_t i = 0; i < len; ++i)
        b[i] = static_cast<u8>(i * 37 + 11);
    return b;
}

inline std::string put_image(const std::string &name, const std::vector<u8> &b)
{
    const std::string dev = "/tmp/" + name;
    okltest::write_file(okltest::path(dev), std::string(b.begin(), b.end()));
    return dev;
}

inline Json::Value update_status(int slot) { return okltest::simctl({"status", std::to_string(slot)})["card"]["update"]; }

// Packet frames the card heard after its first `from` frames: {packet id, len, hex of the
// first 16 bytes}.
inline std::vector<Json::Value> packets(int slot, size_t from)
{
    std::vector<Json::Value> p;
    const auto all = xbartest::heard(slot);
    for (size_t i = from; i < all.size(); ++i)
        if (all[i].isMember("packet"))
            p.push_back(all[i]);
    return p;
}
inline size_t heard_count(int slot) { return xbartest::heard(slot).size(); }

inline bool heard_frame(int slot, const std::string &hex)
{
    for (const auto &f : xbartest::heard(slot))
        if (f["hex"].asString() == hex)
            return true;
    return false;
}

class MainCpuUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        core_ = std::make_unique<Agent>("okl_hwsrv");
        ASSERT_EQ("ok", core_->ask("open").substr(0, 2));
        ferry_ = std::make_unique<Agent>("okl_ferry");
        ASSERT_EQ("ok", ferry_->ask("open").substr(0, 2));
    }
    // Every card of the chassis, as the hardware server brings them up.
    void bring_up()
    {
        ASSERT_EQ("ok", core_->ask("bringup", kBringupWait).substr(0, 2));
        core_events(100);  // the direction events of the bring-up
    }
    // A fresh card in the update slot, with extra update settings.
    void fresh_card(const Json::Value &update)
    {
        Json::Value extra;
        extra["update"] = update;
        ASSERT_TRUE(xbartest::replace_card(kSlot, xbartest::chassis_card(kSlot, extra)));
        bring_up();
    }
    // The events the core received, as "BITS PARAM", until none comes within ms.
    std::vector<std::string> core_events(int ms = 1000)
    {
        std::vector<std::string> out;
        for (;;) {
            std::istringstream in(core_->ask("fromapp " + std::to_string(ms)));
            std::string rc, src, tid, param, bits;
            in >> rc >> src >> tid >> param >> bits;
            if (rc != "1")
                return out;
            out.push_back(bits + " " + param);
        }
    }

    std::unique_ptr<Agent> core_;
    std::unique_ptr<Agent> ferry_;
};

}  // namespace xbartest::iapmain

#endif
