// Routing as a control system sees it on TCP port 5000 of the whole running system: an
// all-output switch followed by pairs, and presets recalled after an input card was out.
// Checked in the reply, in the protocol's queries and on the switch chips (okl_simctl xpt).
#include "hub_sbx_support.h"
#include "srv_sbx_support.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

// Sends line and returns the first reply line that starts with word ("~01@VID "): okl_hub's
// own queries reach every client meanwhile, their lines are passed over.
std::string ask(srvtest::TcpClient &c, const std::string &line, const std::string &word)
{
    if (!c.send(line))
        return "send failed";
    while (c.expect("\r\n", 20s))
        if (c.skipped().find(word) != std::string::npos)
            return c.skipped().substr(c.skipped().find(word)) + "\r\n";
    return "no reply starting with " + word + ", pending: " + c.pending();
}

// The audio input the crosspoint routes to out (0 none).
int xpt_audio_input(int out)
{
    const Json::Value x = okltest::simctl({"xpt"});
    return x["audio"][out - 1]["input"].asInt();
}

// Whether port is an input with its card up now (one session of the test for all asks).
bool video_input_now(int port)
{
    static Session s;
    return okl_xbar_get_active_video_pipe_io(s.get(), static_cast<u32>(port)) == em_matrix_in;
}

class Routes : public ::testing::Test {
protected:
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        sys_ = shared_system(false);
        ASSERT_NE(nullptr, sys_) << "okl_hub did not start";
        ASSERT_TRUE(srvtest::tcp_ready(5000, 30s));
        // The cards are up once the slots' ports have their directions (long on a busy machine).
        ASSERT_TRUE(okltest::eventually([] { return video_input_now(5) && video_input_now(2); }, 180s))
            << "input cards not brought up; log: " << okltest::Log::file();
    }
    HubSystem *sys_ = nullptr;
};

// Inputs 2 and 4 and outputs 17 and 21 carry video and audio on the default chassis.
struct AllThenPair {
    const char *word;  // VID, AUD or AV
    bool video;
    bool audio;
};

TEST_F(Routes, EachPairAfterAnAllOutputSwitchEndsAsWritten)
{
    const AllThenPair cases[] = {{"VID", true, false}, {"AUD", false, true}, {"AV", true, true}};
    srvtest::TcpClient c(5000);
    ASSERT_TRUE(c.connected());
    for (const AllThenPair &k : cases) {
        const std::string w = k.word;
        // The pair names the route the output already has: it must survive the '*' route.
        ASSERT_EQ("~01@" + w + " 2>21 \r\n", ask(c, "#" + w + " 2>21\r", "~01@" + w + " "));
        EXPECT_EQ("~01@" + w + " 4>*,2>21 \r\n", ask(c, "#" + w + " 4>*,2>21\r", "~01@" + w + " ")) << w;
        if (k.video) {
            EXPECT_EQ("~01@VID 2>21\r\n", ask(c, "#VID? 21\r", "~01@VID ")) << w;
            EXPECT_EQ("~01@VID 4>17\r\n", ask(c, "#VID? 17\r", "~01@VID ")) << w;
            EXPECT_EQ(2, xpt_input(21)) << w;
            EXPECT_EQ(4, xpt_input(17)) << w;
        }
        if (k.audio) {
            EXPECT_EQ("~01@AUD 2>21\r\n", ask(c, "#AUD? 21\r", "~01@AUD ")) << w;
            EXPECT_EQ("~01@AUD 4>17\r\n", ask(c, "#AUD? 17\r", "~01@AUD ")) << w;
            EXPECT_EQ(2, xpt_audio_input(21)) << w;
            EXPECT_EQ(4, xpt_audio_input(17)) << w;
        }
        // A pair that changes the output ends as written too.
        EXPECT_EQ("~01@" + w + " 2>*,4>21 \r\n", ask(c, "#" + w + " 2>*,4>21\r", "~01@" + w + " ")) << w;
        if (k.video) {
            EXPECT_EQ(4, xpt_input(21)) << w;
            EXPECT_EQ(2, xpt_input(17)) << w;
        }
        if (k.audio) {
            EXPECT_EQ(4, xpt_audio_input(21)) << w;
            EXPECT_EQ(2, xpt_audio_input(17)) << w;
        }
    }
    EXPECT_TRUE(okltest::eventually([] { return cfg_route(configuration(), "v", 21) == 4; }, 20s))
        << "configuration.json: " << configuration_text();
}

// Port 5 lies on the input card of slot 3; outputs 17 and 18 are stored from inputs 5 and 1.
TEST_F(Routes, APresetStoredWhileAnInputCardWasOutIsRecalled)
{
    const std::string card = chassis_card("chassis34.json", 3);
    srvtest::TcpClient c(5000);
    ASSERT_TRUE(c.connected());
    ASSERT_EQ("~01@VID 5>17,1>18 \r\n", ask(c, "#VID 5>17,1>18\r", "~01@VID "));
    ASSERT_TRUE(okltest::simctl({"remove", "3"}).isObject());
    ASSERT_TRUE(okltest::eventually([] { return !video_input_now(5); }, 60s)) << "slot 3 still seen";
    ASSERT_EQ("~01@PRST-STO 7\r\n", ask(c, "#PRST-STO 7\r", "~01@PRST-STO "));
    ASSERT_EQ("~01@PRST-VID 7,5>17\r\n", ask(c, "#PRST-VID? 7,17\r", "~01@PRST-VID "));

    struct Step {
        const char *what;
        bool card_back;
        int out17;  // after the recall; -1 not checked
    };
    const Step steps[] = {
        // Output 18 is recalled whatever the library makes of input 5 while its card is out.
        {"card still out", false, -1},
        {"card back", true, 5},
    };
    for (const Step &st : steps) {
        if (st.card_back) {
            ASSERT_TRUE(okltest::simctl({"insert", "3", card}).isObject());
            ASSERT_TRUE(okltest::eventually([] { return video_input_now(5); }, 120s)) << "slot 3 not brought up";
        }
        ASSERT_EQ("~01@VID 0>17,0>18 \r\n", ask(c, "#VID 0>17,0>18\r", "~01@VID ")) << st.what;
        EXPECT_EQ("~01@PRST-RCL 7\r\n", ask(c, "#PRST-RCL 7\r", "~01@PRST-RCL ")) << st.what;
        EXPECT_EQ("~01@VID 1>18\r\n", ask(c, "#VID? 18\r", "~01@VID ")) << st.what;
        EXPECT_EQ(1, xpt_input(18)) << st.what;
        if (st.out17 >= 0) {
            EXPECT_EQ("~01@VID " + std::to_string(st.out17) + ">17\r\n", ask(c, "#VID? 17\r", "~01@VID "))
                << st.what;
            EXPECT_EQ(st.out17, xpt_input(17)) << st.what;
        }
    }
}

}  // namespace
