// LOAD: name and size checks, the transfer over packet mode, the configuration tool's
// answer at once, the package tool started in the background with the answer left to the
// upload record, and the record's life.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmdset_fixture.h"
#include "okl_cmdset_iap.h"
#include "okl_upload_record.h"

namespace {

using cmdsettest::Lib;
using cmdsettest::Session;

const char kSerial[] = "okl_seriald 40 0 /dev/ttyPSC2 115200";
const char kPeer[] = "okl_streamd 40 41 10.1.2.3 5123";

std::string packet(u16 id, const std::string &data)
{
    const u32 len = static_cast<u32>(data.size() + 2);
    std::string p;
    p += static_cast<char>(id >> 8);
    p += static_cast<char>(id & 0xFF);
    p += static_cast<char>((len >> 8) & 0xFF);
    p += static_cast<char>(len & 0xFF);
    p += data;
    p += "\x12\x34";
    return p;
}

std::string record_path() { return okltest::path("/nandflash/config/okl_ferry.upfile.infor"); }
bool record_exists() { return access(record_path().c_str(), F_OK) == 0; }
bool running_marked() { return access(okltest::path(OKL_UPLOAD_RUNNING).c_str(), F_OK) == 0; }

// A new file in place of file: the installer's path is a link into the build, which a
// write through it would change for every other test.
void write_script(const std::string &file, const std::string &body)
{
    unlink(file.c_str());
    okltest::write_file(file, "#!/bin/sh\n" + body);
    chmod(file.c_str(), 0755);
}

class CmdsetLoad : public cmdsettest::Chassis {
protected:
    static void SetUpTestSuite() { SetUpChassis(false); }

    void SetUp() override
    {
        cmdsettest::Chassis::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        unlink(record_path().c_str());
        // The configuration tool is looked up on the search path: a stand-in goes first.
        bin_ = okltest::path("/tmp/standin-bin");
        mkdir(bin_.c_str(), 0755);
        static bool path_set = false;
        if (!path_set) {
            setenv("PATH", (bin_ + ":" + std::getenv("PATH")).c_str(), 1);
            path_set = true;
        }
        argv_log_ = okltest::path("/tmp/installer.argv");
        unlink(argv_log_.c_str());
    }

    // A stand-in installer that records its arguments and exits with status.
    void cfgtool(int status)
    {
        write_script(bin_ + "/okl_cfgtool",
                     "echo \"okl_cfgtool $*\" >>\"$OKL_ROOT/tmp/installer.argv\"\nexit " + std::to_string(status) + "\n");
    }
    void ferry(bool present)
    {
        const std::string f = okltest::path("/nandflash/bin/okl_ferry");
        unlink(f.c_str());
        if (present)
            write_script(f, "echo \"okl_ferry $*\" >>\"$OKL_ROOT/tmp/installer.argv\"\n");
    }
    std::string installer_argv(bool wait = true)
    {
        if (wait)
            // The stand-in runs in the background: wait for its whole line, not just the file.
            okltest::eventually(
                [&] {
                    const std::string text = okltest::read_file(argv_log_);
                    return !text.empty() && text.back() == '\n';
                },
                std::chrono::seconds(5));
        return okltest::read_file(argv_log_);
    }

    // One whole upload: the command line, then the data in 1024-byte packets.
    std::string upload(Session &s, const std::string &name, const std::string &data)
    {
        std::string out = s.send("#LOAD " + name + "," + std::to_string(data.size()) + "\r");
        u16 id = 1;
        for (size_t at = 0; at < data.size(); at += 1024)
            out += s.send(packet(id++, data.substr(at, 1024)));
        return out;
    }

    std::string bin_, argv_log_;
};

TEST_F(CmdsetLoad, NamesAndSizes)
{
    struct Case {
        std::string line, reply;
    };
    const std::string name63 = std::string(58, 'N') + ".XPKB";
    const std::string name64 = std::string(59, 'N') + ".XPKB";
    // A text of 127 characters with its blank fits the record; one more does not.
    const std::string t127 = "A.XPKB," + std::string(116, '0') + "100";
    const std::string t128 = "A.XPKB," + std::string(117, '0') + "100";
    struct statvfs st {};
    ASSERT_EQ(0, statvfs(okltest::path("/tmp").c_str(), &st));
    const unsigned long long free_bytes = static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
    const std::vector<Case> cases = {
        {"CONFIGURATION.JSON,1234", "~01@LOAD CONFIGURATION.JSON,1234 READY\r\n"},
        {"metadata.json,100", "~01@LOAD METADATA.JSON,100 READY\r\n"},
        {"X.JSON,100", "~01@LOAD ERR 003\r\n"},
        {"METADATA.JSON,4", "~01@LOAD ERR 003\r\n"},
        {"CONFIGURATION.JSON.BAK,100", "~01@LOAD ERR 003\r\n"},
        {"FW[IN2_12&15_1.2.3]_5.XPKA,2048", "~01@LOAD FW[IN2_12&15_1.2.3]_5.XPKA,2048 READY\r\n"},
        {"FW[IN2_12&15_1.2.3]_N.XPKA,2048", "~01@LOAD FW[IN2_12&15_1.2.3]_N.XPKA,2048 READY\r\n"},
        {"[IN4_12_1.2.3]_5.XPKA,2048", "~01@LOAD ERR 003\r\n"},
        {"[APP_X_1.0.1]_205.XPKA,2048", "~01@LOAD [APP_X_1.0.1]_205.XPKA,2048 READY\r\n"},
        {"[APP_12_1.0.1]_205.XPKA,2048", "~01@LOAD ERR 003\r\n"},
        {"[APP_X_1.0.1]_N.XPKA,2048", "~01@LOAD ERR 003\r\n"},
        {"[APP_X_1.0.1]_202.XPKA,2048", "~01@LOAD ERR 003\r\n"},
        {"[IN2_12&&15_1.2.3]_5.XPKA,2048", "~01@LOAD ERR 003\r\n"},
        {"[IN2_&12_1.2.3]_5.XPKA,2048", "~01@LOAD ERR 003\r\n"},
        {"[IN2_12_1.2]_5.XPKA,2048", "~01@LOAD ERR 003\r\n"},
        {"[IN2_12_1.2.3]_18.XPKA,2048", "~01@LOAD ERR 003\r\n"},
        {"[IN2_12_1.2.3]_5.XPKA,2500X", "~01@LOAD ERR 003\r\n"},
        {"[IN2_12_1.2.3]_5.XPKA,0", "~01@LOAD ERR 003\r\n"},
        {"[IN2_" + std::string(32, '1') + "_1.2.3]_5.XPKA,2048", "~01@LOAD ERR 003\r\n"},
        {"TEST_XPKB_PACK.BIN,100", "~01@LOAD TEST_XPKB_PACK.BIN,100 READY\r\n"},
        {"A.XPKB,1", "~01@LOAD ERR 023\r\n"},
        {"A.XPKB,0", "~01@LOAD ERR 023\r\n"},
        {"A.XPKB,ABC", "~01@LOAD ERR 023\r\n"},
        {"A.XPKB,-1", "~01@LOAD ERR 023\r\n"},
        {"A.XPKB,2500X", "~01@LOAD ERR 023\r\n"},
        {"A.XPKB,4294967296", "~01@LOAD ERR 023\r\n"},
        {"A.XPKB,", "~01@LOAD ERR 023\r\n"},
        {"../A.XPKB,100", "~01@LOAD ERR 003\r\n"},
        {"-A.XPKB,100", "~01@LOAD ERR 003\r\n"},
        {".A.XPKB,100", "~01@LOAD ERR 003\r\n"},
        {"A/B.XPKB,100", "~01@LOAD ERR 003\r\n"},
        {"A$B.XPKB,100", "~01@LOAD ERR 003\r\n"},
        {"A.XPKA.SH,100", "~01@LOAD ERR 003\r\n"},
        {"A.XPKB.SH,100", "~01@LOAD ERR 003\r\n"},
        {"A.XPKB", "~01@LOAD ERR 003\r\n"},
        {name63 + ",100", "~01@LOAD " + name63 + ",100 READY\r\n"},
        {name64 + ",100", "~01@LOAD ERR 003\r\n"},
        {t127, "~01@LOAD " + t127 + " READY\r\n"},
        {t128, "~01@LOAD ERR 003\r\n"},
    };
    for (const Case &c : cases) {
        Session s(h_, kPeer);
        EXPECT_EQ(c.reply, s.send("#LOAD " + c.line + "\r")) << c.line;
        const bool ready = c.reply.find("READY") != std::string::npos;
        EXPECT_EQ(ready ? em_q7_mode_packet : em_q7_mode_normal, s.mode()) << c.line;
        EXPECT_EQ(ready ? em_matrix_dev_busy : em_matrix_dev_normal, devstat()) << c.line;
        s.destroy();
        EXPECT_EQ(em_matrix_dev_normal, devstat()) << c.line;
        drain_core();  // the busy announcements
    }
    if (free_bytes < 0xFFFFFFFFull) {
        Session s(h_, kPeer);
        EXPECT_EQ("~01@LOAD ERR 023\r\n", s.send("#LOAD A.XPKB," + std::to_string(free_bytes + 1) + "\r"))
            << "more than /tmp can take";
    }
    EXPECT_FALSE(record_exists());
}

// One upload at a time, from the command until what it started is over: during the
// transfer, while a package's installer runs and while a configuration import runs, every
// other LOAD and LDEDID is answered busy. The import keeps the device normal otherwise.
TEST_F(CmdsetLoad, SecondUploadWhileOneRunsIsBusy)
{
    const std::string go = okltest::path("/tmp/installer.go");
    const std::string running = okltest::path("/tmp/installer.running");
    const std::string wait_for_go = "touch \"$OKL_ROOT/tmp/installer.running\"\n"
                                    "while [ ! -e \"$OKL_ROOT/tmp/installer.go\" ]; do sleep 0.05; done\n";
    write_script(okltest::path("/nandflash/bin/okl_ferry"), wait_for_go);
    write_script(bin_ + "/okl_cfgtool", wait_for_go);
    const std::string doc = "{\"a\":1}";
    struct Case {
        const char *name;
        std::string file;
        bool busy;  // the device busy for every other command meanwhile
    };
    const Case cases[] = {
        {"transfer", "", true},
        {"installer", "A.XPKB", true},
        {"configuration import", "CONFIGURATION.JSON", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(go.c_str());
        unlink(running.c_str());
        Session a(h_, kPeer), b(h_, kSerial);
        std::thread first;
        if (c.file.empty()) {
            ASSERT_EQ("~01@LOAD A.XPKB,100 READY\r\n", a.send("#LOAD A.XPKB,100\r"));
        } else {
            // The import's finish step waits for its tool: the upload runs on its own thread.
            first = std::thread([&] { upload(a, c.file, doc); });
            EXPECT_TRUE(okltest::eventually([&] { return access(running.c_str(), F_OK) == 0; },
                                            std::chrono::seconds(10)));
        }
        const std::string busy = c.busy ? "~01@ ERR 006\r\n" : "";
        EXPECT_EQ(c.busy ? busy : "~01@LOAD ERR 006\r\n", b.send("#LOAD B.XPKB,100\r"));
        EXPECT_EQ(c.busy ? busy : "~01@LDEDID ERR 006\r\n", b.send("#LDEDID 0,0X1,128,0\r"));
        EXPECT_EQ(em_q7_mode_normal, b.mode());
        if (!c.busy) {
            EXPECT_EQ("~01@PROT-VER 7100:03.00\r\n", b.send("#PROT-VER?\r")) << "switching and queries go on";
        }
        okltest::write_file(go, "");
        if (first.joinable())
            first.join();
        a.destroy();
        ASSERT_TRUE(okltest::eventually([] { return devstat() == em_matrix_dev_normal; }, std::chrono::seconds(10)));
        EXPECT_EQ("~01@LOAD B.XPKB,100 READY\r\n", b.send("#LOAD B.XPKB,100\r")) << "once it is over";
    }
}

TEST_F(CmdsetLoad, ConfigurationDocumentIsAnsweredAtOnce)
{
    const std::string doc = "{\"card\":[],\"pad\":\"" + std::string(1500, 'x') + "\"}";
    for (int status : {0, 3}) {
        cfgtool(status);
        unlink(argv_log_.c_str());
        Session s(h_, kPeer);
        const std::string size = std::to_string(doc.size());
        const std::string expect = "~01@LOAD CONFIGURATION.JSON," + size + " READY\r\n~0001 OK\r\n~0002 OK\r\n" +
                                   (status == 0 ? "~01@LOAD CONFIGURATION.JSON," + size + "  OK\r\n"
                                                : std::string("~01@LOAD ERR 003\r\n"));
        EXPECT_EQ(expect, upload(s, "CONFIGURATION.JSON", doc)) << status;
        EXPECT_EQ("okl_cfgtool -R /tmp/CONFIGURATION.JSON\n", installer_argv(false)) << status;
        EXPECT_EQ(doc, okltest::read_file(okltest::path("/tmp/CONFIGURATION.JSON")));
        EXPECT_EQ(em_matrix_dev_normal, devstat());
        EXPECT_EQ(em_q7_mode_normal, s.mode());
        // Answered: no record is left to answer the next handshake once more.
        EXPECT_FALSE(record_exists()) << status;
        EXPECT_EQ("~01@ OK\r\n", s.send("#\r"));
    }
    // No tool at all (a search path without one) is a failure as well.
    unlink((bin_ + "/okl_cfgtool").c_str());
    const std::string path = std::getenv("PATH");
    setenv("PATH", bin_.c_str(), 1);
    Session s(h_, kPeer);
    const std::string out = upload(s, "METADATA.JSON", "{\"a\":1}");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ("~01@LOAD METADATA.JSON,7 READY\r\n~0001 OK\r\n~01@LOAD ERR 003\r\n", out);
    EXPECT_FALSE(record_exists());
}

TEST_F(CmdsetLoad, PackagesGoToTheUploadToolAndAreAnsweredByTheRecord)
{
    ferry(true);
    const std::string data(3000, 'P');
    struct Case {
        std::string name, argv;
    };
    const std::vector<Case> cases = {
        {"FW[IN2_12_1.2.3]_5.XPKA", "okl_ferry /tmp/FW[IN2_12_1.2.3]_5.XPKA 1\n"},
        {"SYSTEM.XPKB", "okl_ferry /tmp/SYSTEM.XPKB\n"},
    };
    for (const Case &c : cases) {
        unlink(argv_log_.c_str());
        const std::string params = c.name + ",3000 ";
        {
            Session s(h_, kPeer);
            EXPECT_EQ("~01@LOAD " + params + "READY\r\n~0001 OK\r\n~0002 OK\r\n~0003 OK\r\n", upload(s, c.name, data))
                << "no final answer now";
        }
        EXPECT_EQ(c.argv, installer_argv());
        // The upload is the tool's: no main application here ends it, so it is over once
        // the tool is gone.
        EXPECT_TRUE(okltest::eventually([] { return devstat() == em_matrix_dev_normal; }, std::chrono::seconds(10)));
        // The record: the parameter text, then the connection text, 256 bytes, marked
        // running until the tool's end is told.
        const std::string rec = okltest::read_file(record_path());
        ASSERT_EQ(256u, rec.size());
        EXPECT_EQ(params, std::string(rec.c_str()));
        EXPECT_EQ(kPeer, std::string(rec.c_str() + 128));
        EXPECT_TRUE(running_marked());
        okl_upload_mark_ended();  // as okl_hub does when the tool reports its end
        Session other(h_, "okl_streamd 40 42 10.1.2.4 5124");
        EXPECT_EQ("~01@ OK\r\n", other.send("#\r"));
        EXPECT_TRUE(record_exists()) << "another peer leaves it";
        Session again(h_, "okl_dgramd 40 0 10.1.2.3 6000");
        EXPECT_EQ("~01@ OK\r\n~01@LOAD " + params + "OK\r\n", again.send("#\r"));
        EXPECT_FALSE(record_exists());
    }
}

// A record still marked running once its upload is over: its installer was cut short by a
// restart (here: it ended and nobody told its end). Its upload is answered as failed; while
// the upload is in progress the record waits.
TEST_F(CmdsetLoad, RecordOfAnInstallCutShortIsAnsweredAsAFailure)
{
    const std::string f = okltest::path("/nandflash/bin/okl_ferry");
    const std::string go = okltest::path("/tmp/ferry.go");
    unlink(go.c_str());
    unlink(f.c_str());
    write_script(f, "while [ ! -e \"$OKL_ROOT/tmp/ferry.go\" ]; do sleep 0.05; done\n");
    {
        Session s(h_, kSerial);
        EXPECT_EQ("~01@LOAD A.XPKB,10 READY\r\n~0001 OK\r\n", upload(s, "A.XPKB", "0123456789"));
    }
    ASSERT_TRUE(record_exists());
    EXPECT_TRUE(running_marked());
    EXPECT_EQ(em_matrix_dev_busy, devstat()) << "the tool runs";
    // Answered only by the handshake, which a busy device takes no more than any command.
    Session s(h_, kSerial);
    EXPECT_EQ("", s.send("#\r"));
    EXPECT_TRUE(record_exists());
    okltest::write_file(go, "");
    ASSERT_TRUE(okltest::eventually([] { return devstat() == em_matrix_dev_normal; }, std::chrono::seconds(10)));
    EXPECT_EQ("~01@ OK\r\n~01@LOAD ERR 003\r\n", s.send("#\r"));
    EXPECT_FALSE(record_exists());
    EXPECT_FALSE(running_marked());
    EXPECT_EQ("~01@ OK\r\n", s.send("#\r"));
}

// Two handshakes at once, on two servers of the uploader's peer: the record is answered once.
TEST_F(CmdsetLoad, RecordIsAnsweredOnceToTwoHandshakesAtOnce)
{
    const std::string answer = "~01@LOAD A.XPKB,10 OK\r\n";
    std::string record(256, '\0');
    record.replace(0, 10, "A.XPKB,10 ");
    record.replace(128, std::strlen(kPeer), kPeer);
    int twice = 0;
    for (int round = 0; round < 1000; ++round) {
        okltest::write_file(record_path(), record);
        Session a(h_, "okl_streamd 40 41 10.1.2.3 5200"), b(h_, "okl_dgramd 40 0 10.1.2.3 5300");
        std::string got_a, got_b;
        std::atomic<int> ready{0};
        auto at_once = [&](Session &s, std::string &got) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            got = s.send_block("#\r");
        };
        std::thread other([&] { at_once(b, got_b); });
        at_once(a, got_a);
        other.join();
        const size_t n = (got_a.find(answer) != std::string::npos) + (got_b.find(answer) != std::string::npos);
        EXPECT_GE(n, 1u) << round;
        twice += n > 1 ? 1 : 0;
        EXPECT_FALSE(record_exists());
    }
    EXPECT_EQ(0, twice) << "rounds answered twice";
}

TEST_F(CmdsetLoad, UploadToolThatCannotStartIsAFailure)
{
    ferry(false);
    Session s(h_, kSerial);
    EXPECT_EQ("~01@LOAD A.XPKB,10 READY\r\n~0001 OK\r\n~01@LOAD ERR 003\r\n", upload(s, "A.XPKB", "0123456789"));
    EXPECT_FALSE(record_exists());
    EXPECT_EQ("~01@ OK\r\n", s.send("#\r"));
}

// The program is there but its exec fails (its interpreter is missing): the same failure.
TEST_F(CmdsetLoad, UploadToolWhoseExecFailsIsAFailure)
{
    const std::string f = okltest::path("/nandflash/bin/okl_ferry");
    unlink(f.c_str());
    okltest::write_file(f, "#!/nonexistent/interpreter\n");
    chmod(f.c_str(), 0755);
    Session s(h_, kSerial);
    EXPECT_EQ("~01@LOAD A.XPKB,10 READY\r\n~0001 OK\r\n~01@LOAD ERR 003\r\n", upload(s, "A.XPKB", "0123456789"));
    EXPECT_FALSE(record_exists());
    EXPECT_EQ("~01@ OK\r\n", s.send("#\r"));
}

TEST_F(CmdsetLoad, ClassificationKeepsEachCallersRecord)
{
    using Valid = int (*)(const char *, OBJ_OKL_IAP *);
    using Last = void (*)(OBJ_IAP_JSON *, IAP_CMD_INFO *, OBJ_ZPACK_FILE *);
    const auto valid = reinterpret_cast<Valid>(dlsym(Lib::get().dl, "okl_iap_cmdinfo_is_valid"));
    const auto last = reinterpret_cast<Last>(dlsym(Lib::get().dl, "okl_iap_last_records"));
    ASSERT_TRUE(valid && last);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string name = "F" + std::to_string(t) + "[IN2_12_1.2.3]_" + std::to_string(1 + t) + ".XPKA";
                OBJ_OKL_IAP info{};
                if (valid((name + ",2048 ").c_str(), &info) != 0 || info.type_obj != &info.kind.xpka ||
                    name != info.kind.xpka.name || info.kind.xpka.slot_id != 1 + t ||
                    std::string("/tmp/") + name != info.fpath)
                    ++wrong;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(0, wrong.load());
    IAP_CMD_INFO x{};
    last(nullptr, &x, nullptr);
    EXPECT_EQ(2048u, x.filesize);
    EXPECT_EQ(2, x.port_number);
    // A refused name leaves the last good one.
    OBJ_OKL_IAP info{};
    EXPECT_GT(0, valid("G[IN4_12_1.2.3]_5.XPKA,2048 ", &info));
    last(nullptr, &x, nullptr);
    EXPECT_EQ('F', x.name[0]);
}

}  // namespace
