// The binary protocol session alone: a recording writer, no matrix library session (the
// port count is then 0) and a fresh root without okl_hub.db (no presets).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_bincmd.h"
#include "okl_test_support.h"
#include "temp_root.h"

namespace {

// Drives the binary protocol object with raw frames and compares its answers byte for byte. The
// fixture opens a session whose writer is record(), so whatever the session sends gathers in a
// Port. feed() passes input through unpacks() a byte at a time, calls handle_packs() when a frame
// is complete and hands back the bytes written since the last feed. The tests cover library
// values, frame assembly and addressing, the load list and the reset flag. The preset amount is a
// global, not session state, so a test that changes it has to put it back.
struct Port {
    char clinfo[OKL_PRTL_CLINFO_LEN] = "okl_seriald 1 0 /dev/ttyPSC2 115200";
    std::string out;
    int writes = 0;
};

// Returning n reports the whole buffer as written. The count of calls is kept apart from the
// bytes, so a test can tell one answer from two.
int record(const u8 *b, int n, void *ctx)
{
    Port *p = static_cast<Port *>(ctx);
    p->out.append(reinterpret_cast<const char *>(b), static_cast<size_t>(n));
    ++p->writes;
    return n;
}

std::string bytes(std::initializer_list<int> b)
{
    // Takes ints because values such as 0x81 do not fit a signed char and would be a narrowing
    // error in a braced list.
    std::string s;
    for (int x : b)
        s.push_back(static_cast<char>(x));
    return s;
}

std::string hex(const std::string &s)
{
    std::string out;
    // Two digits, a space and the terminating NUL.
    char b[4];
    // Unsigned on purpose: 0x81 as a signed char would widen to FFFFFF81 and be cut short in b.
    for (unsigned char c : s) {
        std::snprintf(b, sizeof(b), "%02X ", c);
        out += b;
    }
    return out;
}

class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_ = static_cast<OBJ_Q6_MSG *>(g_okl_prtl_obj.init(record, &port_));
        ASSERT_NE(nullptr, s_);
        g_okl_prtl_obj.init_dll(s_, nullptr);
        g_okl_prtl_obj.timeout_set(s_, 3000);
    }
    void TearDown() override { g_okl_prtl_obj.destory(s_); }

    // Feeds one byte per call as the serial server does; what the session wrote.
    std::string feed(const std::string &in)
    {
        for (char c : in) {
            const u8 b = static_cast<u8>(c);
            // unpacks() gives 0 only on the byte that completes a frame; after any other byte
            // there is nothing to execute.
            if (g_okl_prtl_obj.unpacks(s_, &b, 1) == 0)
                g_okl_prtl_obj.handle_packs(s_, record);
        }
        std::string out;
        // Swapping empties port_.out, so each feed returns its own answer only.
        out.swap(port_.out);
        return out;
    }

    // Members are built before SetUp() runs, so the temporary root is in place when the session is
    // opened, and it goes away only after TearDown().
    okltest::TempRoot root_;
    Port port_;
    OBJ_Q6_MSG *s_ = nullptr;
};

}  // namespace

TEST_F(Session, ObjectAndLibraryValues)
{
    EXPECT_EQ(0x00010100u, g_okl_prtl_obj.version);
    ASSERT_NE(nullptr, g_okl_prtl_obj.get_mode);
    EXPECT_EQ(0, g_okl_prtl_obj.get_mode(s_));
    EXPECT_EQ(0, g_okl_prtl_obj.stat(s_));
    EXPECT_EQ(0, g_okl_prtl_obj.timeout_check(s_));
    EXPECT_EQ(1, oq_prtl_q6_machine_number);
    EXPECT_EQ(1, OQ_PRTL_Q6_MIN_MACHINE_NUMBER);
    EXPECT_EQ(63, OQ_PRTL_Q6_MAX_MACHINE_NUMBER);
    EXPECT_EQ(0, oq_prtl_q6_input_amount) << "no library session: no ports";
    EXPECT_EQ(0, oq_prtl_q6_setup_amount) << "no okl_hub.db: no presets";
    int filled = 0;
    // Counts the command slots that have a handler; adding or removing a command changes the
    // expected number below.
    for (const auto &row : m_okl_bincmd_cmd_tag)
        filled += row.function_handel != nullptr;
    EXPECT_EQ(18, filled);
}

TEST_F(Session, AssemblyAddressingAndErrorFrames)
{
    struct Row {
        std::string in, out, what;
    } rows[] = {
        {bytes({0x3D, 0x81, 0x8A, 0x81}), bytes({0x7D, 0xD1, 0xCA, 0x81}), "identify"},
        {bytes({0x3D, 0x81, 0x8A, 0x82}), "", "machine 2"},
        {bytes({0x3D, 0x81, 0x8A, 0xC2}), "", "all machines, machine 2, form B"},
        {bytes({0x3D, 0x81, 0x8A, 0xC1}), bytes({0x50, 0x80, 0x81, 0x81}), "form B with the all bit"},
        {bytes({0x41, 0x81, 0x82, 0x81}), "", "a reply frame"},
        {bytes({0x80, 0xFF, 0x3D, 0x81, 0x8A, 0x81}), bytes({0x7D, 0xD1, 0xCA, 0x81}), "stray bytes first"},
        {bytes({0x01, 0x81, 0x05, 0x81, 0x81}), "", "broken at byte 3, 0x05 consumed"},
        {bytes({0x3D, 0x05, 0x3D, 0x81, 0x8A, 0x81}), bytes({0x7D, 0xD1, 0xCA, 0x81}), "the breaking byte only"},
        {bytes({0x01, 0x81, 0x3D, 0x81, 0x8A, 0x81}), "", "a break by the next frame's head loses it"},
        {bytes({0x3D, 0x81, 0x8A, 0x01}), bytes({0x50, 0x80, 0x82, 0x81}), "broken at byte 4, machine 1"},
        {bytes({0x3D, 0x81, 0x8A, 0x03}), "", "broken at byte 4, machine 3"},
        {bytes({0x10, 0x85, 0x86, 0x81}), bytes({0x50, 0x85, 0x84, 0x81}), "empty slot"},
        {bytes({0x3F, 0xFF, 0xFF, 0xFF}), "", "empty slot, machine 31"},
        {bytes({0x01, 0x81, 0x81, 0x81}), bytes({0x50, 0x80, 0x82, 0x81}), "switch with no ports"},
        {bytes({0x01, 0x80, 0x80, 0x81}), bytes({0x50, 0x80, 0x84, 0x81}), "switch all without a library"},
        {bytes({0x03, 0x81, 0x80, 0x81}), bytes({0x50, 0x80, 0x82, 0x81}), "store without presets"},
        {bytes({0x2E, 0x80 + 1, 0x81, 0x81}), bytes({0x50, 0x80, 0x82, 0x81}), "EDID write above the amount"},
    };
    // All rows run on one session in order, so each must leave the assembler at the start of a
    // frame; a leftover partial frame would change the next row's result.
    for (const Row &r : rows)
        EXPECT_EQ(hex(r.out), hex(feed(r.in))) << r.what;
}

TEST_F(Session, OneByteACallAndOneAnswerAFrame)
{
    const std::string frame = bytes({0x3D, 0x81, 0x8A, 0x81});
    // Several bytes in one call: only the first is taken.
    for (size_t i = 0; i < frame.size(); ++i) {
        // Offers the whole remainder, 4, 3, 2 and then 1 byte, while moving on by one. If a call
        // took more than its first byte, 0 would come back before the last round.
        const std::string rest = frame.substr(i);
        EXPECT_EQ(i + 1 == frame.size() ? 0 : -1,
                  g_okl_prtl_obj.unpacks(s_, reinterpret_cast<const u8 *>(rest.data()), static_cast<int>(rest.size())));
    }
    g_okl_prtl_obj.handle_packs(s_, record);
    // The second call has no new frame and must write nothing, which the write count of 1
    // confirms.
    g_okl_prtl_obj.handle_packs(s_, record);
    EXPECT_EQ(hex(bytes({0x7D, 0xD1, 0xCA, 0x81})), hex(port_.out)) << "a frame is answered once";
    EXPECT_EQ(1, port_.writes);
    EXPECT_EQ(-1, g_okl_prtl_obj.unpacks(s_, reinterpret_cast<const u8 *>(frame.data()), 0));
    // A complete frame never executed does not grow: the next byte starts afresh.
    port_.out.clear();
    // Completes a frame but leaves out handle_packs(), so it is still pending when the next bytes
    // arrive.
    for (char c : frame)
        g_okl_prtl_obj.unpacks(s_, reinterpret_cast<const u8 *>(&c), 1);
    EXPECT_EQ("", hex(feed(bytes({0x81, 0x81}))));
    EXPECT_EQ(hex(bytes({0x7D, 0xD1, 0xCA, 0x81})), hex(feed(frame)));
}

TEST_F(Session, LoadListWrapsAndClears)
{
    // Without presets the loads would be refused, so the amount is raised to cover numbers 1 to
    // 60.
    oq_prtl_q6_setup_amount = 60;
    for (int i = 0; i < 70; ++i) {
        // Runs 1 to 60, then 1 to 10 for the last ten loads; setup 60 goes out as 0xBC.
        const int setup = 1 + i % 60;
        const std::string f = bytes({0x3B, 0xFF, 0x80 | setup, 0x81});
        ASSERT_EQ(hex(bytes({0x7B, 0xFF, 0x80 | setup, 0x81})), hex(feed(f))) << i;
    }
    // The list has 64 entries and the length doubles as the next write position: after 70 loads it
    // stands at 6.
    EXPECT_EQ(70 % 64, s_->load_obj_len);
    // Entries 0..5 hold the 65th to 70th loads, 6.. the 7th onwards.
    EXPECT_EQ(em_q6_load_setup, s_->load_obj[0].load_type);
    // Load 65 has i = 64, so its preset is 1 + 4 = 5, which replaced preset 1 in entry 0.
    EXPECT_EQ(1 + 64 % 60, s_->load_obj[0].load_out);
    EXPECT_EQ(0, s_->load_obj[0].load_in);
    EXPECT_EQ(1 + 6, s_->load_obj[6].load_out);
    // A video entry (ports 0 with no ports known), then unaddressed loads add nothing.
    EXPECT_EQ(hex(bytes({0x7B, 0x80, 0x80, 0x81})), hex(feed(bytes({0x3B, 0x80, 0x80, 0x81}))));
    // Written at position 6, over the preset 7 checked above.
    EXPECT_EQ(em_q6_load_vid, s_->load_obj[6].load_type);
    EXPECT_EQ("", hex(feed(bytes({0x3B, 0x80, 0x80, 0xC5}))));
    EXPECT_EQ(7, s_->load_obj_len);
    EXPECT_EQ(hex(bytes({0x7A, 0x80, 0x81, 0x81})), hex(feed(bytes({0x3A, 0x80, 0x81, 0x81}))));
    EXPECT_EQ(7, s_->load_obj_len) << "execute applies and clears nothing";
    EXPECT_EQ(hex(bytes({0x7A, 0x80, 0x82, 0x81})), hex(feed(bytes({0x3A, 0x80, 0x82, 0x81}))));
    EXPECT_EQ(0, s_->load_obj_len);
    feed(bytes({0x3B, 0xFF, 0x81, 0x81}));
    // The same address byte 0xC5 that kept a load from being stored does not stop a clear: the
    // list is emptied, but no answer is sent.
    EXPECT_EQ("", hex(feed(bytes({0x3A, 0x80, 0x82, 0xC5}))));
    EXPECT_EQ(0, s_->load_obj_len) << "cleared for all machines";
    // The global outlives this session, and another test here expects 0 presets.
    oq_prtl_q6_setup_amount = 0;
}

TEST_F(Session, ResetWritesTheFlagThroughTheRoot)
{
    EXPECT_EQ(hex(bytes({0x40, 0x80, 0x80, 0x81})), hex(feed(bytes({0x00, 0x80, 0x80, 0x81}))));
    // The path is resolved under the temporary root, so the flag never reaches the real /tmp.
    EXPECT_EQ("1\n", okltest::read_file(root_.path("/tmp/okl_q7_reboot.flag")));
}
