// Environment commands through a protocol session on a 34-port chassis whose monitor
// reports a fan fault: fans, power supplies and buzzer, the 48 V supply and the PoE state
// of ports, the monitor's tuning file, and the temperature and voltage readers that no
// row reaches. The monitor status file is written here as the environment monitor would.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cmdset_fixture.h"

namespace {

using cmdsettest::Session;

// A request without its leading # and closing carriage return, and the complete answer including
// the line end.
struct Case {
    const char *in;
    std::string out;
};

class CmdsetEnvir : public cmdsettest::Chassis {
protected:
    // The rows go through one session in the order listed, so a query can check what an earlier
    // row set. A mismatch is reported with its request and the remaining rows still run.
    void run(Session &s, const std::vector<Case> &cases)
    {
        for (const auto &c : cases)
            EXPECT_EQ(c.out, s.send(std::string("#") + c.in + "\r")) << c.in;
    }
    // Positions: temperature, voltage, fan, 48 V, supply 1, supply 2, monitor type version.
    static void status(const std::string &digits) { okltest::write_file(okltest::path("/tmp/tmp_emonitor_status.cfg"), digits); }
    // The result of unlink is ignored, so the call also works when the file is already gone.
    static void no_status() { unlink(okltest::path("/tmp/tmp_emonitor_status.cfg").c_str()); }
    // Asks the simulator about card 20 directly, so a test can compare what reached the monitor
    // with what the session answered.
    static Json::Value monitor() { return okltest::simctl({"status", "20"})["card"]; }
    static std::string tuning_file() { return okltest::path("/nandflash/config/temperature_check.cfg"); }
    // An exported handler that no row reaches, run with the given parameters.
    static std::string call(Session &s, const char *symbol, const char *name, const std::string &params)
    {
        auto fn = reinterpret_cast<void (*)(OBJ_Q7_MSG *)>(dlsym(cmdsettest::Lib::get().dl, symbol));
        // A text that matches no expected answer makes the comparison fail readably instead of
        // calling a null pointer.
        if (fn == nullptr)
            return "no symbol";
        // The message is filled by hand because no command row leads to these handlers. The
        // parameters get a trailing blank, so "3" is handed over as "3 ".
        OBJ_Q7_MSG *m = s.msg();
        std::snprintf(m->commandMessage.currentName, sizeof(m->commandMessage.currentName), "%s", name);
        std::snprintf(m->commandMessage.currentParameters, sizeof(m->commandMessage.currentParameters), "%s ",
                      params.c_str());
        fn(m);
        return s.take();
    }
};

TEST_F(CmdsetEnvir, Fans)
{
    Session s(h_);
    // The digits are read by position; here all are 0 except the last, which sets the monitor type
    // version to 1.
    status("0000001");
    // Fan 2 answers WARN while the * form answers OK: the state of a single fan does not come from
    // the fan digit of the status file, but the summary does. Levels 0 and 8 and a third parameter
    // of 2 are refused.
    run(s, {
               {"EXT-FAN-LEVEL? 1", "~01@EXT-FAN-LEVEL 1,3 OK\r\n"},
               {"EXT-FAN-LEVEL? 2", "~01@EXT-FAN-LEVEL 2,5 WARN\r\n"},
               {"EXT-FAN-LEVEL? 9", "~01@EXT-FAN-LEVEL ERR 003\r\n"},
               {"EXT-FAN-LEVEL? 0", "~01@EXT-FAN-LEVEL ERR 003\r\n"},
               {"EXT-FAN-LEVEL? **", "~01@EXT-FAN-LEVEL ERR 001\r\n"},
               {"EXT-FAN-LEVEL?", "~01@EXT-FAN-LEVEL ERR 001\r\n"},
               {"EXT-FAN-LEVEL? *", "~01@EXT-FAN-LEVEL *,OK\r\n"},
               {"EXT-FAN-LEVEL 2,8,0", "~01@EXT-FAN-LEVEL ERR 003\r\n"},
               {"EXT-FAN-LEVEL 2,0,0", "~01@EXT-FAN-LEVEL ERR 003\r\n"},
               {"EXT-FAN-LEVEL 9,1,0", "~01@EXT-FAN-LEVEL ERR 003\r\n"},
               {"EXT-FAN-LEVEL 1,1,2", "~01@EXT-FAN-LEVEL ERR 003\r\n"},
               {"EXT-FAN-LEVEL 1,1", "~01@EXT-FAN-LEVEL ERR 001\r\n"},
               {"EXT-FAN-LEVEL 3,4,1", "~01@EXT-FAN-LEVEL 3,4,1\r\n"},
               {"EXT-FAN-LEVEL? 3", "~01@EXT-FAN-LEVEL 3,4 OK\r\n"},
           });
    // The array counts from 0, so index 2 is fan 3.
    EXPECT_EQ(4, monitor()["fans"][2]["level"].asInt());
    EXPECT_EQ("8", okltest::read_file(okltest::path("/tmp/.forcefan")).substr(0, 1)) << "fan 3 forced";
    // 255 answers every fan in the single form.
    const std::vector<std::string> all = cmdsettest::lines_of(s.send("#EXT-FAN-LEVEL? 255\r"));
    // Stops before the indexing below if fewer than eight lines came back.
    ASSERT_EQ(8u, all.size());
    EXPECT_EQ("~01@EXT-FAN-LEVEL 1,3 OK", all[0]);
    EXPECT_EQ("~01@EXT-FAN-LEVEL 2,5 WARN", all[1]);
    // Fan 3 still shows the level 4 set above.
    EXPECT_EQ("~01@EXT-FAN-LEVEL 3,4 OK", all[2]);
    EXPECT_EQ("~01@EXT-FAN-LEVEL 8,3 OK", all[7]);
    // The third digit is the fan state: 1 turns the summary to WARN, and a character that is not a
    // digit is answered like a missing file, with ERR 034.
    status("0010001");
    EXPECT_EQ("~01@EXT-FAN-LEVEL *,WARN\r\n", s.send("#EXT-FAN-LEVEL? *\r"));
    status("00X0001");
    EXPECT_EQ("~01@EXT-FAN-LEVEL ERR 034\r\n", s.send("#EXT-FAN-LEVEL? *\r"));
    no_status();
    EXPECT_EQ("~01@EXT-FAN-LEVEL ERR 034\r\n", s.send("#EXT-FAN-LEVEL? *\r"));
    // Puts fan 3 back to level 3 with the force parameter at 0, so the changed level is not left
    // behind on the simulated chassis.
    s.send("#EXT-FAN-LEVEL 3,3,0\r");
}

TEST_F(CmdsetEnvir, PowerSuppliesAndBuzzer)
{
    Session s(h_);
    struct Psu {
        const char *file;
        std::string all, one, two;
    };
    // Digits five and six are the two supplies: 0 is OK, 1 is WARN, 2 is OFF and 3 is POWERDOWN.
    // In "0000131" supply 1 warns and supply 2 is powered down, so the summary is WARN. A supply
    // that is off does not raise the summary, and a text too short to hold the two digits reads as
    // both off.
    const std::vector<Psu> cases = {
        {"0000001", "*,OK", "1,ON,OK", "2,ON,OK"},
        {"0000131", "*,WARN", "1,ON,WARN", "2,ON,POWERDOWN"},
        {"0000201", "*,OK", "1,OFF", "2,ON,OK"},
        {"0000", "*,OK", "1,OFF", "2,OFF"},
    };
    for (const auto &c : cases) {
        status(c.file);
        EXPECT_EQ("~01@EXT-PSU " + c.all + "\r\n", s.send("#EXT-PSU? *\r")) << c.file;
        EXPECT_EQ("~01@EXT-PSU " + c.one + "\r\n", s.send("#EXT-PSU? 1\r")) << c.file;
        EXPECT_EQ("~01@EXT-PSU " + c.two + "\r\n", s.send("#EXT-PSU? 2\r")) << c.file;
    }
    no_status();
    EXPECT_EQ("~01@EXT-PSU 1,OFF\r\n", s.send("#EXT-PSU? 1\r")) << "no status file: unknown";
    // The status file is still missing here, so the buzzer rows are refused with ERR 034 before
    // their value matters. For the supply, two characters are an error of form, 001, while the
    // single digit 3 is a number out of range, 003.
    run(s, {
               {"EXT-PSU? 12", "~01@EXT-PSU ERR 001\r\n"},
               {"EXT-PSU?", "~01@EXT-PSU ERR 001\r\n"},
               {"EXT-PSU? 3", "~01@EXT-PSU ERR 003\r\n"},
               {"EXT-PSU-BUZZER?", "~01@EXT-PSU-BUZZER ERR 034\r\n"},
               {"EXT-PSU-BUZZER 1", "~01@EXT-PSU-BUZZER ERR 034\r\n"},
           });
    status("0000000");
    EXPECT_EQ("~01@EXT-PSU-BUZZER ERR 034\r\n", s.send("#EXT-PSU-BUZZER 1\r")) << "monitor type 0 has no buzzer";
    status("0000001");
    // The refused values 2 and X come after the buzzer was switched on and must leave it on, which
    // the monitor confirms below.
    run(s, {
               {"EXT-PSU-BUZZER?", "~01@EXT-PSU-BUZZER 0\r\n"},
               {"EXT-PSU-BUZZER 1", "~01@EXT-PSU-BUZZER 1\r\n"},
               {"EXT-PSU-BUZZER?", "~01@EXT-PSU-BUZZER 1\r\n"},
               {"EXT-PSU-BUZZER 2", "~01@EXT-PSU-BUZZER ERR 003\r\n"},
               {"EXT-PSU-BUZZER X", "~01@EXT-PSU-BUZZER ERR 001\r\n"},
               {"EXT-PSU-BUZZER? 1", "~01@EXT-PSU-BUZZER ERR 001\r\n"},
           });
    EXPECT_TRUE(monitor()["buzzer"].asBool());
    // Checks the way back to off and leaves the simulated buzzer silent.
    s.send("#EXT-PSU-BUZZER 0\r");
    EXPECT_FALSE(monitor()["buzzer"].asBool());
}

TEST_F(CmdsetEnvir, PoeSupplyAndPorts)
{
    Session s(h_);
    status("0000001");
    // Parameter 0 means the 48 V supply itself; port numbers start at 1.
    EXPECT_EQ("~01@EXT-POE 0,OFF,OK\r\n", s.send("#EXT-POE 0,OFF\r"));
    EXPECT_FALSE(monitor()["power_48v"].asBool());
    EXPECT_EQ("~01@EXT-POE 0,ON,OK\r\n", s.send("#EXT-POE 0,ON\r"));
    EXPECT_TRUE(monitor()["power_48v"].asBool()) << "the monitor's 48 V supply switched";
    // The fourth digit is the 48 V state, and 1 gives WARN.
    status("0001001");
    EXPECT_EQ("~01@EXT-POE 0,ON,WARN\r\n", s.send("#EXT-POE? 0\r"));
    no_status();
    // ON still shows without the file, so the switch state comes from the monitor and only the
    // last field from the file. A missing file reads as POWERDOWN here, where EXT-PSU says OFF.
    EXPECT_EQ("~01@EXT-POE 0,ON,POWERDOWN\r\n", s.send("#EXT-POE? 0\r"));
    // Switching is accepted for 0 alone in these rows, while single ports can be queried. Port 35
    // is one past the last port of the chassis and gives 003; ports 5 and 7 exist but have no PoE
    // state to report, hence 034.
    run(s, {
               {"EXT-POE 1,ON", "~01@EXT-POE ERR 003\r\n"},
               {"EXT-POE 0,ONX", "~01@EXT-POE ERR 003\r\n"},
               {"EXT-POE", "~01@EXT-POE ERR 003\r\n"},
               {"EXT-POE? 11", "~01@EXT-POE 11,ON\r\n"},
               {"EXT-POE? 12", "~01@EXT-POE 12,OFF\r\n"},
               {"EXT-POE? 28", "~01@EXT-POE 28,ON\r\n"},
               {"EXT-POE? 5", "~01@EXT-POE ERR 034\r\n"},
               {"EXT-POE? 7", "~01@EXT-POE ERR 034\r\n"},
               {"EXT-POE? 35", "~01@EXT-POE ERR 003\r\n"},
               {"EXT-POE? -1", "~01@EXT-POE ERR 003\r\n"},
               {"EXT-POE? X", "~01@EXT-POE ERR 001\r\n"},
           });
    // With card 20 silent, neither the query nor the switch can get an answer from the monitor,
    // and both must say so.
    okltest::simctl({"fault", "20", "silence"});
    EXPECT_EQ("~01@EXT-POE ERR 034\r\n", s.send("#EXT-POE? 0\r"));
    EXPECT_EQ("~01@EXT-POE ERR 034\r\n", s.send("#EXT-POE 0,ON\r"));
    // The fault is lifted again so that it does not outlast this test.
    okltest::simctl({"fault", "20", "clear"});
}

TEST_F(CmdsetEnvir, TuningFileIsEditedInPlace)
{
    Session s(h_);
    const std::string file = tuning_file();
    unlink(file.c_str());
    EXPECT_EQ("~01@EXT-ENM-STEP ERR 024\r\n", s.send("#EXT-ENM-STEP 1,20\r"));
    okltest::write_file(file, "temp_base_val=40\ntemp_retain_time=100\ntemp_step=5\nvariance_threshold=3\n");
    // Taken before the edits so that the inode can be compared afterwards.
    struct stat before {};
    ASSERT_EQ(0, stat(file.c_str(), &before));
    // The first number picks the line, counted from 0, so 1 is temp_retain_time and 4 is past the
    // last one. 4294967296 is 2^32, which would become 0 in 32 bits; it is refused as out of
    // range.
    run(s, {
               {"EXT-ENM-STEP 1,20", "~01@EXT-ENM-STEP 1,20\r\n"},
               {"EXT-ENM-STEP 4,1", "~01@EXT-ENM-STEP ERR 003\r\n"},
               {"EXT-ENM-STEP 1,0", "~01@EXT-ENM-STEP ERR 003\r\n"},
               {"EXT-ENM-STEP 1,4294967296", "~01@EXT-ENM-STEP ERR 003\r\n"},
               {"EXT-ENM-STEP 1", "~01@EXT-ENM-STEP ERR 001\r\n"},
           });
    EXPECT_EQ("temp_base_val=40\ntemp_retain_time=20\ntemp_step=5\nvariance_threshold=3\n", okltest::read_file(file));
    // Going from 100 to 5 makes the text two characters shorter, the case in which a rewrite
    // without truncation would leave old characters at the end.
    EXPECT_EQ("~01@EXT-ENM-STEP 0,100\r\n", s.send("#EXT-ENM-STEP 0,100\r"));
    EXPECT_EQ("~01@EXT-ENM-STEP 0,5\r\n", s.send("#EXT-ENM-STEP 0,5\r"));
    // Shorter text, no stale tail: exactly the four lines.
    EXPECT_EQ("temp_base_val=5\ntemp_retain_time=20\ntemp_step=5\nvariance_threshold=3\n", okltest::read_file(file));
    struct stat after {};
    ASSERT_EQ(0, stat(file.c_str(), &after));
    // An equal inode shows that the file was not replaced by a new one under the same name, so a
    // process that holds it open sees the new values.
    EXPECT_EQ(before.st_ino, after.st_ino) << "the same file, rewritten";
    // With three of the four lines missing the edit is refused, and the file must keep its single
    // line.
    okltest::write_file(file, "temp_base_val=40\n");
    EXPECT_EQ("~01@EXT-ENM-STEP ERR 024\r\n", s.send("#EXT-ENM-STEP 1,20\r"));
    EXPECT_EQ("temp_base_val=40\n", okltest::read_file(file)) << "a file that does not parse stays";
}

TEST_F(CmdsetEnvir, TemperatureAndVoltageReaders)
{
    Session s(h_);
    // Sensor 3 has a reading, 4 has none and gives 034, 18 is out of range and gives 003, and
    // trailing text after the number gives 001.
    EXPECT_EQ("~01@HW-TEMP 3,40.50 OK\r\n", call(s, "okl_cmdset_get_hwtemp", "HW-TEMP? ", "3"));
    EXPECT_EQ("~01@HW-TEMP ERR 034\r\n", call(s, "okl_cmdset_get_hwtemp", "HW-TEMP? ", "4"));
    EXPECT_EQ("~01@HW-TEMP ERR 003\r\n", call(s, "okl_cmdset_get_hwtemp", "HW-TEMP? ", "18"));
    EXPECT_EQ("~01@HW-TEMP ERR 001\r\n", call(s, "okl_cmdset_get_hwtemp", "HW-TEMP? ", "3X"));
    const std::string chassis = call(s, "okl_cmdset_get_hwtemp", "HW-TEMP? ", "206");
    // The value for 206 is not fixed, so only the start and the last eight characters are
    // compared; the ending shows that it is printed with zero decimals.
    EXPECT_EQ(0u, chassis.rfind("~01@HW-TEMP 206,", 0)) << chassis;
    EXPECT_EQ(".00 OK\r\n", chassis.substr(chassis.size() - 8)) << chassis;
    EXPECT_EQ("~01@EXT-VOLT 3,5.02 OK\r\n", call(s, "okl_cmdset_get_ext_power", "EXT-VOLT? ", "3"));
    EXPECT_EQ("~01@EXT-VOLT ERR 034\r\n", call(s, "okl_cmdset_get_ext_power", "EXT-VOLT? ", "4"));
    // The voltage reader answers 18 with 001, where the temperature reader answers 003.
    EXPECT_EQ("~01@EXT-VOLT ERR 001\r\n", call(s, "okl_cmdset_get_ext_power", "EXT-VOLT? ", "18"));
    EXPECT_EQ("~01@EXT-VOLT ERR 001\r\n", call(s, "okl_cmdset_get_ext_power", "EXT-VOLT? ", "*"));
}

}  // namespace
