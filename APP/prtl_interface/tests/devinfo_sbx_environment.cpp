// Fans, the fan override file, card and chassis temperatures, voltages and versions end to
// end on a 34-port chassis whose fan board, cards and switch chips hold known values.
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "devinfo_sbx.h"

namespace {

using namespace std::chrono_literals;

class Environment : public devinfotest::Chassis {
protected:
    static std::string force_file() { return okltest::path("/tmp/.forcefan"); }
    static std::string force_text() { return okltest::read_file(force_file()); }
    // Fans count from 1 and the JSON array from 0, so fan 3 is element 2.
    static int level(int fan) { return card(20)["fans"][fan - 1]["level"].asInt(); }
    static std::string levels()
    {
        std::string s;
        // The answer is kept while its fans are read: the loop would outlive a temporary.
        const Json::Value c = card(20);
        for (const Json::Value &f : c["fans"])
            s += std::to_string(f["level"].asInt());
        return s;
    }
    // The chassis file's card object of a slot, as one line of JSON.
    static std::string chassis_card(int slot)
    {
        Json::Value root;
        std::istringstream in(okltest::read_file(okltest::source_dir() +
                                                 "/APP/prtl_interface/tests/chassis/environment.json"));
        Json::CharReaderBuilder b;
        std::string errs;
        Json::parseFromStream(b, in, &root, &errs);
        Json::StreamWriterBuilder w;
        // An empty indentation drops the line breaks, so the text can be handed to okl_simctl
        // insert as one argument.
        w["indentation"] = "";
        return Json::writeString(w, root["slots"][std::to_string(slot)]);
    }
};

TEST_F(Environment, FanStatusAsTheBoardReportsIt)
{
    // After the result code comes one level:fault pair per fan; the third, 4:0, is what "fan 3"
    // answers alone.
    EXPECT_EQ("0 3:0 3:0 4:0 3:0 2:1 3:0 3:0 5:0", ask("fan 255"));
    EXPECT_EQ("0 4:0", ask("fan 3"));
    EXPECT_EQ("0 2:1", ask("fan 5"));
    EXPECT_EQ("0 5:0", ask("fan 8"));
    for (const char *id : {"9", "0", "-1", "254", "256"})
        EXPECT_EQ("-1 -9:-9", ask(std::string("fan ") + id)) << id;
}

TEST_F(Environment, ForcingFansKeepsTheOverrideMask)
{
    unlink(force_file().c_str());
    // The last argument is the mode: 1 sets the level and marks the fan as forced, 0 sets it and
    // clears the mark, 2 sets it only if the fan is not marked.
    EXPECT_EQ("0", ask("setfan 3 6 1"));
    // The file holds a decimal mask in which fan n is bit n: fan 3 gives 1 << 3 = 8, and fan 1
    // then adds 2 to make 10.
    EXPECT_EQ("8", force_text());
    EXPECT_EQ(6, level(3));
    EXPECT_EQ("0", ask("setfan 1 5 1"));
    EXPECT_EQ("10", force_text());
    EXPECT_EQ(5, level(1));

    // A forced fan refuses a command that respects forcing: file and fan unchanged.
    EXPECT_EQ("-2", ask("setfan 3 2 2"));
    EXPECT_EQ("10", force_text());
    EXPECT_EQ(6, level(3));

    // Only this fan's bit goes, 10 - 8 = 2, and the level is still applied.
    EXPECT_EQ("0", ask("setfan 3 4 0"));
    EXPECT_EQ("2", force_text());
    EXPECT_EQ(4, level(3));
    EXPECT_EQ("0", ask("setfan 1 3 0"));
    EXPECT_EQ("0", force_text()) << "rewritten whole, no digit of the old number left";
    EXPECT_EQ(3, level(1));

    EXPECT_EQ("0", ask("setfan 4 7 2")) << "a fan nobody forced takes the level";
    EXPECT_EQ(7, level(4));
    EXPECT_EQ("0", ask("setfan 2 0 0"));
    EXPECT_EQ(1, level(2)) << "level 0 counts as 1";
    EXPECT_EQ("0", force_text());

    // Unreadable, negative or foreign content counts as no fan forced.
    for (const char *junk : {"abc", "-5", ""}) {
        // Each text must read as mask 0, so forcing fan 2 leaves exactly 4; bits carried over from
        // -5 would give another number.
        okltest::write_file(force_file(), junk);
        EXPECT_EQ("0", ask("setfan 2 3 1")) << junk;
        EXPECT_EQ("4", force_text()) << junk;
    }
    // Clears the mark left by the last pass, so the sums below start from 0.
    EXPECT_EQ("0", ask("setfan 2 3 0"));

    // Fan 31, the last bit of the mask, is kept beside the others.
    EXPECT_EQ("0", ask("setfan 31 3 1"));
    // 1 << 31 is one more than a signed 32-bit integer can hold, so the mask has to be written and
    // read back as unsigned or wider.
    EXPECT_EQ("2147483648", force_text());
    EXPECT_EQ("0", ask("setfan 1 3 1"));
    EXPECT_EQ("2147483650", force_text());
    EXPECT_EQ("-2", ask("setfan 31 3 2"));
    EXPECT_EQ("0", ask("setfan 31 3 0"));
    EXPECT_EQ("0", ask("setfan 1 3 0"));
    EXPECT_EQ("0", force_text());
}

TEST_F(Environment, BadFanCommandsChangeNothing)
{
    // Fan 3 starts out marked, so a stray rewrite of the mask would show.
    okltest::write_file(force_file(), "8");
    const std::string before = levels();
    // Fans run from 1 to 31 and levels from 0 to 7; most cases sit just outside those limits.
    for (const char *cmd : {"setfan 0 3 1", "setfan 32 3 1", "setfan -1 3 1", "setfan 33 3 0", "setfan 3 8 1",
                            "setfan 3 -1 1", "setfan 2147483647 3 1"})
        EXPECT_EQ("-1", ask(cmd)) << cmd;
    EXPECT_EQ("8", force_text());
    EXPECT_EQ(before, levels());
    unlink(force_file().c_str());
}

TEST_F(Environment, OverrideFileThatCannotBeWrittenIsAWriteErrorAndTheFanKeepsItsLevel)
{
    unlink(force_file().c_str());
    ASSERT_EQ(0, mkdir(force_file().c_str(), 0755)) << "a directory in the file's place refuses the write";
    const std::string before = levels();
    // Gives a level from 1 to 7 that differs from the present one: 3 becomes 4, 7 becomes 1.
    const int other = level(3) % 7 + 1;
    const std::string args = "setfan 3 " + std::to_string(other);
    EXPECT_EQ("-1", ask(args + " 1"));
    EXPECT_EQ("-1", ask(args + " 0"));
    EXPECT_EQ(before, levels()) << "no fan command without its mark";
    // Commands that leave the file alone still reach the fan.
    EXPECT_EQ("0", ask(args + " 2"));
    EXPECT_EQ(other, level(3));
    // unlink() does not remove a directory, so one left behind would break the tests that write
    // this file.
    rmdir(force_file().c_str());
}

TEST_F(Environment, ChassisTemperatureIsTheHighestCode)
{
    EXPECT_EQ("0 30 0", ask("chtemp")) << "0x57 and 0x46 from the chassis file";
    // The higher code is now the second one, and 0x34 alone decides the 0 degrees; 0xF1 further
    // down wins from the first place.
    okltest::simctl({"temperature", "0x12", "0x34"});
    EXPECT_EQ("0 0 0", ask("chtemp"));
    okltest::simctl({"temperature", "0", "0"});
    EXPECT_EQ("0 -40 0", ask("chtemp"));
    okltest::simctl({"temperature", "0xF1", "0x00"});
    EXPECT_EQ("0 110 0", ask("chtemp"));
    // Restores the codes of the chassis file.
    okltest::simctl({"temperature", "0x57", "0x46"});
}

TEST_F(Environment, CardTemperatures)
{
    EXPECT_EQ("0 41 25 0", ask("hwtemp 1"));
    EXPECT_EQ("0 55 50 1", ask("hwtemp 2")) << "alarm flag";
    EXPECT_EQ("0 47 25 0", ask("hwtemp 203")) << "controller";
    EXPECT_EQ("0 35 50 0", ask("hwtemp 205")) << "monitor";
    for (const char *slot : {"3", "4", "0", "-1", "99999"})
        EXPECT_EQ("-1 -99 -99 -99", ask(std::string("hwtemp ") + slot)) << slot;
}

TEST_F(Environment, VoltagesOfCardsAndSupplies)
{
    // The part after the comma is hundredths without a leading zero: 12.05 V reads 12,5 and 11.2 V
    // reads 11,20. An element with nothing to report is filled with -99.
    EXPECT_EQ("0 12,5:0 -99,-99:-99", ask("volt 0"));
    EXPECT_EQ("0 11,20:1 -99,-99:-99", ask("volt 205")) << "the second supply in element 0";
    EXPECT_EQ("0 12,5:0 11,20:1", ask("volt 255"));
    EXPECT_EQ("0 5,7:0 -99,-99:-99", ask("volt 1"));
    EXPECT_EQ("0 4,50:1 -99,-99:-99", ask("volt 2"));
    for (const char *id : {"4", "-1", "70000"})
        EXPECT_EQ("-1 -99,-99:-99 -99,-99:-99", ask(std::string("volt ") + id)) << id;
}

// A supply in alarm says 2 when the fan of that supply (fan 9 + supply index) reports a
// fault, and only when the fan status holds that fan.
TEST_F(Environment, SupplyStateLooksAtItsFanOnlyWhenReported)
{
    // Both supplies are in alarm, but only the tenth fan has a fault.
    const std::string board =
        R"({"kind": "monitor", "voltages": [{"nominal": 12.0, "value": 12.05, "state": 1},)"
        R"( {"nominal": 12.0, "value": 11.2, "state": 1}],)"
        R"( "fans": [{"level": 3}, {"level": 3}, {"level": 3}, {"level": 3}, {"level": 3}, {"level": 3},)"
        R"( {"level": 3}, {"level": 3}, {"level": 3, "fault": false}, {"level": 3, "fault": true}]})";
    EXPECT_EQ("0 12,5:0 11,20:1", ask("volt 255")) << "eight fans: no fan of the supplies";
    ASSERT_EQ(0, okltest::run({"okl_simctl", "remove", "20"}));
    ASSERT_EQ(0, okltest::run({"okl_simctl", "insert", "20", board}));
    // Supply 0 looks at fan 9, which is sound, and stays 1; supply 1 looks at fan 10 and becomes
    // 2.
    EXPECT_EQ("0 12,5:1 11,20:2", ask("volt 255"));
    EXPECT_EQ("0 11,20:2 -99,-99:-99", ask("volt 205"));
    EXPECT_EQ("-1 -9:-9 -9:-9 -9:-9 -9:-9 -9:-9 -9:-9 -9:-9 -9:-9", ask("fan 255")) << "ten fans are not eight";
    // The eight-fan card goes back in, since the other tests read slot 20 too.
    ASSERT_EQ(0, okltest::run({"okl_simctl", "remove", "20"}));
    ASSERT_EQ(0, okltest::run({"okl_simctl", "insert", "20", chassis_card(20)}));
    EXPECT_EQ("0 12,5:0 11,20:1", ask("volt 255"));
}

TEST_F(Environment, VersionsThroughTheVersionTool)
{
    EXPECT_EQ("0 1.0.4", ask("getver okl_hwsrv")) << "recorded by the server at start";
    EXPECT_EQ("ok", ask("setver okl_devinfo_test 2 3 4"));
    EXPECT_EQ("0 2.3.4", ask("getver okl_devinfo_test"));
    // The log line shows that the tool was really run, with the three numbers joined by dots.
    EXPECT_NE(std::string::npos,
              okltest::read_file(okltest::path("/tmp/standin.log")).find("okl_version okl_devinfo_test 2.3.4\n"));
    EXPECT_EQ("-3 -1.-1.-1", ask("getver no_such_record"));
}

}  // namespace
