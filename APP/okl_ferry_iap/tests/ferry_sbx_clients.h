// The whole system (hardware server, okl_hub, its control servers) with two greeted TCP
// clients: the uploader and another client that hears what every client hears.
#ifndef FERRY_SBX_CLIENTS_H
#define FERRY_SBX_CLIENTS_H

#include <memory>

#include "ferry_sbx_upload.h"
#include "hub_sbx_whole_system.h"

namespace ferrytest {

class TwoClients : public ::testing::Test {
protected:
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        hubtest::start_whole_system({});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(srvtest::udp_bound(50000, 60s));
        connect();
    }
    // New clients (after a restart of the system too), each greeted.
    void connect()
    {
        ASSERT_TRUE(srvtest::tcp_ready(5000, 60s));
        up_ = std::make_unique<srvtest::TcpClient>(5000);
        other_ = std::make_unique<srvtest::TcpClient>(5000);
        ASSERT_TRUE(up_->connected() && other_->connected());
        ASSERT_TRUE(greet(up(), [&](const std::string &s) { up().send(s); }, 60s));
        ASSERT_TRUE(greet(other(), [&](const std::string &s) { other().send(s); }, 60s));
    }
    srvtest::TcpClient &up() { return *up_; }
    srvtest::TcpClient &other() { return *other_; }

    std::unique_ptr<srvtest::TcpClient> up_, other_;
};

}  // namespace ferrytest

#endif
