// Inner-signal sockets: bound paths, over-long names, stale socket files and sends and
// receives that never block.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "okl_intra_matrix_dll.h"
#include "xbar_temp_root.h"

namespace {

// Opens inner-signal queues on socket paths under a temporary root and checks both the return
// codes and the files left on disk. One message struct serves both directions: before a send its
// name holds the destination path, after a receive it holds the path of the sender. A test closes
// the handles it opened, and the name kept in a handle decides which file that close removes.
class MqSockets : public ::testing::Test {
protected:
    std::string path(const std::string &name) const { return root_.dir() + "/var/run/" + name; }
    xbartest::TempRoot root_;
};

TEST_F(MqSockets, NameLengthLimit)
{
    const std::string base = root_.dir() + "/var/run/";
    // The subtractions below are unsigned, so a base longer than 107 characters would wrap and ask
    // for a huge string.
    ASSERT_LT(base.size(), 100u);
    // A Linux socket address has 108 bytes for the path. With a base of 30 characters, 77 letters
    // make 107 and leave room for the terminator, while 78 make 108 and leave none.
    const std::string ok = base + std::string(107 - base.size(), 'a');
    const std::string too_long = base + std::string(108 - base.size(), 'b');
    OBJ_OKL_XBAR_MQ_HANDLE *h = okl_xbar_mq_open(ok.c_str());
    ASSERT_NE(nullptr, h);
    EXPECT_STREQ(ok.c_str(), h->mqlink_name);
    EXPECT_EQ(0, okl_xbar_mq_close(h));
    EXPECT_NE(0, access(ok.c_str(), F_OK)) << "the file is removed at close";
    EXPECT_EQ(nullptr, okl_xbar_mq_open(too_long.c_str()));
    EXPECT_EQ(nullptr, okl_xbar_mq_open(nullptr));
}

TEST_F(MqSockets, StaleSocketFileIsTakenOver)
{
    OBJ_OKL_XBAR_MQ_HANDLE *first = okl_xbar_mq_open(path("okl_hub_77").c_str());
    ASSERT_NE(nullptr, first);
    close(first->mqdes);  // a process that ended without closing leaves the file
    // The descriptor is closed already; -1 and the empty name leave the close below no descriptor
    // to close twice and no file to remove.
    first->mqdes = -1;
    first->mqlink_name[0] = '\0';
    okl_xbar_mq_close(first);
    ASSERT_EQ(0, access(path("okl_hub_77").c_str(), F_OK));
    OBJ_OKL_XBAR_MQ_HANDLE *second = okl_xbar_mq_open(path("okl_hub_77").c_str());
    ASSERT_NE(nullptr, second);
    okl_xbar_mq_close(second);
}

TEST_F(MqSockets, SendAndReceiveWithoutBlocking)
{
    OBJ_OKL_XBAR_MQ_HANDLE *a = okl_xbar_mq_open(path("a_1").c_str());
    OBJ_OKL_XBAR_MQ_HANDLE *b = okl_xbar_mq_open(path("b_2").c_str());
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);

    OBJ_OKL_XBAR_MQ_MSG msg{};
    EXPECT_LT(okl_xbar_mq_recvfrom(b->mqdes, &msg), 0) << "empty socket returns at once";
    EXPECT_EQ(0, msg.objnamelen);

    const std::string dest = path("b_2");
    std::memcpy(msg.objname, dest.c_str(), dest.size() + 1);
    msg.objnamelen = static_cast<int>(dest.size());
    std::strcpy(msg.date, "$(a[1]_1,msg,2,1,20)");
    msg.datelen = static_cast<int>(std::strlen(msg.date));
    EXPECT_EQ(msg.datelen, okl_xbar_mq_sendto(a->mqdes, &msg));

    OBJ_OKL_XBAR_MQ_MSG got{};
    ASSERT_EQ(msg.datelen, okl_xbar_mq_recvfrom(b->mqdes, &got));
    EXPECT_EQ(0, std::memcmp(got.date, msg.date, static_cast<size_t>(msg.datelen)));
    EXPECT_EQ(path("a_1"), std::string(got.objname, static_cast<size_t>(got.objnamelen)));

    // Nobody bound at the destination: an error, no blocking.
    const std::string gone = path("gone_3");
    std::memcpy(msg.objname, gone.c_str(), gone.size() + 1);
    msg.objnamelen = static_cast<int>(gone.size());
    EXPECT_LT(okl_xbar_mq_sendto(a->mqdes, &msg), 0);

    // One more than the longest path that fits, refused whatever the name field still holds.
    msg.objnamelen = 108;
    EXPECT_EQ(-1, okl_xbar_mq_sendto(a->mqdes, &msg));
    EXPECT_EQ(-1, okl_xbar_mq_sendto(a->mqdes, nullptr));
    okl_xbar_mq_close(a);
    okl_xbar_mq_close(b);
}

}  // namespace
