// Identity, version and type commands through a protocol session: the device row of the
// application database, the OEM database, the version tool's stand-in, the back-board
// version of the simulated chassis and the inner signals each change announces.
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

class CmdsetInfo : public cmdsettest::Chassis {
protected:
    static void SetUpTestSuite() { SetUpChassis(false); }

    void run(Session &s, const std::vector<Case> &cases)
    {
        // The requests share one session and keep their order, so a query row reads back what the
        // row before it stored.
        for (const auto &c : cases)
            EXPECT_EQ(c.out, s.send(std::string("#") + c.in + "\r")) << c.in;
    }
    static std::string hub_db() { return okltest::path("/nandflash/database/okl_hub.db"); }
    static std::string sql(const std::string &db, const std::string &statement)
    {
        std::string out;
        // The sqlite3 tool runs as a process of its own, so it sees what was really written to the
        // database file. Its exit status is not checked; a failed statement shows up as an
        // unexpected text in the comparison.
        okltest::run({"sqlite3", db, statement}, &out);
        // Drops the line end the tool prints after a result, so that the value can be compared
        // directly.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    // The signal number holds the code in its upper bits and the low 16 bits of this process's pid
    // below them. Code 0x12 with pid 1234 gives 1179648 + 1234, so the text is "1180882 2000".
    static std::string sys_event(u32 code) { return std::to_string(code << 16 | (getpid() & 0xFFFF)) + " 2000"; }
    // The OEM database the device is delivered with (not part of this system).
    static void make_oem_db(const std::string &current)
    {
        const std::string db = okltest::path("/nandflash/database/matrix_oem_info.db");
        // A database left by an earlier test would make CREATE TABLE fail and keep its old rows.
        unlink(db.c_str());
        // Two makers are known, 0 and 1, and the current id and the id to change to start out
        // equal. The %d in the device name is where the port count goes: QJ-%dQZ is reported as
        // QJ-34QZ on this chassis.
        sql(db, "CREATE TABLE tabname(oem_id TEXT, oem_name TEXT, dev_name TEXT, localhost TEXT);"
                "CREATE TABLE tabrecord(lab TEXT, val TEXT);"
                "INSERT INTO tabname VALUES('0','Nelvor','QJ-%dQZ','NELVOR');"
                "INSERT INTO tabname VALUES('1','Oklen','OK-%d','OKLEN12345');"
                "INSERT INTO tabrecord VALUES('current_oem_id','" +
                    current + "');INSERT INTO tabrecord VALUES('changeto_oem_id','" + current + "');");
    }
};

TEST_F(CmdsetInfo, VersionsAndTypes)
{
    Session s(h_);
    const std::string date = s.send("#BUILD-DATE?\r");
    // 36 is the 15 characters up to and including the blank, 19 for date and time, and 2 for the
    // line end. The ASSERT also keeps the indexing below inside the string.
    ASSERT_EQ(36u, date.size()) << date;
    EXPECT_EQ(0u, date.rfind("~01@BUILD-DATE ", 0));
    const std::string d = date.substr(15, 19);
    // The date changes with the build, so the separators are checked and the digits are not.
    for (size_t i : {4u, 7u})
        EXPECT_EQ('/', d[i]) << d;
    EXPECT_EQ(' ', d[10]);
    EXPECT_EQ(':', d[13]);
    EXPECT_EQ(':', d[16]);
    // 4294967296 is 2^32. Cut to 32 bits it would be 0, the one number accepted here, so ERR 003
    // shows that the value is not truncated.
    run(s, {
               {"PROT-VER?", "~01@PROT-VER 7100:03.00\r\n"},
               {"EXT-MATRIX-TYPE?", "~01@EXT-MATRIX-TYPE 34,12G\r\n"},
               {"FPGA-VER? 0", "~01@FPGA-VER 0,4,129\r\n"},
               {"FPGA-VER? 1", "~01@FPGA-VER ERR 003\r\n"},
               {"FPGA-VER?", "~01@FPGA-VER ERR 001\r\n"},
               {"FPGA-VER? 0X", "~01@FPGA-VER ERR 001\r\n"},
               {"FPGA-VER? 4294967296", "~01@FPGA-VER ERR 003\r\n"},
               {"EXT-MATRIX-TYPE? 1", "~01@EXT-MATRIX-TYPE ERR 001\r\n"},
               {"BUILD-DATE? 1", "~01@BUILD-DATE ERR 001\r\n"},
           });
}

TEST_F(CmdsetInfo, FirmwareVersionFromTheVersionTool)
{
    Session s(h_);
    const std::string reply = s.send("#VERSION?\r");
    ASSERT_EQ(0u, reply.rfind("~01@VERSION ", 0)) << reply;
    // 12 characters of prefix and 2 of line end are cut away, which leaves the version alone.
    const std::string v = reply.substr(12, reply.size() - 14);
    ASSERT_EQ(10u, v.size()) << v;
    EXPECT_EQ('.', v[2]);
    EXPECT_EQ('.', v[5]);
    EXPECT_EQ("~01@VERSION ERR 001\r\n", s.send("#VERSION? X\r"));
}

TEST_F(CmdsetInfo, ModelNameAndSerialNumber)
{
    Session s(h_);
    // The refused models come before the accepted one, so MODEL? must return A1-B, stored in upper
    // case. A name may not consist of digits alone, start or end with a hyphen, or have 16
    // characters. A serial number takes exactly 14 digits: 13 digits are refused, and so are 13
    // digits with a letter behind them.
    run(s, {
               {"FCT-MODEL _A1", "~01@FCT-MODEL ERR 003\r\n"},
               {"FCT-MODEL A1_", "~01@FCT-MODEL ERR 003\r\n"},
               {"FCT-MODEL A.1", "~01@FCT-MODEL ERR 003\r\n"},
               {"FCT-MODEL ABCDEFGHIJKLMNOPQRST", "~01@FCT-MODEL ERR 003\r\n"},
               {"FCT-MODEL a1-b", "~01@FCT-MODEL A1-B\r\n"},
               {"MODEL?", "~01@MODEL A1-B\r\n"},
               {"MODEL? X", "~01@MODEL ERR 001\r\n"},
               {"NAME 1234", "~01@NAME ERR 003\r\n"},
               {"NAME A.B", "~01@NAME ERR 001\r\n"},
               {"NAME -ROOM", "~01@NAME ERR 003\r\n"},
               {"NAME ROOM-", "~01@NAME ERR 003\r\n"},
               {"NAME ABCDEFGHIJKLMNOP", "~01@NAME ERR 003\r\n"},
               {"NAME", "~01@NAME ERR 003\r\n"},
               {"FCT-SN 1234567890123", "~01@FCT-SN ERR 003\r\n"},
               {"FCT-SN 1234567890123A", "~01@FCT-SN ERR 003\r\n"},
               {"FCT-SN", "~01@FCT-SN ERR 001\r\n"},
               {"FCT-SN 12345678901234", "~01@FCT-SN 12345678901234 OK\r\n"},
               {"SN?", "~01@SN 12345678901234\r\n"},
           });
    EXPECT_EQ("A1-B", sql(hub_db(), "SELECT model FROM tabdevice WHERE dev_id=0"));
    EXPECT_EQ("12345678901234", sql(hub_db(), "SELECT sn FROM tabdevice WHERE dev_id=0"));
    // The model and serial number accepted above have announced signals of their own; unless these
    // are removed, the next read would return one of them instead of the name's.
    drain_core();
    // The answer carries a blank after the name, which must not get into the database or to the
    // host-name script.
    EXPECT_EQ("~01@NAME ROOM-1 \r\n", s.send("#NAME room-1\r"));
    EXPECT_EQ(sys_event(0x12), core_event());
    EXPECT_EQ("ROOM-1", sql(hub_db(), "SELECT name FROM tabdevice WHERE dev_id=0")) << "stored without a blank";
    EXPECT_EQ("~01@NAME ROOM-1\r\n", s.send("#NAME?\r"));
    // The host-name script got the name as one argument, without the blank.
    EXPECT_TRUE(okltest::eventually(
        [] { return okltest::read_file(okltest::path("/etc/okl/hostname")) == "ROOM-1"; }))
        << okltest::read_file(okltest::path("/tmp/standin.log"));
    EXPECT_EQ("~01@FCT-MODEL QJ-34QZ\r\n", s.send("#FCT-MODEL QJ-34QZ\r"));
    // The three changes differ in their code: 0x11 for the model, 0x12 for the name and 0x13 for
    // the serial number.
    EXPECT_EQ(sys_event(0x11), core_event());
    EXPECT_EQ("~01@FCT-SN 00000000001234 OK\r\n", s.send("#FCT-SN 00000000001234\r"));
    EXPECT_EQ(sys_event(0x13), core_event());
}

TEST_F(CmdsetInfo, DefaultNameFromTheOemPrefixAndTheSerialNumber)
{
    make_oem_db("1");
    Session s(h_);
    s.send("#FCT-SN 12345678905678\r");
    // Removes the signal of the serial number, so that the one read below belongs to the name.
    drain_core();
    EXPECT_EQ("~01@NAME-RST OK\r\n", s.send("#NAME-RST\r"));
    // The name is the first seven characters of the maker's host name, an underscore and the last
    // four digits of the serial number: OKLEN12345 and 12345678905678 give OKLEN12_5678.
    EXPECT_EQ("OKLEN12_5678", sql(hub_db(), "SELECT name FROM tabdevice WHERE dev_id=0"));
    EXPECT_EQ(sys_event(0x12), core_event());
    // Written straight into the table because FCT-SN refuses such a number. A serial number
    // shorter than four characters is used whole, and a missing one, below, is replaced by 0001.
    sql(hub_db(), "UPDATE tabdevice SET sn='123' WHERE dev_id=0");
    s.send("#NAME-RST\r");
    EXPECT_EQ("OKLEN12_123", sql(hub_db(), "SELECT name FROM tabdevice WHERE dev_id=0"));
    sql(hub_db(), "UPDATE tabdevice SET sn=NULL WHERE dev_id=0");
    s.send("#NAME-RST\r");
    EXPECT_EQ("OKLEN12_0001", sql(hub_db(), "SELECT name FROM tabdevice WHERE dev_id=0"));
    EXPECT_EQ("~01@NAME-RST ERR 001\r\n", s.send("#NAME-RST X\r"));
}

TEST_F(CmdsetInfo, ManufacturerRecord)
{
    make_oem_db("0");
    const std::string flag = okltest::path("/tmp/okl_q7_reboot.flag");
    // Removed first, so that the check for its absence further down speaks about this test's
    // commands.
    unlink(flag.c_str());
    Session s(h_);
    // 4294967297 is 2^32 + 1 and would become the valid id 1 if it were cut to 32 bits. Id 0 is
    // already the current one, so it is answered with NoChange.
    run(s, {
               {"GET-MANUFACTURE?", "~01@GET-MANUFACTURE 0,Nelvor,QJ-34QZ,NELVOR\r\n"},
               {"GET-MANUFACTURE? 1", "~01@GET-MANUFACTURE ERR 001\r\n"},
               {"FCT-MANUFACTURE 2", "~01@FCT-MANUFACTURE ERR 003\r\n"},
               {"FCT-MANUFACTURE", "~01@FCT-MANUFACTURE ERR 001\r\n"},
               {"FCT-MANUFACTURE 1X", "~01@FCT-MANUFACTURE ERR 001\r\n"},
               {"FCT-MANUFACTURE 4294967297", "~01@FCT-MANUFACTURE ERR 003\r\n"},
               {"FCT-MANUFACTURE 0", "~01@FCT-MANUFACTURE 0 NoChange\r\n"},
           });
    EXPECT_NE(0, access(flag.c_str(), F_OK)) << "NoChange requests nothing";
    drain_core();
    EXPECT_EQ("~01@FCT-MANUFACTURE 1 OK\r\n", s.send("#FCT-MANUFACTURE 1\r"));
    // An accepted change leaves three traces: this flag file, the new id in the changeto_oem_id
    // row, and the signal read below.
    EXPECT_EQ("2\n", okltest::read_file(flag));
    EXPECT_EQ("1", sql(okltest::path("/nandflash/database/matrix_oem_info.db"),
                       "SELECT val FROM tabrecord WHERE lab='changeto_oem_id'"));
    EXPECT_EQ("2 1000", core_event()) << "factory reset requested";
    // Without the database the query has nothing to report and answers ERR 034.
    unlink(okltest::path("/nandflash/database/matrix_oem_info.db").c_str());
    EXPECT_EQ("~01@GET-MANUFACTURE ERR 034\r\n", s.send("#GET-MANUFACTURE?\r"));
    // The flag is a reboot request and must not stay behind after the test.
    unlink(flag.c_str());
}

}  // namespace
