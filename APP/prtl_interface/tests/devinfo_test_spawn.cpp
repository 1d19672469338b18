// A device program started in the background: what the caller sets up before it runs is in
// place before the program's first step, and the caller learns its pid whether its exec
// succeeds or fails.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "okl_test_support.h"
#include "okl_xbar_app_spawn.h"
#include "temp_root.h"

namespace {

class Spawn : public ::testing::Test {
protected:
    // A device program (under /nandflash/bin) with the script body.
    std::string program(const std::string &name, const std::string &body)
    {
        mkdir(root_.path("/nandflash").c_str(), 0755);
        mkdir(root_.path("/nandflash/bin").c_str(), 0755);
        const std::string file = root_.path("/nandflash/bin/" + name);
        okltest::write_file(file, body);
        chmod(file.c_str(), 0755);
        return "/nandflash/bin/" + name;
    }
    okltest::TempRoot root_;
};

TEST_F(Spawn, CallerStepRunsBeforeTheProgram)
{
    const std::string ran = root_.path("/ran");
    const std::string prog = program("first_step", "#!/bin/sh\necho $$ > '" + ran + "'\n");
    pid_t seen = 0;
    bool ran_before = true;
    pid_t started = 0;
    ASSERT_EQ(0, okl_app::start_detached(prog.c_str(), {}, &started, [&](pid_t pid) {
                  seen = pid;
                  // Long enough for a program that did not wait to have written its file.
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  ran_before = access(ran.c_str(), F_OK) == 0;
              }));
    EXPECT_GT(seen, 0);
    EXPECT_EQ(seen, started);
    EXPECT_FALSE(ran_before);
    ASSERT_TRUE(okltest::eventually([&] { return !okltest::read_file(ran).empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(std::to_string(started) + "\n", okltest::read_file(ran)) << "the pid is the program's own";
}

TEST_F(Spawn, FailedExecStillNamesItsProcess)
{
    const std::string prog = program("broken", "#!/nonexistent/interpreter\n");
    pid_t seen = 0;
    pid_t started = 0;
    EXPECT_EQ(-1, okl_app::start_detached(prog.c_str(), {}, &started, [&](pid_t pid) { seen = pid; }));
    EXPECT_GT(seen, 0);
    EXPECT_EQ(seen, started);
    started = -5;
    EXPECT_EQ(-1, okl_app::start_detached("/nandflash/bin/missing", {}, &started));
    EXPECT_EQ(-5, started) << "nothing was started";
}

}  // namespace
