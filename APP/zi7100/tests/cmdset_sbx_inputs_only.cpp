// A chassis with input cards only (chassis/inputs_only.json): the all-output answers have
// no output to name and the switching commands have nothing to switch.
#include <string>
#include <vector>

#include "cmdset_fixture.h"

namespace {

using cmdsettest::Session;

class CmdsetInputsOnly : public cmdsettest::Chassis {};

TEST_F(CmdsetInputsOnly, AllOutputFormsWithoutOutputs)
{
    Session s(h_);
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"VID? *", "~01@VID \r\n"},
        {"AUD? *", "~01@AUD \r\n"},
        {"ROUTE? 1,*", ""},
        {"ROUTE? 2,*", ""},
        {"VID 1>*", "~01@VID 1>* \r\n"},
        {"AUD 1>*", "~01@AUD 1>* \r\n"},
        {"VID 1>2", "~01@VID ERR 003\r\n"},
        {"INFO-IO?", "~01@INFO-IO IN 4,OUT 0\r\n"},
        {"EXT-INFO-IO? 1,1", "~01@EXT-INFO-IO 1,1\r\n"},
        {"EXT-GROUP VIDEO,2,1,2,5", "~01@EXT-GROUP ERR 003\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.second, s.send(std::string("#") + c.first + "\r")) << c.first;
}

}  // namespace
