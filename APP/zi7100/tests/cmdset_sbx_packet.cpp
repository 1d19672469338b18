// Packet mode as an upload command drives it: entering with the device state's
// test-and-set, numbered packets acknowledged and written, the finishing step, every
// refusal with the rest of the refused packet dropped, idle limits, destroy mid-upload,
// the inner signals, and no descriptor left open.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmdset_fixture.h"

namespace {

using cmdsettest::Lib;
using cmdsettest::open_fds;
using cmdsettest::Session;

// This reply serves as the proof that a session is back to reading commands. Tests send the
// matching query after an upload ends and compare the whole text.
const std::string kProt = "~01@PROT-VER 7100:03.00\r\n";

// The finishing step of the tests: closes the file, leaves packet mode, answers.
std::atomic<int> g_finished{0};
// Handed to packet_handle, which is expected to call it once the announced number of bytes has
// arrived. Tests read g_finished to tell a completed upload from a refused one. The stream is
// closed and its pointer nulled so that the session holds no closed file, and normal mode is set
// before the answer goes out.
void test_finish(OBJ_Q7_MSG *s)
{
    ++g_finished;
    std::fclose(s->tmpfile_info.fp);
    s->tmpfile_info.fp = nullptr;
    Lib::get().set_prtl_mode(s, em_q7_mode_normal);
    const char done[] = "~01@LOAD DONE\r\n";
    // The length leaves out the terminating zero of the array, which would otherwise go out as a
    // byte of the reply.
    s->p_write(reinterpret_cast<const u8 *>(done), sizeof(done) - 1, s->pwrite_param);
}

// Builds one packet as it travels: number and length, two bytes each with the high byte first,
// then the data and two check bytes. The length counts the check bytes, so packet(1, "0123456789")
// starts 00 01 00 0C. A len_override of 0 or more is written as given, with no check bytes
// appended.
std::string packet(u16 id, const std::string &data, int len_override = -1)
{
    const u32 len = len_override >= 0 ? static_cast<u32>(len_override) : static_cast<u32>(data.size() + 2);
    std::string p;
    p += static_cast<char>(id >> 8);
    p += static_cast<char>(id & 0xFF);
    p += static_cast<char>((len >> 8) & 0xFF);
    p += static_cast<char>(len & 0xFF);
    p += data;
    if (len_override < 0)
        p += "\x12\x34";  // check bytes, not verified
    return p;
}

// Repeatable binary data for comparing files. Because 7 is odd, each run of 256 bytes holds every
// byte value once, so zeros, CR and '#' occur in the data too.
std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
    return s;
}

class PacketMode : public cmdsettest::Chassis {
protected:
    static void SetUpTestSuite() { SetUpChassis(false); }

    void SetUp() override
    {
        cmdsettest::Chassis::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        g_finished = 0;
        // device_path_ is the name the library is given, and file_ is where the test finds that
        // file. A leftover from an earlier run is removed, so file_exists speaks of this test
        // alone.
        file_ = okltest::path(device_path_);
        unlink(file_.c_str());
        // Counted after the base set-up, so that the descriptors the chassis keeps open belong to
        // the baseline.
        fds_ = open_fds();
    }
    void TearDown() override
    {
        // Compared before the base tear-down, while the chassis still holds what the baseline
        // counted. Sessions local to the test body are gone by now, so a file stream they failed
        // to close shows up here.
        EXPECT_EQ(fds_, open_fds()) << "descriptors left open";
        cmdsettest::Chassis::TearDown();
    }

    // Packet mode as the upload command enters it (Part of its contract).
    void enter(Session &s, u32 total, const char *word = "LOAD ", int row = OKL_Q7_ROW_LOAD)
    {
        // The fields are filled before the mode changes. The name heads later refusals ("LOAD "
        // gives ~01@LOAD ERR 022), and a previous number of 0 makes 1 the first packet number
        // accepted.
        OBJ_Q7_MSG *m = s.msg();
        std::snprintf(m->commandMessage.currentName, sizeof(m->commandMessage.currentName), "%s", word);
        m->commandMessage.currentID = static_cast<u16>(row);
        m->commandMessage.packetDataTotalLength = total;
        m->commandMessage.previousPacketID = 0;
        m->commandMessage.packetDataReceivedLength = 0;
        m->commandMessage.packetErrorType = 0;
        ASSERT_EQ(0, Lib::get().set_prtl_mode(m, em_q7_mode_packet));
        std::snprintf(m->tmpfile_info.path, sizeof(m->tmpfile_info.path), "%s", device_path_);
        // Moving the session's time stamp into the future adds the grace to the normal idle limit.
        // FirstPacketHasTenSeconds shows the sum: still alive after 9800 ms, timed out after
        // 10200.
        m->datatime += OKL_Q7_FIRST_PACKET_GRACE_MS;
    }
    // Feeds bytes as the server does in packet mode, running the per-packet step.
    std::string feed(Session &s, const std::string &bytes)
    {
        const Lib &lib = Lib::get();
        for (char c : bytes) {
            const u8 b = static_cast<u8>(c);
            // One byte at a time, so that a string may hold several packets or a packet followed
            // by commands. A non-zero result means nothing is ready to handle yet.
            const int rc = lib.obj->unpacks(s.handle(), &b, 1);
            if (rc != 0)
                continue;
            // The mode is read afresh for each completed unit, since a finished or refused packet
            // can leave packet mode in the middle of the string. What follows then has to take the
            // command path.
            if (s.mode() == em_q7_mode_packet)
                lib.packet_handle(s.msg(), test_finish);
            else
                lib.obj->handle_packs(s.handle(), cmdsettest::capture_write);
        }
        return s.take();
    }
    bool file_exists() const { return access(file_.c_str(), F_OK) == 0; }
    std::string file_text() const { return okltest::read_file(file_); }

    // A test may point this elsewhere before calling enter. file_ was derived in SetUp and still
    // names the default upload file.
    const char *device_path_ = "/tmp/UPLOAD.BIN";
    std::string file_;
    int fds_ = 0;
};

TEST_F(PacketMode, EnteringAndLeavingSetTheDeviceStateAndAnnounceIt)
{
    Session s(h_);
    const std::string pid16 = std::to_string(getpid() & 0xFFFF);
    enter(s, 10);
    EXPECT_EQ(3, s.stat());
    EXPECT_EQ(1, s.mode());
    EXPECT_EQ(em_matrix_dev_busy, devstat());
    // The event is one decimal number holding the low 16 bits of the process id, then " 2000".
    // Process id 4660 (0x1234) gives 0x011C1234, sent as 18616884. Leaving packet mode sends
    // 0x001C in the upper half instead.
    EXPECT_EQ(std::to_string(0x011C0000u | (getpid() & 0xFFFF)) + " 2000", core_event());
    Session other(h_);
    EXPECT_EQ("~01@ ERR 006\r\n", other.send("#PROT-VER?\r")) << "every other session is busy";
    // Busy does not silence the other session altogether: the echo command is still answered while
    // the version query gets 006.
    EXPECT_EQ("~01@VID 1>2 \r\n", other.send("#EXT-ECHO-CMD VID,1>2\r"));
    EXPECT_EQ(-1, Lib::get().set_prtl_mode(other.msg(), em_q7_mode_packet)) << "one upload at a time";
    EXPECT_EQ(0, other.mode());
    // The total was set to 10, so this single packet completes the upload. Its acknowledgement
    // comes before the finishing answer.
    EXPECT_EQ("~0001 OK\r\n~01@LOAD DONE\r\n", feed(s, packet(1, "0123456789")));
    EXPECT_EQ(4, s.stat());
    EXPECT_EQ(0, s.mode());
    EXPECT_EQ(em_matrix_dev_normal, devstat());
    EXPECT_EQ(std::to_string(0x001C0000u | (getpid() & 0xFFFF)) + " 2000", core_event());
    EXPECT_EQ("0123456789", file_text());
    EXPECT_EQ(kProt, s.send("#PROT-VER?\r"));
    unlink(file_.c_str());
}

TEST_F(PacketMode, ThreePacketsAreAcknowledgedBeforeTheFinish)
{
    Session s(h_);
    enter(s, 2500);
    const std::string data = pattern(2500, 3);
    // The leading LF stands for the one after the upload command's CR and must not shift the
    // packet number. The 2500 bytes travel as 1024, 1024 and 452.
    const std::string wire = "\n" + packet(1, data.substr(0, 1024)) + packet(2, data.substr(1024, 1024)) +
                             packet(3, data.substr(2048));
    EXPECT_EQ("~0001 OK\r\n~0002 OK\r\n~0003 OK\r\n~01@LOAD DONE\r\n", feed(s, wire));
    EXPECT_EQ(1, g_finished.load());
    EXPECT_EQ(data, file_text());
    EXPECT_EQ(em_matrix_dev_normal, devstat());
    unlink(file_.c_str());
}

TEST_F(PacketMode, AcknowledgementCarriesTheNumberInHex)
{
    Session s(h_);
    enter(s, 27 * 2);
    std::string wire;
    // Running to 27 takes the number past 9 and past 0x0F, where decimal and hex differ: 26 must
    // be answered as 001A and 27 as 001B. The total of 54 makes the last packet finish the upload.
    for (u16 id = 1; id <= 27; ++id)
        wire += packet(id, "ab");
    const std::string out = feed(s, wire);
    EXPECT_NE(std::string::npos, out.find("~001A OK\r\n~001B OK\r\n~01@LOAD DONE\r\n"));
    EXPECT_EQ(std::string(54, 'a').size(), file_text().size());
    unlink(file_.c_str());
}

TEST_F(PacketMode, LineFeedBeforePacketTwoIsItsNumber)
{
    Session s(h_);
    enter(s, 20);
    EXPECT_EQ("~0001 OK\r\n", feed(s, packet(1, "0123456789")));
    // Only an LF ahead of the first packet is skipped. Here it replaces the high byte 00 of the
    // number, so the header reads 0A 02, which is 2562 where 2 is expected.
    EXPECT_EQ("~01@LOAD ERR 022\r\n", feed(s, "\n" + packet(2, "0123456789").substr(1)));
    EXPECT_EQ(0, s.mode());
    EXPECT_EQ(em_matrix_dev_normal, devstat());
    EXPECT_FALSE(file_exists()) << "a partial upload is removed";
}

TEST_F(PacketMode, RepeatedPacketIsRefusedAndItsDataNeverRuns)
{
    Session s(h_);
    enter(s, 40);
    // The refused packet carries two valid commands as its data. If its remainder were read as
    // command text, version replies would follow the error.
    const std::string cmd = "#PROT-VER?\r#PROT-VER?\r";
    EXPECT_EQ("~0001 OK\r\n", feed(s, packet(1, "0123456789")));
    EXPECT_EQ("~0002 OK\r\n", feed(s, packet(2, "0123456789")));
    // Number 2 has just been taken, so 3 is due. With 20 of 40 bytes received the upload is still
    // open, and the refusal comes from the number alone.
    EXPECT_EQ("~01@LOAD ERR 022\r\n", feed(s, packet(2, cmd)));
    EXPECT_EQ(0, s.mode());
    EXPECT_EQ(em_matrix_dev_normal, devstat());
    EXPECT_EQ(4, s.stat());
    EXPECT_EQ(kProt, s.send("#PROT-VER?\r")) << "the session works again after the packet";
    EXPECT_FALSE(file_exists());
}

TEST_F(PacketMode, PauseEndsTheDroppingOfARefusedPacket)
{
    Session s(h_);
    enter(s, 40);
    feed(s, packet(1, "0123456789"));
    // A wrong number, then silence: the length never came.
    EXPECT_EQ("~01@LOAD ERR 022\r\n", feed(s, std::string("\x00\x05", 2)));
    // With no length received there is no count of bytes to drop, so only silence can end the
    // dropping. 1100 ms is enough.
    s.age(1100);
    EXPECT_EQ(kProt, s.send("#PROT-VER?\r"));
}

TEST_F(PacketMode, BadLengthsAreRefused)
{
    struct Case {
        const char *name;
        std::string wire;
    };
    // A full packet has length 1026, that is 1024 data bytes and 2 check bytes, so 1030 is too
    // long. Lengths 0 and 1 cannot even hold the check bytes.
    const std::vector<Case> cases = {
        {"length 1030", packet(1, pattern(1028, 1))},
        {"length 0", packet(1, "", 0)},
        {"length 1", packet(1, "", 1)},
    };
    for (const auto &c : cases) {
        Session s(h_);
        enter(s, 3000);
        EXPECT_EQ("~01@LOAD ERR 023\r\n", feed(s, c.wire)) << c.name;
        EXPECT_EQ(0, s.mode()) << c.name;
        EXPECT_EQ(em_matrix_dev_normal, devstat()) << c.name;
        // A refused packet must leave neither its size nor its number behind in the session.
        EXPECT_EQ(0u, s.msg()->commandMessage.packetDataReceivedLength) << c.name;
        EXPECT_EQ(0, s.msg()->commandMessage.previousPacketID) << c.name;
        EXPECT_FALSE(file_exists()) << c.name;
        EXPECT_EQ(kProt, s.send("#PROT-VER?\r")) << c.name;
    }
}

TEST_F(PacketMode, MoreDataThanAnnouncedIsAcknowledgedThenRefused)
{
    Session s(h_);
    enter(s, 100);
    // 200 bytes arrive against 100 announced. The packet itself is well formed and gets its
    // acknowledgement; the total is refused after that, and the finishing step does not run.
    EXPECT_EQ("~0001 OK\r\n~01@LOAD ERR 023\r\n", feed(s, packet(1, pattern(200, 2))));
    EXPECT_EQ(0, g_finished.load());
    EXPECT_EQ(em_matrix_dev_normal, devstat());
    EXPECT_FALSE(file_exists());
}

TEST_F(PacketMode, CommandRowThatIsNoUploadEndsPacketMode)
{
    Session s(h_);
    enter(s, 3000, "VID? ", 31);
    const Lib &lib = Lib::get();
    // Through the object, as the server drives it: the row is no upload command.
    std::string wire = packet(1, pattern(1024, 5)) + "#PROT-VER?\r";
    std::string out;
    // Unlike feed, this passes each completed unit to handle_packs, in packet mode as well. The
    // version reply at the end shows that the packet was consumed to its last byte.
    for (char c : wire) {
        const u8 b = static_cast<u8>(c);
        if (lib.obj->unpacks(s.handle(), &b, 1) == 0)
            lib.obj->handle_packs(s.handle(), cmdsettest::capture_write);
    }
    EXPECT_EQ("~01@VID ERR 001\r\n" + kProt, s.take());
    EXPECT_EQ(em_matrix_dev_normal, devstat());
}

TEST_F(PacketMode, OversizePacketRestIsDropped)
{
    Session s(h_);
    enter(s, 3000);
    // L 1100: 1026 bytes fill the packet, the other 74 (with a command inside) are dropped.
    std::string data = pattern(1098, 9);
    // Offset 1040 lies beyond the 1026 bytes that fill the packet, so the command sits wholly in
    // the dropped part. The replacement has the same 11 bytes, which keeps the length at 1100.
    data.replace(1040, 11, "#PROT-VER?\r");
    EXPECT_EQ("~01@LOAD ERR 023\r\n", feed(s, packet(1, data)));
    EXPECT_EQ(kProt, s.send("#PROT-VER?\r"));
}

TEST_F(PacketMode, UploadFileThatCannotBeCreated)
{
    Session s(h_);
    device_path_ = "/tmp/no/such/folder/UPLOAD.BIN";
    enter(s, 10);
    // Entering packet mode succeeds with a bad path; the error appears only when the first packet
    // is handled.
    EXPECT_EQ("~01@LOAD ERR 013\r\n", feed(s, packet(1, "0123456789")));
    EXPECT_EQ(em_matrix_dev_normal, devstat());
    device_path_ = "/tmp/../etc/UPLOAD.BIN";
    Session t(h_);
    enter(t, 10);
    EXPECT_EQ("~01@LOAD ERR 013\r\n", feed(t, packet(1, "0123456789"))) << "paths stay in their folder";
    device_path_ = "/tmp/UPLOAD.BIN";
}

TEST_F(PacketMode, WriteFailureEndsTheUpload)
{
    Session s(h_);
    enter(s, 2500);
    const std::string data = pattern(2500, 4);
    EXPECT_EQ("~0001 OK\r\n", feed(s, packet(1, data.substr(0, 1024))));
    // A file-size limit stands in for a full file system.
    struct sigaction ign {}, old {};
    // The default action of SIGXFSZ ends the process. With the signal ignored, a write past the
    // limit fails with an error that the library can report.
    ign.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ign, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lim = saved;
    // 1500 lies between one packet and two: the first 1024 bytes are already in the file, and the
    // second packet would take it to 2048. Only the soft limit is lowered, so it can be raised
    // again afterwards.
    lim.rlim_cur = 1500;
    setrlimit(RLIMIT_FSIZE, &lim);
    const std::string out = feed(s, packet(2, data.substr(1024, 1024)));
    // Restored before the checks, so that files written later by this process are not cut short.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    // No ~0002 OK comes first, so a packet whose write fails is not acknowledged.
    EXPECT_EQ("~01@LOAD ERR 013\r\n", out);
    EXPECT_EQ(0, g_finished.load());
    EXPECT_EQ(0, s.mode());
    EXPECT_EQ(em_matrix_dev_normal, devstat());
    EXPECT_FALSE(file_exists());
}

TEST_F(PacketMode, IdleLimitIsFiveSecondsWhateverWasSet)
{
    // One setting lies below five seconds and one above. Being alive at 4900 ms rules out the 3000
    // setting, and ending at 5100 ms rules out the 60000 one.
    for (u32 boundary : {3000u, 60000u}) {
        Session s(h_, "okl_streamd 1 2 127.0.0.1 5", boundary);
        enter(s, 100);
        EXPECT_EQ("~0001 OK\r\n", feed(s, packet(1, "0123456789")));
        s.age(4900);
        EXPECT_EQ(0, s.timeout_check()) << boundary;
        s.age(200);
        EXPECT_EQ(1, s.timeout_check()) << boundary;
        EXPECT_EQ("~01@ ERR 008\r\n", s.take());
        EXPECT_EQ(0, s.mode());
        EXPECT_EQ(4, s.stat());
        EXPECT_EQ(em_matrix_dev_normal, devstat());
        EXPECT_FALSE(file_exists()) << "the partial upload is removed";
        EXPECT_EQ(kProt, s.send("#PROT-VER?\r"));
    }
}

TEST_F(PacketMode, FirstPacketHasTenSeconds)
{
    Session s(h_);
    enter(s, 100);
    // The LF after the upload command's CR does not take the grace away.
    EXPECT_EQ("", feed(s, "\n"));
    s.age(9800);
    EXPECT_EQ(0, s.timeout_check());
    s.age(400);
    EXPECT_EQ(1, s.timeout_check());
    EXPECT_EQ("~01@ ERR 008\r\n", s.take());
    EXPECT_EQ(em_matrix_dev_normal, devstat());
}

TEST_F(PacketMode, DestroyMidUploadRestoresTheDevice)
{
    {
        Session s(h_);
        enter(s, 3000);
        EXPECT_EQ("~0001 OK\r\n", feed(s, packet(1, pattern(1024, 6))));
        EXPECT_TRUE(file_exists());
        EXPECT_EQ(em_matrix_dev_busy, devstat());
        // Discards the event sent on entering, so that the next one read is the one the session's
        // destruction sends.
        drain_core();
    }
    EXPECT_EQ(em_matrix_dev_normal, devstat());
    EXPECT_EQ(std::to_string(0x001C0000u | (getpid() & 0xFFFF)) + " 2000", core_event());
    EXPECT_FALSE(file_exists());
}

TEST_F(PacketMode, ThreadsRacingIntoPacketModeOneWins)
{
    for (int round = 0; round < 20; ++round) {
        drain_core();  // every round announces twice
        // Both sessions are destroyed at the end of each round, which gives the busy state back
        // before the next race.
        Session a(h_), b(h_);
        std::atomic<int> go{0};
        // 9 is neither of the expected results, so a thread that stored nothing would spoil the
        // sum.
        int ra = 9, rb = 9;
        std::thread ta([&] {
            while (go.load() == 0) {
            }
            ra = Lib::get().set_prtl_mode(a.msg(), em_q7_mode_packet);
        });
        std::thread tb([&] {
            while (go.load() == 0) {
            }
            rb = Lib::get().set_prtl_mode(b.msg(), em_q7_mode_packet);
        });
        go = 1;
        ta.join();
        tb.join();
        // One winner (0) and one refusal (-1) add up to -1. Two winners would give 0 and two
        // refusals -2.
        ASSERT_EQ(-1, ra + rb) << "round " << round << ": " << ra << " " << rb;
        EXPECT_EQ(1, a.mode() + b.mode());
        EXPECT_EQ(em_matrix_dev_busy, devstat());
    }
    EXPECT_EQ(em_matrix_dev_normal, devstat());
}

TEST_F(PacketMode, OtherProcessHoldingBusyRefusesEntry)
{
    // The state is set from the core's side, so no session here holds it. Entry must still fail,
    // and must leave this session's own mode and stat at 0.
    ASSERT_EQ("0", core_->ask("setstat 2"));
    Session s(h_);
    EXPECT_EQ(-1, Lib::get().set_prtl_mode(s.msg(), em_q7_mode_packet));
    EXPECT_EQ(0, s.mode());
    EXPECT_EQ(0, s.stat());
    ASSERT_EQ("0", core_->ask("setstat 1"));
    EXPECT_EQ(0, Lib::get().set_prtl_mode(s.msg(), em_q7_mode_packet));
    // Asked through the core, which shows that the new state is visible outside the library's
    // process.
    EXPECT_EQ("2", core_->ask("getstat"));
}

}  // namespace
