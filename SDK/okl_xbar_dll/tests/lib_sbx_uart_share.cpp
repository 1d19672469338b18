// The card UART is one port that every process with a session has open: a session that
// opens or closes (setting the port up, flushing it) while another process is in the
// middle of a card exchange must neither spoil that exchange nor leave its reader waiting
// with the hardware lock held.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "xbar_sbx_helpers.h"

namespace {

using namespace xbartest;
using namespace std::chrono_literals;

// The first input or output card that the bring-up read ("ok S:TYPE:DIR ...").
unsigned first_card_slot(const std::string &bringup)
{
    std::istringstream in(bringup.substr(2));
    std::string entry;
    while (in >> entry) {
        unsigned slot = 0, type = 0, dir = 9;
        if (std::sscanf(entry.c_str(), "%u:%u:%u", &slot, &type, &dir) == 3 && slot <= 17 &&
            (dir == em_matrix_in || dir == em_matrix_out))
            return slot;
    }
    return 0;
}

class UartShare : public ChassisUp {};

TEST_F(UartShare, ExchangesGoOnWhileOtherSessionsOpenAndClose)
{
    const unsigned slot = first_card_slot(bringup_);
    ASSERT_NE(0u, slot) << bringup_;
    Agent churn("okl_streamd");
    std::atomic<bool> done{false};
    std::atomic<int> cycles{0};
    std::string churn_error;
    std::thread opener([&] {
        while (!done.load()) {
            const std::string o = churn.ask("open", 60s);
            const std::string c = churn.ask("close", 60s);
            if (o.substr(0, 2) != "ok" || c.substr(0, 1) == "<") {
                churn_error = o + " / " + c;
                return;
            }
            ++cycles;
        }
    });
    int failed = 0;
    std::string first_failure;
    const auto end = std::chrono::steady_clock::now() + 20s;
    int polls = 0;
    while (std::chrono::steady_clock::now() < end || cycles.load() < 20) {
        const std::string r = core_->ask("repoll " + std::to_string(slot), 60s);
        ++polls;
        if (r.compare(0, 2, "0 ") != 0 && failed++ == 0)
            first_failure = r;
        if (r.substr(0, 1) == "<" || std::chrono::steady_clock::now() > end + 120s)
            break;
    }
    done = true;
    opener.join();
    EXPECT_EQ("", churn_error);
    EXPECT_GE(cycles.load(), 20);
    EXPECT_EQ(0, failed) << "of " << polls << " polls; first: " << first_failure;
}

}  // namespace
