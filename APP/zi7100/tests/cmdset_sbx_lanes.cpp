// EXT-SLOT-VID on the simulated 34-port chassis: crosspoint lanes forced slot to slot,
// port to port and lane to lanes, as okl_simctl xpt shows them. A forced switch makes its
// ports an input and an output on the crosspoint, so these run in their own sandbox.
#include <string>
#include <vector>

#include "cmdset_fixture.h"

namespace {

using cmdsettest::Session;

Json::Value lanes_of(int port) { return okltest::simctl({"xpt"})["routes"][port - 1]["lanes"]; }

// "IN:LANE" of each output lane of the port.
std::vector<std::string> lane_sources(int port)
{
    std::vector<std::string> out;
    for (const auto &l : lanes_of(port))
        out.push_back(l.isMember("lane") ? l["input"].asString() + ":" + l["lane"].asString() : "-");
    return out;
}

using Lanes = std::vector<std::string>;

class CmdsetLanes : public cmdsettest::Chassis {};

TEST_F(CmdsetLanes, RefusedForms)
{
    Session s(h_);
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"EXT-SLOT-VID 1,3,5,17,1", "~01@EXT-SLOT-VID ERR 003\r\n"},
        {"EXT-SLOT-VID 1,3,0,17,1", "~01@EXT-SLOT-VID ERR 003\r\n"},
        {"EXT-SLOT-VID 1,3,1,17,5", "~01@EXT-SLOT-VID ERR 003\r\n"},
        {"EXT-SLOT-VID 1,3,1,3,1", "~01@EXT-SLOT-VID ERR 003\r\n"},
        {"EXT-SLOT-VID 1,35,1,17,1", "~01@EXT-SLOT-VID ERR 003\r\n"},
        {"EXT-SLOT-VID 1,3,1,17", "~01@EXT-SLOT-VID ERR 001\r\n"},
        {"EXT-SLOT-VID 1,3,1,17,1X", "~01@EXT-SLOT-VID ERR 001\r\n"},
        {"EXT-SLOT-VID 0,1", "~01@EXT-SLOT-VID ERR 001\r\n"},
        {"EXT-SLOT-VID 0,1,1", "~01@EXT-SLOT-VID ERR 003\r\n"},
        {"EXT-SLOT-VID 0,18,1", "~01@EXT-SLOT-VID ERR 003\r\n"},
        {"EXT-SLOT-VID 0,4294967297,9", "~01@EXT-SLOT-VID ERR 003\r\n"},
        {"EXT-SLOT-VID 2,5,35", "~01@EXT-SLOT-VID ERR 003\r\n"},
        {"EXT-SLOT-VID 3,1,2", "~01@EXT-SLOT-VID ERR 003\r\n"},
        {"EXT-SLOT-VID X", "~01@EXT-SLOT-VID ERR 001\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.second, s.send(std::string("#") + c.first + "\r")) << c.first;
}

TEST_F(CmdsetLanes, SlotToSlot)
{
    Session s(h_);
    EXPECT_EQ("~01@EXT-SLOT-VID 0,1,9 \r\n", s.send("#EXT-SLOT-VID 0,1,9\r"));
    EXPECT_EQ((Lanes{"1:0", "1:1", "1:2", "1:3"}), lane_sources(17));
    EXPECT_EQ((Lanes{"2:0", "2:1", "2:2", "2:3"}), lane_sources(18));
}

TEST_F(CmdsetLanes, PortToPortLaneByLane)
{
    Session s(h_);
    EXPECT_EQ("~01@EXT-SLOT-VID 2,5,21 \r\n", s.send("#EXT-SLOT-VID 2,5,21\r"));
    EXPECT_EQ((Lanes{"5:0", "5:1", "5:2", "5:3"}), lane_sources(21));
    // The other port of the input's card is skipped.
    EXPECT_EQ("~01@EXT-SLOT-VID 2,5,6 \r\n", s.send("#EXT-SLOT-VID 2,5,6\r"));
}

TEST_F(CmdsetLanes, LaneToLanes)
{
    Session s(h_);
    EXPECT_EQ("~01@EXT-SLOT-VID 1,3,2,23,3 \r\n", s.send("#EXT-SLOT-VID 1,3,2,23,3\r"));
    EXPECT_EQ("3:1", lane_sources(23)[2]);
    EXPECT_EQ("~01@EXT-SLOT-VID 1,9,4,24,* \r\n", s.send("#EXT-SLOT-VID 1,9,4,24,*\r"));
    EXPECT_EQ((Lanes{"9:3", "9:3", "9:3", "9:3"}), lane_sources(24));
}

// Last: it makes every other port an output on the crosspoint.
TEST_F(CmdsetLanes, ZLaneToEveryLaneOfEveryPort)
{
    Session s(h_);
    EXPECT_EQ("~01@EXT-SLOT-VID 1,3,2,*,* \r\n", s.send("#EXT-SLOT-VID 1,3,2,*,*\r"));
    for (int p : {1, 2, 5, 17, 30, 34})
        EXPECT_EQ((Lanes{"3:1", "3:1", "3:1", "3:1"}), lane_sources(p)) << p;
    EXPECT_NE((Lanes{"3:1", "3:1", "3:1", "3:1"}), lane_sources(4)) << "the input's own card is skipped";
}

}  // namespace
