// Sandbox fixture of the okl_ferry tests: the hardware server on the simulated chassis, an
// application that records the upload announcements it is sent, image and update files
// built in the test, and runs of okl_ferry as the protocol library starts it.
#ifndef FERRY_SBX_SUPPORT_H
#define FERRY_SBX_SUPPORT_H

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hwsrv_sbx_support.h"
#include "okl_test_support.h"

namespace ferrytest {

using namespace std::chrono_literals;

inline std::string ferry_bin() { return okltest::build_dir() + "/bin/okl_ferry"; }
inline std::string progress_file() { return okltest::path("/tmp/okl_ferry.proc.infor"); }
inline bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

inline void put_be(std::vector<u8> &b, u32 v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<u8>(v >> (8 * i)));
}

// A plain main-CPU image.
inline std::vector<u8> plain_image(size_t len)
{
    std::vector<u8> b(len);
    for (size_t i = 0; i < len; ++i)
        b[i] = static_cast<u8>(i * 31 + 7);
    return b;
}

// A sub-chip update file without its leading program size: one descriptor block (64 fixed
// bytes with the chip address and completion count 30, one custom segment, last-block
// flag), the data length and the data.
inline std::vector<u8> update_body(size_t data_len)
{
    std::vector<u8> f;
    f.push_back(64 + 4 + 1);
    std::vector<u8> fixed(64);
    for (size_t i = 0; i < fixed.size(); ++i)
        fixed[i] = static_cast<u8>(i + 1);
    fixed[14] = fixed[15] = fixed[16] = 0;
    fixed[17] = 0x80;  // chip address
    fixed[18] = 0;
    fixed[19] = 30;  // completion wait count
    f.insert(f.end(), fixed.begin(), fixed.end());
    f.insert(f.end(), {3, 0x11, 0x22, 0x33, 0});
    put_be(f, static_cast<u32>(data_len));
    for (size_t i = 0; i < data_len; ++i)
        f.push_back(static_cast<u8>(i * 13 + 5));
    return f;
}

// "OKLUP000", L, and L bytes: the sub-image (L and the body) is a complete update file.
inline std::vector<u8> container(const std::vector<u8> &body, long long len_field = -1)
{
    std::vector<u8> c = {'O', 'K', 'L', 'U', 'P', '0', '0', '0'};
    put_be(c, len_field < 0 ? static_cast<u32>(body.size()) : static_cast<u32>(len_field));
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

// Writes the package under /tmp; its device path.
inline std::string put_package(const std::string &name, const std::vector<u8> &b)
{
    const std::string dev = "/tmp/" + name;
    okltest::write_file(okltest::path(dev), std::string(b.begin(), b.end()));
    return dev;
}

inline Json::Value update_status(int slot) { return okltest::simctl({"status", std::to_string(slot)})["card"]["update"]; }

// Frames of the firmware-update order (0x20) and raw packets a card heard.
inline size_t update_traffic(int slot)
{
    size_t n = 0;
    for (const hwsrvtest::Frame &f : hwsrvtest::frames(slot))
        if (f.order() == 0x20)
            ++n;
    return n + update_status(slot)["packets"].asUInt();
}

// One hardware server per test binary: its start-up (every card brought up) is the long
// part of a run.
class FerryTest : public ::testing::Test {
protected:
    // The slots whose cards must be normal before each test.
    virtual std::vector<int> slots_needed() const { return {}; }

    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || !hwsrvtest::chassis_running())
            return;
        // A fresh state database and library pid file for the server.
        unlink(hwsrvtest::pid_file().c_str());
        unlink(okltest::path("/tmp/db/matrix_server.db").c_str());
        okltest::Log log;
        server() = hwsrvtest::start_server();
        // Events reach registered programs once the server's start-up is over.
        server_up() = !log.wait_for("INIT over time =", 60s).empty();
    }
    static void TearDownTestSuite()
    {
        if (server())
            server()->stop(SIGINT);
        server().reset();
    }
    static std::unique_ptr<okltest::Program> &server()
    {
        static std::unique_ptr<okltest::Program> s;
        return s;
    }
    static bool &server_up()
    {
        static bool up = false;
        return up;
    }

    void SetUp() override
    {
        HWSRV_REQUIRE_CHASSIS();
        ASSERT_TRUE(server_up()) << "the hardware server did not come up";
        for (int s : slots_needed())
            ASSERT_TRUE(hwsrvtest::wait_state(s, 2, 60s)) << "slot " << s << " not up";
        app_ = std::make_unique<hwsrvtest::App>("okl_hub");
        ASSERT_TRUE(app_->opened());
        unlink(progress_file().c_str());
    }
    void TearDown() override { app_.reset(); }

    // okl_ferry with the arguments, to its end: the exit status (-1 when it did not end).
    // While it runs, every distinct progress line is collected (the file starts absent).
    int run_ferry(const std::vector<std::string> &args, std::chrono::seconds limit = 120s)
    {
        std::vector<std::string> argv{ferry_bin()};
        argv.insert(argv.end(), args.begin(), args.end());
        unlink(progress_file().c_str());
        lines_.clear();
        okltest::Program ferry(argv);
        const auto end = std::chrono::steady_clock::now() + limit;
        int st = -1;
        while (std::chrono::steady_clock::now() < end) {
            note_progress();
            st = ferry.wait(50ms);
            if (st != -1)
                break;
        }
        note_progress();
        if (st == -1) {
            ferry.stop(SIGKILL);
            return -1;
        }
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    void note_progress()
    {
        const std::string line = okltest::read_file(progress_file());
        if (!line.empty() && (lines_.empty() || lines_.back() != line))
            lines_.push_back(line);
    }
    // The values of the upload announcements (code 25) the application was sent.
    std::vector<int> announced(std::chrono::milliseconds settle = 1500ms)
    {
        std::this_thread::sleep_for(settle);
        std::vector<int> v;
        for (const hwsrvtest::Event &e : app_->matching(0x2000))
            if (((e.param >> 16) & 0xFF) == 25)
                v.push_back(static_cast<int>(e.param >> 24));
        return v;
    }

    std::unique_ptr<hwsrvtest::App> app_;
    std::vector<std::string> lines_;  // progress lines as they came, each with its LF
};

}  // namespace ferrytest

#endif
