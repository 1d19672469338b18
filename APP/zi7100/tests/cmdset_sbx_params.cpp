// Signal-identifier, video-parameter and audio-parameter commands through protocol
// sessions on a 16-port simulated chassis (chassis/params.json): inputs 1-4, outputs 5-8,
// no cards behind 9-16. Replies byte for byte, and the card values the simulated cards
// hold afterwards (okl_simctl status).
#include <dlfcn.h>

#include <string>
#include <vector>

#include "cmdset_fixture.h"

namespace {

using cmdsettest::lines_of;
using cmdsettest::Session;

// The command goes in without its '#' and CR. The expected text starts after the reply header and
// its blank, and includes the closing CR LF.
struct Case {
    std::string in;
    std::string out;
};

// Where 001 ends and 003 begins depends on the command: a stray X after the value is 001 for
// BRIGHTNESS but 003 for H-PHASE. New rows need the code of their own command.
const std::string E001 = "ERR 001\r\n";
const std::string E003 = "ERR 003\r\n";
// Expected for valid port numbers that cannot serve the request, such as 9 with no card behind it,
// or a card that lacks the parameter. Port 17 is beyond the chassis and gets 003.
const std::string E034 = "ERR 034\r\n";

// The simulated cards keep what is written to them, so rows within a test build on each other.
// Moving a setting row can change the replies and card values expected further down.
class CmdsetParams : public cmdsettest::Chassis {
protected:
    void run(Session &s, const std::vector<Case> &cases)
    {
        for (const auto &c : cases) {
            const std::string line = std::string("#") + c.in + "\r";
            std::string name = c.in;  // the reply header
            // The header is the command word without its question mark: "X-MUTE?
            // IN.ANALOG_AUDIO.2.AUDIO.1" gives "X-MUTE". Without a blank, as in "X-MUTE?", find
            // returns npos and substr keeps the whole text.
            name = name.substr(0, name.find(' '));
            if (name.back() == '?')
                name.pop_back();
            EXPECT_EQ("~01@" + name + " " + c.out, s.send(line)) << c.in;
            drain_core();  // the change notices the library sends to the core
        }
    }
    // The value a card holds for a parameter on one of its ports.
    static int card_param(int port, int id)
    {
        // Each card serves two ports. Port 5 is card 3, index 0, and port 8 is card 4, index 1.
        // The value comes from the simulator and not from the library, so it shows what really
        // reached the card.
        const Json::Value st = okltest::simctl({"status", std::to_string((port + 1) / 2)})["card"];
        return st["parameters"][std::to_string(id)][(port - 1) % 2].asInt();
    }
    // An exported handler without a command word, run on the session as the table would.
    static std::string direct(Session &s, const char *symbol, const char *name, const char *params)
    {
        // The handler is looked up by its exported name in the loaded library, which reaches
        // functions that no command word leads to.
        auto fn = reinterpret_cast<void (*)(OBJ_Q7_MSG *)>(dlsym(cmdsettest::Lib::get().dl, symbol));
        // The missing name is returned as text, so the comparison in the test fails and prints it,
        // where a call through null would crash the run.
        if (fn == nullptr)
            return std::string("no symbol ") + symbol;
        // Name and parameters both end in a blank, the form in which the callers below write them.
        // The handler's reply header comes from this name, not from the symbol.
        std::snprintf(s.msg()->commandMessage.currentName, OKL_Q7_NAME_BUF, "%s", name);
        std::snprintf(s.msg()->commandMessage.currentParameters, OKL_Q7_PARAM_BUF, "%s", params);
        fn(s.msg());
        return s.take();
    }
};

TEST_F(CmdsetParams, SignalIdentifiers)
{
    Session s(h_);
    // Short and lower-case names are accepted, and the reply spells them out: o.an.5.au.1 is
    // answered as OUT.ANALOG_AUDIO.5.AUDIO.1. The number 65537 would turn into 1 if cut to 16
    // bits, so it must be refused. An empty part or trailing text gives 001, an unknown name or a
    // number out of range 003, and a port that exists but does not fit the direction 034.
    run(s, {
               {"X-MUTE? OUT.ANALOG_AUDIO.5.AUDIO.1", "OUT.ANALOG_AUDIO.5.AUDIO.1,ON\r\n"},
               {"X-MUTE? IN.ANALOG_AUDIO.2.AUDIO.1", "IN.ANALOG_AUDIO.2.AUDIO.1,OFF\r\n"},
               {"X-MUTE? o.an.5.au.1", "OUT.ANALOG_AUDIO.5.AUDIO.1,ON\r\n"},
               {"X-MUTE? OUT.HDMI.5.AUDIO.1", E003},
               {"X-MUTE? OUT.ANALOG_AUDIO.5.AUDIO.2", E003},
               {"X-MUTE? OUT.ANALOG_AUDIO.5.VIDEO.1", E003},
               {"X-MUTE? OUT.ANALOG_AUDIO.5.AUDIO.65537", E003},
               {"X-MUTE? OUT.ANALOG_AUDIO.35.AUDIO.1", E003},
               {"X-MUTE? OUT.ANALOG_AUDIO.0.AUDIO.1", E003},
               {"X-MUTE? 1.ANALOG_AUDIO.5.AUDIO.1", E003},
               {"X-MUTE? UP.ANALOG_AUDIO.5.AUDIO.1", E003},
               {"X-MUTE? OUT.ANALOG_AUDIO5.AUDIO.1", E003},
               {"X-MUTE? OUT.ANALOG_AUDIO.5AUDIO.1", E001},
               {"X-MUTE? OUT..5.AUDIO.1", E001},
               {"X-MUTE? OUT.ANALOG_AUDIO.5.AUDIO.", E001},
               {"X-MUTE? OUT.ANALOG_AUDIO.5.AUDIO.1X", E001},
               {"X-MUTE? OUT.ANALOG_AUDIO.5.AUDIO.1,1", E001},
               {"X-MUTE?", E001},
               {"X-MUTE? IN.ANALOG_AUDIO.5.AUDIO.1", E034},
               {"X-MUTE? BOTH.ANALOG_AUDIO.5.AUDIO.1", E034},
               {"X-MUTE? OUT.ANALOG_AUDIO.9.AUDIO.1", E034},
               {"X-MUTE OUT.ANALOG_AUDIO.5.AUDIO.1,2", E003},
               {"X-MUTE OUT.ANALOG_AUDIO.5.AUDIO.1,-1", E003},
               {"X-MUTE OUT.ANALOG_AUDIO.5.AUDIO.1,ONX", E001},
               {"X-MUTE OUT.ANALOG_AUDIO.5.AUDIO.1", E001},
               {"X-MUTE OUT.ANALOG_AUDIO.5.AUDIO.1,", E001},
               {"X-MUTE OUT.HDMI.5.AUDIO.1,1", E003},
               {"X-MUTE OUT.ANALOG_AUDIO.77.AUDIO.1,1", E003},
               {"X-MUTE OUT.ANALOG_AUDIO..AUDIO.1,1", E001},
               {"X-MUTE IN.ANALOG_AUDIO.5.AUDIO.1,1", E034},
           });
    // The refused settings above have not touched the card: input 1 is still unmuted, which the
    // card stores as 1.
    EXPECT_EQ(1, card_param(1, 91));
    run(s, {{"X-MUTE IN.ANALOG_AUDIO.1.AUDIO.1,1", "IN.ANALOG_AUDIO.1.AUDIO.1,ON\r\n"}});
    EXPECT_EQ(0, card_param(1, 91)) << "muted is card value 0";
    run(s, {
               {"X-MUTE? IN.ANALOG_AUDIO.1.AUDIO.1", "IN.ANALOG_AUDIO.1.AUDIO.1,ON\r\n"},
               {"X-MUTE I.A.1.AUDIO.1,OFF", "IN.ANALOG_AUDIO.1.AUDIO.1,OFF\r\n"},
           });
    EXPECT_EQ(1, card_param(1, 91));
    // ON and 1 mean the same, as do OFF and 0, and the reply uses the word in both forms. The card
    // value is the inverse of the number sent, so 0 ends up as 1.
    run(s, {{"X-MUTE IN.ANALOG_AUDIO.1.AUDIO.1,ON", "IN.ANALOG_AUDIO.1.AUDIO.1,ON\r\n"},
            {"X-MUTE IN.ANALOG_AUDIO.1.AUDIO.1,0", "IN.ANALOG_AUDIO.1.AUDIO.1,OFF\r\n"}});
    EXPECT_EQ(1, card_param(1, 91));
}

TEST_F(CmdsetParams, PortStatus)
{
    Session s(h_);
    // Direction reads 0 for an input and 1 for an output. DISPLAY takes outputs only and SIGNAL
    // inputs only; the wrong kind is 003, not 034. The first number of HDCP-STAT has to match the
    // port: 0 goes with input 1 and 1 with output 5, while 0 with port 5 is refused.
    run(s, {
               {"PORT-DIRECTION? 1", "1,0\r\n"},
               {"PORT-DIRECTION? 8", "8,1\r\n"},
               {"PORT-DIRECTION? 17", E003},
               {"PORT-DIRECTION? 0", E003},
               {"PORT-DIRECTION? 9", E034},
               {"PORT-DIRECTION? 1,", E001},
               {"PORT-DIRECTION?", E001},
               {"DISPLAY? 5", "5,2\r\n"},
               {"DISPLAY? 6", "6,0\r\n"},
               {"DISPLAY? 1", E003},
               {"DISPLAY? 17", E003},
               {"DISPLAY? 5X", E001},
               {"SIGNAL? 1", "1,1\r\n"},
               {"SIGNAL? 2", "2,0\r\n"},
               {"SIGNAL? 5", E003},
               {"DETAIL-TIMING? 2,1", "2,1,1920\r\n"},
               {"DETAIL-TIMING? 5,1", "5,1,1080\r\n"},
               {"DETAIL-TIMING? 3,1", E003},
               {"DETAIL-TIMING? 2,5", E003},
               {"DETAIL-TIMING? 2", E001},
               {"HDCP-STAT? 0,5", E003},
               {"HDCP-STAT? 2,1", E003},
               {"HDCP-STAT? 0,1,", E001},
               {"HDCP-MOD 5,1", E003},
               {"HDCP-MOD 1,2", E003},
               {"HDCP-MOD? 5", E003},
               {"EXT-HDCP-MOD 9,1", E034},
               {"EXT-HDCP-MOD 1,3", E003},
               {"EXT-HDCP-MOD? 17", E003},
           });
    // Two replies, both with the DISPLAY header.
    EXPECT_EQ("~01@DISPLAY 5,1\r\n~01@DISPLAY 5,2\r\n", s.send("#EXT-DISPLAY? 5\r"));
    // Port 6 reports no display, and then a single reply is expected where port 5 gave two.
    EXPECT_EQ("~01@DISPLAY 6,0\r\n", s.send("#EXT-DISPLAY? 6\r"));
    // Even the refusal uses the DISPLAY header, which is why these lines do not go through run: it
    // would expect EXT-DISPLAY.
    EXPECT_EQ("~01@DISPLAY ERR 003\r\n", s.send("#EXT-DISPLAY? 2\r"));

    // '*': one reply per port of the chassis, outputs refused.
    const std::vector<std::string> sig = lines_of(s.send("#SIGNAL? *\r"));
    // The count must hold before the lines are indexed. Line n belongs to port n + 1, so sig[3] is
    // port 4, the last input, and sig[4] is port 5, the first output.
    ASSERT_EQ(16u, sig.size());
    EXPECT_EQ("~01@SIGNAL 1,1", sig[0]);
    EXPECT_EQ("~01@SIGNAL 4,0", sig[3]);
    EXPECT_EQ("~01@SIGNAL ERR 003", sig[4]);
    const std::vector<std::string> disp = lines_of(s.send("#DISPLAY? *\r"));
    // Ports without a card still get a line, so the count is that of the chassis and not of the
    // cards fitted.
    ASSERT_EQ(16u, disp.size());
    EXPECT_EQ("~01@DISPLAY ERR 003", disp[0]);
    EXPECT_EQ("~01@DISPLAY 5,2", disp[4]);
    EXPECT_EQ("~01@DISPLAY 8,0", disp[7]);
    // The asterisk has to stand alone. With anything after it the whole query gets one error in
    // place of one per port.
    EXPECT_EQ("~01@SIGNAL ERR 001\r\n", s.send("#SIGNAL? *,1\r"));

    // HDCP state and modes (the first-generation card of ports 1-2 stores the input's HDCP
    // enable inverted; the card of 3-4 has no such parameter).
    run(s, {
               {"HDCP-STAT? 0,1", "0,1,ON\r\n"},
               {"HDCP-STAT? 1,5", "1,5,ON\r\n"},
               {"HDCP-MOD? 1", "1,0\r\n"},
               {"HDCP-MOD 1,1", "1,1\r\n"},
               {"HDCP-MOD? 1", "1,1\r\n"},
               {"EXT-HDCP-MOD? 1", "1,1\r\n"},
               {"EXT-HDCP-MOD 1,0", "1,0\r\n"},
               {"HDCP-MOD? 1", "1,0\r\n"},
               {"EXT-HDCP-MOD? 5", E034},
               {"HDCP-MOD? 3", E034},
           });
}

TEST_F(CmdsetParams, VideoCardParameters)
{
    Session s(h_);
    // For H-PHASE the reply to ++ or -- repeats the sign, so a query has to follow to see the
    // result: 127 stays 127 at the top, port 2 goes down to 9, and 0 stays 0. A step at either end
    // is accepted, while an explicit 128 is refused. VID-PATTERN takes 127 but neither 0 nor 128,
    // and BRIGHTNESS takes 63 but not 64.
    run(s, {
               {"H-PHASE 1,1,++", "1,1,++\r\n"},
               {"H-PHASE? 1,1", "1,1,127\r\n"},
               {"H-PHASE 1,1,128", E003},
               {"H-PHASE 1,2,--", "1,2,--\r\n"},
               {"H-PHASE? 1,2", "1,2,9\r\n"},
               {"H-PHASE 1,2,7", "1,2,7\r\n"},
               {"H-PHASE 1,2,256", E003},
               {"H-PHASE 1,2,-1", E003},
               {"H-PHASE 1,2,7X", E003},
               {"H-PHASE 1,2,+", E003},
               {"H-PHASE 1,2,+-", E003},
               {"H-PHASE 1,2,+++", E003},
               {"H-PHASE 1,2", E001},
               {"H-PHASE 2,1,5", E034},
               {"H-PHASE 3,1,5", E003},
               {"H-PHASE 2,5,0", "2,5,0\r\n"},
               {"H-PHASE 2,5,--", "2,5,--\r\n"},
               {"H-PHASE? 2,5", "2,5,0\r\n"},
               {"H-PHASE? 1,3", E034},
               {"H-PHASE? 1,2X", E003},
               {"H-PHASE?", E001},
               {"VFRZ 5,ON", "5,ON\r\n"},
               {"VFRZ? 5", "5,ON\r\n"},
               {"VFRZ 5,OFF", "5,OFF\r\n"},
               {"VFRZ? 5", "5,OFF\r\n"},
               {"VFRZ 7,X", E003},
               {"VFRZ 5,OFFX", E003},
               {"VFRZ 5,", E001},
               {"VFRZ 1,ON", E034},
               {"VFRZ? 1", E034},
               {"VFRZ? 5X", E003},
               {"VID-PATTERN 5,127", "5,127\r\n"},
               {"VID-PATTERN? 5", "5,127\r\n"},
               {"VID-PATTERN? 1", "1,5\r\n"},
               {"VID-PATTERN 5,128", E003},
               {"VID-PATTERN 5,0", E003},
               {"VID-PATTERN 9,1", E034},
               {"VID-PATTERN 5,1X", E003},
               {"VID-RES? 1,5,0", "1,5,0,16\r\n"},
               {"VID-RES? 1,6,0", E034},
               {"VID-RES? 0,5,0", E034},
               {"VID-RES? 1,5,1", E003},
               {"VID-RES? 1,5,0X", E001},
               {"VID-RES 1,5,1,0", "1,5,1,0\r\n"},
               {"VID-RES 1,5,0,0", E003},
               {"VID-RES 1,5,1,16", E003},
               {"VID-RES 1,5,0,3", E003},
               {"VID-RES 0,5,0,16", E003},
               {"VID-RES 1,1,0,16", E034},
               {"VID-RES 1,5,0,16X", E001},
               {"BRIGHTNESS 5,64", E003},
               {"BRIGHTNESS 5", E001},
               {"BRIGHTNESS 5,3X", E001},
               {"BRIGHTNESS 9,3", E034},
               {"BRIGHTNESS 5,63", "5,63\r\n"},
               {"BRIGHTNESS? 5", "5,63\r\n"},
               {"BRIGHTNESS? 5X", E001},
               {"CONTRAST 1,0", "1,0\r\n"},
               {"CONTRAST? 1", "1,0\r\n"},
               {"CONTRAST? 3", E034},
           });
    EXPECT_EQ(127, card_param(1, 30)) << "++ at the card's highest value writes it again";
    // Left by VID-RES 1,5,1,0, the last accepted setting in the table. The refused ones after it
    // must not have changed it.
    EXPECT_EQ(56, card_param(5, 45)) << "native";
    EXPECT_EQ(63, card_param(5, 20));
    run(s, {{"VID-RES 1,5,0,16", "1,5,0,16\r\n"}});
    // The number in the command is not the one on the card: 16 is stored as 7. A reply alone would
    // not show a wrong translation.
    EXPECT_EQ(7, card_param(5, 45));
}

TEST_F(CmdsetParams, AudioCardParameters)
{
    Session s(h_);
    EXPECT_EQ(0, card_param(5, 91)) << "starts muted";
    // The highest level is tested from both sides, 71 refused and 70 taken. The refusals come
    // first, so the card values read below can only stem from the accepted row.
    run(s, {
               {"AUD-LVL 1,5,71", E003},
               {"AUD-LVL 0,5,20", E034},
               {"AUD-LVL 1,5,70", "1,5,70\r\n"},
           });
    EXPECT_EQ(70, card_param(5, 81));
    // One command changes two card parameters here: 81 takes the level and 91 goes from muted to
    // unmuted.
    EXPECT_EQ(1, card_param(5, 91)) << "a new level unmutes";
    // Unlike H-PHASE, AUD-LVL answers a step with the resulting value (70 becomes 69) and refuses
    // ++ at the top. The number made of 70 and 200 zeros must be refused as out of range and not
    // wrap into a valid level. BASS and TREBLE also answer with the new value, and MUTE 5,1 comes
    // last so that the card can be checked for it.
    run(s, {
               {"AUD-LVL? 1,5", "1,5,70\r\n"},
               {"AUD-LVL? 2,5", E003},
               {"AUD-LVL? 0,5", E034},
               {"AUD-LVL? 1,5X", E001},
               {"AUD-LVL 1,5,++", E003},
               {"AUD-LVL 1,5,--", "1,5,69\r\n"},
               {"AUD-LVL 1,5,-1", E003},
               {"AUD-LVL 1", E001},
               {"AUD-LVL 2,5,1", E003},
               {"AUD-LVL 1X5,1", E003},
               {"AUD-LVL 1,5,1X", E001},
               {"AUD-LVL 1,5,+", E001},
               {"AUD-LVL 1,5", E001},
               {"AUD-LVL 1,5,", E001},
               {"AUD-LVL 1,5,70" + std::string(200, '0'), E003},
               {"AUD-LVL 1," + std::string(240, '5'), E001},
               {"BASS 6,++", E003},
               {"BASS 5,++", "5,8\r\n"},
               {"BASS? 5", "5,8\r\n"},
               {"BASS 5,16", E003},
               {"TREBLE 5,--", "5,2\r\n"},
               {"TREBLE? 5", "5,2\r\n"},
               {"MUTE 5,1", "5,1\r\n"},
               {"MUTE? 5", "5,1\r\n"},
           });
    EXPECT_EQ(0, card_param(5, 91)) << "muted is card value 0";
    // Balance is tried just outside its range, at -1 and 101. The refused EQ-LVL rows follow the
    // accepted 9, so they would show if they overwrote it.
    run(s, {
               {"BALANCE 5,-1", E003},
               {"BALANCE 5,101", E003},
               {"BALANCE 9,1", E034},
               {"BALANCE? 9", E034},
               {"BALANCE? 5,", E001},
               {"MIX 5", E001},
               {"MIX 5,2", E003},
               {"MIX? 1", "1,0\r\n"},
               {"EQ-LVL? 1,5,1", E003},
               {"EQ-LVL 1,5,2,9", "1,5,2,9\r\n"},
               {"EQ-LVL? 1,5,2", "1,5,2,9\r\n"},
               {"EQ-LVL? 1,5,0", "1,5,0,8\r\n"},
               {"EQ-LVL 1,5,2,16", E003},
               {"EQ-LVL 0,5,2,9", E034},
               {"EQ-LVL 1,17,2,9", E003},
               {"EQ-LVL 1,5,2", E001},
               {"EQ-LVL? 1,5,2,", E001},
           });
    EXPECT_EQ(9, card_param(5, 88));
    // The port is muted first, so that the unmuting done by the balance command can be seen.
    // Without that row the card value could be 1 already.
    run(s, {{"MUTE 5,1", "5,1\r\n"}, {"BALANCE 5,30", "5,30\r\n"}, {"BALANCE? 5", "5,30\r\n"}});
    EXPECT_EQ(1, card_param(5, 91)) << "balance unmutes";
    // The balance command has already unmuted the port, so this step starts at the lowest value
    // and answers 0 instead of an error.
    run(s, {{"MUTE 5,--", "5,0\r\n"}, {"MIX 5,1", "5,1\r\n"}});
    EXPECT_EQ(1, card_param(5, 94));
}

TEST_F(CmdsetParams, HandlersWithoutCommandWords)
{
    Session s(h_);
    // The first number selects a group and the second a port: 1 with output 5 answers direction 1,
    // 2 with input 1 answers direction 0, and 3 is refused.
    EXPECT_EQ("~01@EXT-PORTDIR 1,5,1\r\n", direct(s, "okl_cmdset_get_ext_portdir", "EXT-PORTDIR? ", "1,5 "));
    EXPECT_EQ("~01@EXT-PORTDIR 2,1,0\r\n", direct(s, "okl_cmdset_get_ext_portdir", "EXT-PORTDIR? ", "2,1 "));
    EXPECT_EQ("~01@EXT-PORTDIR ERR 003\r\n", direct(s, "okl_cmdset_get_ext_portdir", "EXT-PORTDIR? ", "3,1 "));
    // A working card keeps its direction.
    EXPECT_EQ("~01@PORTDIR 5,1\r\n", direct(s, "okl_cmdset_set_portdir", "PORTDIR ", "5,1 "));
    // Port 5 is a working output, so asking for direction 0 is refused, while the 1 it already has
    // was accepted just before.
    EXPECT_EQ("~01@PORTDIR ERR 003\r\n", direct(s, "okl_cmdset_set_portdir", "PORTDIR ", "5,0 "));
    EXPECT_EQ("~01@EXT-PORTDIR 1,5,1\r\n", direct(s, "okl_cmdset_set_ext_portdir", "EXT-PORTDIR ", "1,5,1 "));
    EXPECT_EQ("~01@OUTDELAY ERR 003\r\n", direct(s, "okl_cmdset_set_outdelay", "OUTDELAY ", "5,16 "));
    // The value 3 is small, but port 1 is an input, and the refusal is the same 003 as for the
    // value 16 on an output.
    EXPECT_EQ("~01@OUTDELAY ERR 003\r\n", direct(s, "okl_cmdset_set_outdelay", "OUTDELAY ", "1,3 "));
    EXPECT_EQ("~01@EXT-EMB 1,0\r\n", direct(s, "okl_cmdset_get_ext_emb", "EXT-EMB? ", "1 "));
    // The reply carries the value after the step, 0 to 1. The following 5 is refused, and the card
    // check below shows that the 1 was kept.
    EXPECT_EQ("~01@EXT-EMB 1,1\r\n", direct(s, "okl_cmdset_set_ext_emb", "EXT-EMB ", "1,++ "));
    EXPECT_EQ("~01@EXT-EMB ERR 003\r\n", direct(s, "okl_cmdset_set_ext_emb", "EXT-EMB ", "1,5 "));
    EXPECT_EQ(1, card_param(1, 98));
    EXPECT_EQ("~01@ARC ERR 034\r\n", direct(s, "okl_cmdset_get_aud_arc", "ARC? ", "1 "));
    // The symbol says 35src but the reply says SRC, since the header follows the name passed in.
    // Port 9 has no card, hence 034.
    EXPECT_EQ("~01@SRC ERR 034\r\n", direct(s, "okl_cmdset_get_35src", "SRC? ", "9 "));
}

}  // namespace
