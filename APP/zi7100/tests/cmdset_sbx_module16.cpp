// Module commands on the 16-port simulated chassis: the '*' forms follow the chassis size.
#include <string>
#include <vector>

#include "cmdset_fixture.h"

namespace {

using cmdsettest::Session;

// The test counts the lines each '*' query returns and asks for the first number past the end,
// which must give ERR 003.
class CmdsetModule16 : public cmdsettest::Chassis {};

TEST_F(CmdsetModule16, StarFormsFollowTheChassisSize)
{
    Session s(h_);
    const std::vector<std::string> all = cmdsettest::lines_of(s.send("#MODULE-INFO? *\r"));
    // An ASSERT, since all[3] and all[8] are indexed below.
    ASSERT_EQ(15u, all.size()) << "0, 1..8, 201..206";
    std::vector<std::string> ids;
    // The prefix "~01@MODULE-INFO " is 16 characters long, so the id runs from there to the first
    // comma: for 201 the comma is at 19, giving three characters.
    for (const auto &l : all)
        ids.push_back(l.substr(16, l.find(',') - 16));
    EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "201", "202", "203", "204", "205",
                                        "206"}),
              ids);
    EXPECT_EQ("~01@MODULE-INFO 3,2,0,0,0,00.00.0000,0,3", all[3]);
    EXPECT_EQ("~01@MODULE-INFO 8,1,15,16,55,02.00.0006,1,0", all[8]);
    EXPECT_EQ("~01@MODULE-INFO ERR 003\r\n", s.send("#MODULE-INFO? 9\r"));
    EXPECT_EQ(8u, cmdsettest::lines_of(s.send("#MODULE-TYPE? *\r")).size());
    EXPECT_EQ("~01@MODULE-TYPE ERR 003\r\n", s.send("#MODULE-TYPE? 9\r"));
    // This form counts to 16 rather than 8, so 17 is the first number refused.
    EXPECT_EQ(16u, cmdsettest::lines_of(s.send("#MODULE-HELP? *\r")).size());
    EXPECT_EQ("~01@MODULE-HELP ERR 003\r\n", s.send("#MODULE-HELP? 17\r"));
    EXPECT_EQ("~01@MODULE-VER ERR 003\r\n", s.send("#MODULE-VER? 9\r"));
    EXPECT_EQ("~01@EXT-POE ERR 003\r\n", s.send("#EXT-POE? 17\r"));
    EXPECT_EQ("~01@NET-CONFIG ERR 003\r\n", s.send("#NET-CONFIG? 9\r"));
}

}  // namespace
