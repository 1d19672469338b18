// Switching, presets and switch groups through protocol sessions on the simulated 34-port
// chassis with its cards brought up: the replies byte for byte and the crosspoint the
// switch chips hold (okl_simctl xpt).
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cmdset_fixture.h"

namespace {

using cmdsettest::lines_of;
using cmdsettest::Session;

// Inputs of the default chassis: 1-6, 9-13 (14 is the second port of a dual-link card),
// 33-34; outputs 17-24, 27-30 (the seamless card in slot 10 shows one of its two ports,
// whose routes go through the card's buffers rather than straight to it).
const std::vector<int> kOutputs = {17, 18, 19, 21, 22, 23, 24, 27, 28, 29, 30};
// The same list without output 19, whose route does not show directly on the crosspoint. Checks of
// the chips use this list, and checks of the library's record use kOutputs.
const std::vector<int> kDirectOutputs = {17, 18, 21, 22, 23, 24, 27, 28, 29, 30};

// Asks the simulator anew on each call, so the value is what the switch chips hold at that moment
// and not what the library remembers. Ports count from 1 and the array from 0.
int xpt_input(int port) { return okltest::simctl({"xpt"})["routes"][port - 1]["input"].asInt(); }
int xpt_audio_input(int port) { return okltest::simctl({"xpt"})["audio"][port - 1]["input"].asInt(); }

// Reads the routes once for all ports, so the result is a single snapshot in the order of the
// ports given.
std::vector<int> xpt_inputs(const std::vector<int> &ports)
{
    const Json::Value routes = okltest::simctl({"xpt"})["routes"];
    std::vector<int> out;
    for (int p : ports)
        out.push_back(routes[p - 1]["input"].asInt());
    return out;
}

// A command without its leading '#' and closing carriage return, which run() adds, and the exact
// reply.
struct Case {
    const char *in;
    std::string out;
};

// The chassis, its routes, presets and groups are shared by the tests of this suite, so a test has
// to set the routes it depends on and undo anything that would change later switching.
class CmdsetSwitch : public cmdsettest::Chassis {
protected:
    void run(Session &s, const std::vector<Case> &cases)
    {
        // A mismatch does not stop the loop. The later cases are still sent, and each failure
        // shows the command it belongs to.
        for (const auto &c : cases)
            EXPECT_EQ(c.out, s.send(std::string("#") + c.in + "\r")) << c.in;
    }
    // "IN>OUT,..." over the given outputs.
    static std::string routes_text(const std::vector<int> &outs, const std::vector<int> &ins)
    {
        // Pairs the two lists by position, so ins needs at least as many entries as outs. Outputs
        // {17, 18} with inputs {1, 2} give "1>17,2>18".
        std::string t;
        for (size_t i = 0; i < outs.size(); ++i)
            t += (t.empty() ? "" : ",") + std::to_string(ins[i]) + ">" + std::to_string(outs[i]);
        return t;
    }
};

// Each switch is checked twice, on the crosspoint and through the matching query. A reply to a set
// command ends with a blank before CR LF and a reply to a query does not, so the two strings are
// not interchangeable.
TEST_F(CmdsetSwitch, VideoRoutesReachTheCrosspoint)
{
    Session s(h_);
    EXPECT_EQ("~01@VID 1>17 \r\n", s.send("#VID 1>17\r"));
    EXPECT_EQ(1, xpt_input(17));
    EXPECT_EQ("~01@VID 1>17\r\n", s.send("#VID? 17\r"));
    EXPECT_EQ("~01@VID ERR 003\r\n", s.send("#VID 1>2,3>4\r")) << "ports 2 and 4 are inputs";
    // Blanks inside the parameters are dropped before parsing, and the reply shows the routes
    // without them.
    EXPECT_EQ("~01@VID 2>18,3>21 \r\n", s.send("#VID 2 > 18 , 3>21\r"));
    EXPECT_EQ((std::vector<int>{2, 3}), xpt_inputs({18, 21}));
    EXPECT_EQ("~01@VID 2>18,3>21,0>22\r\n", s.send("#VID? 18,21,22\r"));
    // Input 0 means no source: it disconnects the output, and queries report the output with input
    // 0 from then on.
    EXPECT_EQ("~01@VID 0>17 \r\n", s.send("#VID 0>17\r"));
    EXPECT_EQ("~01@VID 0>17\r\n", s.send("#VID? 17\r"));
    EXPECT_EQ("~05@ROUTE 1,17,0\r\n", s.send("#5@ROUTE? 1,17\r"));
}

TEST_F(CmdsetSwitch, VideoAllOutputs)
{
    Session s(h_);
    EXPECT_EQ("~01@VID 1>* \r\n", s.send("#VID 1>*\r"));
    EXPECT_EQ(std::vector<int>(kDirectOutputs.size(), 1), xpt_inputs(kDirectOutputs));
    // The query covers 11 outputs and the crosspoint check before it 10, because output 19 is
    // recorded with its input although its route runs through the card's buffers.
    EXPECT_EQ("~01@VID " + routes_text(kOutputs, std::vector<int>(kOutputs.size(), 1)) + "\r\n", s.send("#VID? *\r"));
    // The routes after the all-output route win (committed after it).
    EXPECT_EQ("~01@VID 2>*,3>21 \r\n", s.send("#VID 2>*,3>21\r"));
    std::vector<int> want(kDirectOutputs.size(), 2);
    want[2] = 3;  // output 21
    EXPECT_EQ(want, xpt_inputs(kDirectOutputs));
    std::vector<int> recorded(kOutputs.size(), 2);
    // Index 3 is output 21 in this list, against index 2 above, because kOutputs also contains 19.
    recorded[3] = 3;
    EXPECT_EQ("~01@VID " + routes_text(kOutputs, recorded) + "\r\n", s.send("#VID? *\r"));
    EXPECT_EQ("~01@ROUTE 1,*,4\r\n", s.send("#ROUTE 1,*,4\r"));
    EXPECT_EQ(std::vector<int>(kDirectOutputs.size(), 4), xpt_inputs(kDirectOutputs));
    std::string rows;
    for (int p : kOutputs)
        rows += "~01@ROUTE 1," + std::to_string(p) + ",4\r\n";
    // ROUTE? with '*' answers with a separate line for each output, where VID? puts all routes
    // into one.
    EXPECT_EQ(rows, s.send("#ROUTE? 1,*\r"));
}

// A request is checked as a whole before anything is switched. "1>17,A" starts with a valid route,
// and output 17 must still keep its old input.
TEST_F(CmdsetSwitch, RefusedRequestsSwitchNothing)
{
    Session s(h_);
    // Puts input 5 on outputs 17 and 18 first. The refused requests name other inputs for them, so
    // a route that slipped through would change the snapshot.
    s.send("#VID 5>17,5>18\r");
    const std::vector<int> before = xpt_inputs(kOutputs);
    // The large numbers are 2^32 plus a valid port: 4294967297 would wrap to 1, 4294967298 to 2
    // and 4294967313 to 17. VID gives ERR 003 for bad syntax as well as for bad ports, while ROUTE
    // separates them into 001 and 003. '*' is accepted only in the first route, so "1>17,2>*"
    // fails although "2>*,3>21" is valid.
    run(s, {
               {"VID 3>1", "~01@VID ERR 003\r\n"},
               {"VID 1>17,", "~01@VID ERR 003\r\n"},
               {"VID 1>17,2>*", "~01@VID ERR 003\r\n"},
               {"VID 1>*,2>*", "~01@VID ERR 003\r\n"},
               {"VID 4294967297>17", "~01@VID ERR 003\r\n"},
               {"VID 1>4294967313", "~01@VID ERR 003\r\n"},
               {"VID 17>18", "~01@VID ERR 003\r\n"},
               {"VID 1>35", "~01@VID ERR 003\r\n"},
               {"VID 1>", "~01@VID ERR 003\r\n"},
               {"VID >17", "~01@VID ERR 003\r\n"},
               {"VID -1>17", "~01@VID ERR 003\r\n"},
               {"VID 1>17>18", "~01@VID ERR 003\r\n"},
               {"VID 1>17,A", "~01@VID ERR 003\r\n"},
               {"VID", "~01@VID ERR 003\r\n"},
               {"VID 1>20", "~01@VID ERR 003\r\n"},
               {"AUD 17>1", "~01@AUD ERR 003\r\n"},
               {"AV 1>17,9>1", "~01@AV ERR 003\r\n"},
               {"VID? 1", "~01@VID ERR 003\r\n"},
               {"VID? 17,", "~01@VID ERR 003\r\n"},
               {"VID? 17,,18", "~01@VID ERR 003\r\n"},
               {"VID? ", "~01@VID ERR 003\r\n"},
               {"VID? 35", "~01@VID ERR 003\r\n"},
               {"ROUTE 3,17,2", "~01@ROUTE ERR 003\r\n"},
               {"ROUTE 1,17", "~01@ROUTE ERR 001\r\n"},
               {"ROUTE 1,17,2X", "~01@ROUTE ERR 001\r\n"},
               {"ROUTE 1,17,35", "~01@ROUTE ERR 003\r\n"},
               {"ROUTE 1,1,2", "~01@ROUTE ERR 003\r\n"},
               {"ROUTE 1,17,18", "~01@ROUTE ERR 003\r\n"},
               {"ROUTE 1,*,17", "~01@ROUTE ERR 003\r\n"},
               {"ROUTE 1,17,4294967298", "~01@ROUTE ERR 003\r\n"},
               {"ROUTE? 1,0", "~01@ROUTE ERR 003\r\n"},
               {"ROUTE? 3,17", "~01@ROUTE ERR 003\r\n"},
               {"ROUTE? 1,1", "~01@ROUTE ERR 003\r\n"},
               {"ROUTE? 1,X", "~01@ROUTE ERR 001\r\n"},
               {"ROUTE? 1,17,", "~01@ROUTE ERR 001\r\n"},
           });
    EXPECT_EQ(before, xpt_inputs(kOutputs));
}

// Audio has its own routes beside video. AUD and ROUTE with layer 2 set the audio side only, and
// AV sets both with one command.
TEST_F(CmdsetSwitch, AudioAndBothLayers)
{
    Session s(h_);
    EXPECT_EQ("~01@AUD 1>17 \r\n", s.send("#AUD 1>17\r"));
    EXPECT_EQ(1, xpt_audio_input(17));
    EXPECT_EQ("~01@AUD 1>17\r\n", s.send("#AUD? 17\r"));
    EXPECT_EQ("~01@ROUTE 2,18,3\r\n", s.send("#ROUTE 2,18,3\r"));
    EXPECT_EQ(3, xpt_audio_input(18));
    EXPECT_EQ("~01@ROUTE 2,18,3\r\n", s.send("#ROUTE? 2,18\r"));
    EXPECT_EQ("~01@AV 2>21 \r\n", s.send("#AV 2>21\r"));
    EXPECT_EQ(2, xpt_input(21));
    EXPECT_EQ(2, xpt_audio_input(21));
    EXPECT_EQ("~01@AUD 6>* \r\n", s.send("#AUD 6>*\r"));
    const std::string all = s.send("#AUD? *\r");
    EXPECT_EQ(0u, all.rfind("~01@AUD 6>17,6>18,", 0)) << all;
    // These outputs held inputs 1, 3 and 2 from the steps above, apart from 30, so a 6 on each
    // shows that the all-output route replaced them.
    for (int p : {17, 18, 21, 30})
        EXPECT_EQ(6, xpt_audio_input(p)) << p;
}

// Three clients switch at the same time, each on an output of its own with inputs of its own, so a
// wrong value on an output points to a mix-up between clients.
TEST_F(CmdsetSwitch, ClientThreadsSwitchingAtOnceGetTheirRoutes)
{
    struct Client {
        int out;
        std::vector<int> inputs;
        // Counts failed rounds. Only the client's own thread writes it, and it is read after that
        // thread has been joined.
        int bad = 0;
    };
    std::vector<Client> clients = {{17, {1, 2, 3}}, {21, {4, 5, 6}}, {27, {9, 10, 11}}};
    std::vector<std::thread> threads;
    for (auto &c : clients)
        threads.emplace_back([&c] {
            Session s(h_);
            for (int i = 0; i < 10; ++i) {
                const int in = c.inputs[static_cast<size_t>(i) % c.inputs.size()];
                const std::string route = std::to_string(in) + ">" + std::to_string(c.out);
                // Replied means switched: on the crosspoint and in the library's record.
                if (s.send("#VID " + route + "\r") != "~01@VID " + route + " \r\n" || xpt_input(c.out) != in ||
                    s.send("#VID? " + std::to_string(c.out) + "\r") != "~01@VID " + route + "\r\n")
                    ++c.bad;
            }
        });
    // The core takes the commits' events meanwhile, as the hardware server would.
    std::atomic<bool> done{false};
    // Keeps taking events off the core until the clients are finished. It is stopped only after
    // they have been joined, so there is a reader for the whole of their run.
    std::thread drainer([&done] {
        while (!done.load())
            core_->ask("fromapp 50");
    });
    for (auto &t : threads)
        t.join();
    done = true;
    drainer.join();
    for (const auto &c : clients) {
        EXPECT_EQ(0, c.bad) << c.out;
        // The last round has i = 9, and 9 % 3 = 0, so each output must end on the first input of
        // its client: 1, 4 and 9.
        EXPECT_EQ(c.inputs[9 % c.inputs.size()], xpt_input(c.out)) << c.out;
    }
}

// Stores the current routes as preset 5, reads them back, changes the routes and recalls the
// preset. Output 21 is set to 0 first, to show that an output without a source is stored and
// listed too.
TEST_F(CmdsetSwitch, PresetsStoreRecallAndReport)
{
    Session s(h_);
    s.send("#VID 1>17,2>18,0>21\r");
    // Removes the events left by the VID command, so that the next one read is the one from the
    // store.
    drain_core();
    EXPECT_EQ("~01@PRST-STO 5\r\n", s.send("#PRST-STO 5\r"));
    // The event number has the preset in its top bits, 21 below it and the low 16 bits of the
    // process id at the bottom. For preset 5 the upper half is 5 * 256 + 21 = 1301.
    EXPECT_EQ(std::to_string((5u << 8 | 21u) << 16 | (getpid() & 0xFFFF)) + " 2000", core_event());
    EXPECT_EQ("~01@PRST-VID 5,1>17\r\n", s.send("#PRST-VID? 5,17\r"));
    EXPECT_EQ("~01@PRST-VID 5,0>21\r\n", s.send("#PRST-VID? 5,21\r"));
    const std::string all = s.send("#PRST-VID? 5,*\r");
    EXPECT_EQ(0u, all.rfind("~01@PRST-VID 5,1>17,2>18,", 0)) << all;
    EXPECT_NE(std::string::npos, all.find(",0>21,")) << all;
    EXPECT_EQ(std::string::npos, all.find(">1,")) << "input ports are left out: " << all;
    const std::string list = s.send("#PRST-LST?\r");
    EXPECT_EQ(0u, list.rfind("~01@PRST-LST ", 0));
    // "~01@PRST-LST " is 13 characters and CR LF is 2, hence the 13 and 15. Commas are put around
    // the list so that ",5," also matches at either end and never inside 15 or 50.
    EXPECT_NE(std::string::npos, ("," + list.substr(13, list.size() - 15) + ",").find(",5,")) << list;
    // Moves both outputs away from the stored routes. Without this the recall would have nothing
    // to change and the check after it would prove little.
    s.send("#VID 3>17,4>18\r");
    EXPECT_EQ("~01@PRST-RCL 5\r\n", s.send("#PRST-RCL 5\r"));
    EXPECT_EQ((std::vector<int>{1, 2}), xpt_inputs({17, 18}));
    // Presets run from 1 to 60. ERR 003 is a number out of range, 001 a malformed parameter and
    // 034 a preset or port with nothing stored. The preset number is judged before the port, so
    // "61,X" gives 003 while "5,X" gives 001.
    run(s, {
               {"PRST-STO 61", "~01@PRST-STO ERR 003\r\n"},
               {"PRST-STO 0", "~01@PRST-STO ERR 003\r\n"},
               {"PRST-RCL 0", "~01@PRST-RCL ERR 003\r\n"},
               {"PRST-STO 5X", "~01@PRST-STO ERR 001\r\n"},
               {"PRST-RCL", "~01@PRST-RCL ERR 001\r\n"},
               {"PRST-LST? 1", "~01@PRST-LST ERR 001\r\n"},
               {"PRST-VID? 6,*", "~01@PRST-VID ERR 034\r\n"},
               {"PRST-VID? 61,*", "~01@PRST-VID ERR 003\r\n"},
               {"PRST-VID? 61,X", "~01@PRST-VID ERR 003\r\n"},
               {"PRST-VID? 5,35", "~01@PRST-VID ERR 003\r\n"},
               {"PRST-VID? 5,X", "~01@PRST-VID ERR 001\r\n"},
               {"PRST-VID? 5,1", "~01@PRST-VID ERR 034\r\n"},
               {"PRST-VID? X", "~01@PRST-VID ERR 001\r\n"},
               {"PRST-AUD? 61,1", "~01@PRST-AUD ERR 003\r\n"},
           });
}

// Writes a preset straight from a list of routes without switching them. Only the listed outputs
// are stored, so the query with '*' shows two routes and not all outputs.
TEST_F(CmdsetSwitch, VideoPresetWrittenFromRoutes)
{
    Session s(h_);
    drain_core();
    EXPECT_EQ("~01@EXT-PRST-VID 7,1>17,3>21\r\n", s.send("#EXT-PRST-VID 7 , 1>17,3>21\r"));
    EXPECT_EQ(std::to_string((7u << 8 | 21u) << 16 | (getpid() & 0xFFFF)) + " 2000", core_event());
    EXPECT_EQ("~01@PRST-VID 7,1>17,3>21\r\n", s.send("#PRST-VID? 7,*\r"));
    EXPECT_EQ("~01@EXT-PRST-VID ERR 003\r\n", s.send("#EXT-PRST-VID 7,2>2\r"));
    EXPECT_EQ("~01@EXT-PRST-VID ERR 003\r\n", s.send("#EXT-PRST-VID 7,35>17\r"));
    EXPECT_EQ("~01@EXT-PRST-VID ERR 003\r\n", s.send("#EXT-PRST-VID 61,1>17\r"));
    EXPECT_EQ("~01@EXT-PRST-VID ERR 003\r\n", s.send("#EXT-PRST-VID 7,1>4294967313\r"));
    EXPECT_EQ("~01@PRST-VID 7,1>17,3>21\r\n", s.send("#PRST-VID? 7,*\r")) << "a refused write stores nothing";
    // A preset number without routes is accepted and empties the preset. The query with '*' then
    // gives the bare number, and asking for a single port gives ERR 034.
    EXPECT_EQ("~01@EXT-PRST-VID 7\r\n", s.send("#EXT-PRST-VID 7\r"));
    EXPECT_EQ("~01@PRST-VID 7\r\n", s.send("#PRST-VID? 7,*\r"));
    EXPECT_EQ("~01@PRST-VID ERR 034\r\n", s.send("#PRST-VID? 7,17\r"));
    EXPECT_EQ("~01@EXT-PRST-VID 8,2>17,X,3>18\r\n", s.send("#EXT-PRST-VID 8,2>17,X,3>18\r"))
        << "a route without '>' ends the list";
    // The reply to the write repeats the whole text, including the part after X, but only the
    // route before X was stored.
    EXPECT_EQ("~01@PRST-VID 8,2>17\r\n", s.send("#PRST-VID? 8,*\r"));
}

TEST_F(CmdsetSwitch, ShortOrForeignPresetStateIsNoRoute)
{
    const std::string db = okltest::path("/nandflash/database/okl_hub.db");
    // Port 1 an input, port 2 routed from 35 (no such input), port 3 from nothing,
    // nothing stored beyond port 3.
    ASSERT_EQ(0, okltest::run({"sqlite3", db, "UPDATE tabmacro SET used=1, vid='FE2300' WHERE tab_id=9"}));
    Session s(h_);
    EXPECT_EQ("~01@PRST-VID 9,0>3\r\n", s.send("#PRST-VID? 9,*\r"));
    EXPECT_EQ("~01@PRST-VID ERR 034\r\n", s.send("#PRST-VID? 9,2\r"));
    EXPECT_EQ("~01@PRST-VID 9,0>3\r\n", s.send("#PRST-VID? 9,3\r"));
    EXPECT_EQ("~01@PRST-VID ERR 034\r\n", s.send("#PRST-VID? 9,17\r"));
    EXPECT_EQ("~01@PRST-AUD ERR 034\r\n", s.send("#PRST-AUD? 9,*\r")) << "no audio state stored";
}

// A trigger makes the database refuse the write, so the store fails at its last step. The preset
// must then give ERR 024 and stay out of the list, not appear as used but empty.
TEST_F(CmdsetSwitch, PresetStoreThatWritesNothingIsRefused)
{
    const std::string db = okltest::path("/nandflash/database/okl_hub.db");
    // Empties preset 11 first, so that anything found in it later can only come from the store
    // under test.
    ASSERT_EQ(0, okltest::run({"sqlite3", db, "UPDATE tabmacro SET used=0, vid='', aud='' WHERE tab_id=11"}));
    ASSERT_EQ(0, okltest::run({"sqlite3", db,
                               "CREATE TRIGGER no_state BEFORE UPDATE OF vid ON tabmacro "
                               "BEGIN SELECT RAISE(ABORT, 'held'); END;"}));
    Session s(h_);
    EXPECT_EQ("~01@PRST-STO ERR 024\r\n", s.send("#PRST-STO 11\r"));
    const std::string list = s.send("#PRST-LST?\r");
    EXPECT_EQ(std::string::npos, ("," + list.substr(13, list.size() - 15) + ",").find(",11,"))
        << "a preset with nothing stored is not used: " << list;
    EXPECT_EQ("~01@PRST-RCL ERR 034\r\n", s.send("#PRST-RCL 11\r"));
    // The trigger lives in the shared database and would block later stores as well. The store
    // that follows shows that the earlier refusal left nothing in the way.
    ASSERT_EQ(0, okltest::run({"sqlite3", db, "DROP TRIGGER no_state"}));
    EXPECT_EQ("~01@PRST-STO 11\r\n", s.send("#PRST-STO 11\r"));
}

TEST_F(CmdsetSwitch, GroupThatIsNotStoredIsRefused)
{
    // The hardware server writes this database all the time: the shell waits for its turn.
    const std::string db = okltest::path("/tmp/db/matrix_server.db");
    // The timeout lets the shell wait up to 20000 ms for a lock held by the server instead of
    // failing at once. Dropping the trigger below needs it for the same reason.
    ASSERT_EQ(0, okltest::run({"sqlite3", "-cmd", ".timeout 20000", db,
                               "CREATE TRIGGER no_group BEFORE UPDATE OF group_id ON tabpipe "
                               "BEGIN SELECT RAISE(ABORT, 'held'); END;"}));
    Session s(h_);
    EXPECT_EQ("~01@EXT-GROUP ERR 034\r\n", s.send("#EXT-GROUP VIDEO,5,17,21\r"));
    ASSERT_EQ(0, okltest::run({"sqlite3", "-cmd", ".timeout 20000", db, "DROP TRIGGER no_group"}));
    // Group 5 must have no members after the refused write. An empty group is a valid answer here
    // and not an error.
    EXPECT_EQ("~01@EXT-GROUP VIDEO,5\r\n", s.send("#EXT-GROUP? VIDEO,5\r"));
}

// A group gives several outputs one number, and EXT-GVID switches them together and lists them in
// brackets. Ports that are not outputs are skipped, so 99 and 3 vanish from the first reply, but a
// list with no output left, such as "1,3", gives ERR 003. Input 0 is refused for a group although
// VID accepts it for one output.
TEST_F(CmdsetSwitch, GroupsDefineReadAndSwitch)
{
    Session s(h_);
    run(s, {
               {"EXT-GROUP VIDEO,2,17,21,99,3", "~01@EXT-GROUP VIDEO,2,17,21\r\n"},
               {"EXT-GROUP? VIDEO,2", "~01@EXT-GROUP VIDEO,2,17,21\r\n"},
               {"EXT-GVID 4>2", "~01@EXT-GVID 4>2[17,21]\r\n"},
               {"EXT-GVID? 2", "~01@EXT-GVID 4>2[17,21]\r\n"},
               {"EXT-GVID 0>2", "~01@EXT-GVID ERR 003\r\n"},
               {"EXT-GVID 17>2", "~01@EXT-GVID ERR 003\r\n"},
               {"EXT-GVID 4>35", "~01@EXT-GVID ERR 003\r\n"},
               {"EXT-GVID 4>2X", "~01@EXT-GVID ERR 001\r\n"},
               {"EXT-GVID 4>3", "~01@EXT-GVID ERR 034\r\n"},
               {"EXT-GVID? 3", "~01@EXT-GVID ERR 034\r\n"},
               {"EXT-GVID? 0", "~01@EXT-GVID ERR 003\r\n"},
               {"EXT-GROUP? VIDEO,3", "~01@EXT-GROUP VIDEO,3\r\n"},
               {"EXT-GROUP? VIDEO,35", "~01@EXT-GROUP ERR 003\r\n"},
               {"EXT-GROUP? VIDEO,-2", "~01@EXT-GROUP ERR 003\r\n"},
               {"EXT-GROUP? X,1", "~01@EXT-GROUP ERR 001\r\n"},
               {"EXT-GROUP? VIDEO,1X", "~01@EXT-GROUP ERR 001\r\n"},
               {"EXT-GROUP VIDEO,2,1,3", "~01@EXT-GROUP ERR 003\r\n"},
               {"EXT-GROUP VIDEO,35,17", "~01@EXT-GROUP ERR 003\r\n"},
               {"EXT-GROUP FOO,2,17", "~01@EXT-GROUP ERR 001\r\n"},
               {"EXT-GROUP VIDEO", "~01@EXT-GROUP ERR 001\r\n"},
           });
    // Read after the refused commands as well, so it shows both that 4>2 reached the two members
    // and that none of the later lines moved them.
    EXPECT_EQ((std::vector<int>{4, 4}), xpt_inputs({17, 21}));
    // -1 is accepted as a group number in the query, whereas -2 above is out of range.
    const std::string able = s.send("#EXT-GROUP? AUDIO,-1\r");
    EXPECT_EQ(0u, able.rfind("~01@EXT-GROUP AUDIO,-1", 0)) << able;
    // Freed again, so that later routes do not follow the group.
    EXPECT_EQ("~01@EXT-GROUP VIDEO,0,17,21\r\n", s.send("#EXT-GROUP VIDEO,0,17,21\r"));
    // Moving its outputs to group 0 leaves group 2 without members.
    EXPECT_EQ("~01@EXT-GROUP VIDEO,2\r\n", s.send("#EXT-GROUP? VIDEO,2\r"));
}

// The counts agree with the lists: inputs 1-6, 9-13 and 33-34 are 6 + 5 + 2 = 13, and the outputs
// are the 11 of kOutputs. The second parameter of EXT-INFO-IO? picks the direction, 0 for inputs
// and 1 for outputs. INFO-PRST? ignores a parameter, while INFO-IO? refuses one.
TEST_F(CmdsetSwitch, PortInformation)
{
    Session s(h_);
    run(s, {
               {"INFO-IO?", "~01@INFO-IO IN 13,OUT 11\r\n"},
               {"EXT-INFO-IO? 1,1", "~01@EXT-INFO-IO 1,1,17,18,19,21,22,23,24,27,28,29,30\r\n"},
               {"EXT-INFO-IO? 1,0", "~01@EXT-INFO-IO 1,0,1,2,3,4,5,6,9,10,11,12,13,33,34\r\n"},
               {"EXT-INFO-IO? 3,0", "~01@EXT-INFO-IO ERR 003\r\n"},
               {"EXT-INFO-IO? 1,2", "~01@EXT-INFO-IO ERR 003\r\n"},
               {"EXT-INFO-IO? 1", "~01@EXT-INFO-IO ERR 001\r\n"},
               {"INFO-IO? 1", "~01@INFO-IO ERR 001\r\n"},
               {"INFO-PRST?", "~01@INFO-PRST VID 60,AUD 60\r\n"},
               {"INFO-PRST? X", "~01@INFO-PRST VID 60,AUD 60\r\n"},
           });
}

}  // namespace
