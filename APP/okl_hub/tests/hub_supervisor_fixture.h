// Stand-in servers under a temporary root, driven by supervision passes.
#ifndef HUB_SUPERVISOR_FIXTURE_H
#define HUB_SUPERVISOR_FIXTURE_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hub_fake_servers.h"
#include "okl_basetool.h"
#include "okl_nlv_daemons.h"
#include "temp_root.h"

namespace hubtest {
using namespace std::chrono_literals;

class Supervisor : public ::testing::Test {
protected:
    void SetUp() override
    {
        hubtest::install_fake_servers(root_.dir());
        path_ = getenv("PATH") ? getenv("PATH") : "";
        // The platform directory goes in front, so a program found there wins over one of the same
        // name further along.
        setenv("PATH", (std::string(OKL_HUB_PLATFORM_DIR) + "/bin:" + path_).c_str(), 1);
        for (int i = 0; i < OKL_NLV_DAEMONS_NUMBER; ++i)
            saved_[i] = m_okl_nlv_daemons_process_list[i];
    }
    void TearDown() override
    {
        // Must come before the rows are restored, while the table still describes the servers this
        // test ran.
        okl_nlv_daemons_destory();
        for (int i = 0; i < OKL_NLV_DAEMONS_NUMBER; ++i)
            m_okl_nlv_daemons_process_list[i] = saved_[i];
        setenv("PATH", path_.c_str(), 1);
    }
    const std::string &root() const { return root_.dir(); }
    // Supervision passes every 100 ms until pred holds.
    bool passes_until(const std::function<bool()> &pred, std::chrono::milliseconds limit = 5s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            // The pass comes before the question, so a condition that already holds still costs
            // one pass.
            okl_nlv_daemons_polling_stat();
            if (pred())
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    bool started(size_t row, size_t times)
    {
        return hubtest::fake_starts(root(), hubtest::fifo_names()[row]).size() >= times;
    }
    okltest::TempRoot root_{"/nandflash/bin"};
    std::string path_;
    OBJ_OKL_NLV_DAEMONS_PROCESS saved_[OKL_NLV_DAEMONS_NUMBER];
};

}  // namespace hubtest

#endif
