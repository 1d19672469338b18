// Fixture of the plug-in tests: a recording EPLD and an open register descriptor on it.
#ifndef XPT_FIXTURE_H
#define XPT_FIXTURE_H

#include <gtest/gtest.h>

#include "okl_basespp.h"
#include "xpt_fake_epld.h"
#include "xpt_testkit.h"

namespace xpttest {

class EpldTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(fd_, 0) << "okl_bspp_open on the fake EPLD"; }
    void TearDown() override { okl_bspp_close(fd_); }

    std::vector<std::string> steps_and_clear()
    {
        auto s = steps(epld_.trace());
        epld_.clear();
        return s;
    }

    FakeEpld epld_;
    int fd_ = okl_bspp_open();
};

}  // namespace xpttest

#define XPT_LOAD(var, ports)                                          \
    xpttest::Plugin var(ports);                                       \
    ASSERT_NE(var.api(), nullptr) << "loading " << (ports) << "qz: " << var.error()

#endif
