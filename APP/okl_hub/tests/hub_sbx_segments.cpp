// The four segment modules called directly in the test process, with the hardware server
// on the simulated chassis behind the library (okl_hub itself does not run): the card,
// matrix, port and routing/preset segments, their notifications and their refusals.
#include "hub_sbx_support.h"

#include <cstdio>

#include "okl_MatrixManager.h"
#include "okl_baseshelltool.h"
#include "okl_cfgfile.h"
#include "okl_nlv_dbtable.h"
#include "okl_segment_card.h"
#include "okl_segment_matrix.h"
#include "okl_segment_port.h"
#include "okl_segment_switch.h"

using namespace std::chrono_literals;
using namespace hubtest;

namespace {

// What a writefile operation copies to a stream (its result in *rc).
template <typename F>
std::string written(F write, int *rc)
{
    // The temporary file has no name to clean up and vanishes on fclose. If it cannot be created,
    // *rc keeps the caller's preset, and the callers that check rc preset a value their check
    // rejects: -100 where a result of at least 0 is wanted, 0 where -2 is.
    FILE *fp = tmpfile();
    if (fp == nullptr)
        return "";
    *rc = write(fp);
    // C allows reading after writing on one stream only with a flush or a reposition in between;
    // the rewind also takes the reading back to the first byte.
    std::fflush(fp);
    std::rewind(fp);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        out.append(buf, n);
    std::fclose(fp);
    return out;
}

// The hardware server alone; the test process takes okl_hub's model and segments.
class Segments : public ::testing::Test {
protected:
    // Runs once for the suite. A void setup can only return early, so a failed step leaves ready_
    // false and SetUp turns that into a failure of each test.
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox() || !chassis_running())
            return;
        core_ = new HubSystem(false);
        if (!core_->start_core())
            return;
        h_ = okl_xbar_open(OKL_XBAR_DLL_VERSION);
        if (h_ == nullptr)
            return;
        // The cards are up once the hardware server lets go of the device lock and the
        // networked card answers.
        ready_ = okltest::eventually(
            [] {
                // The handle is static, so the lambda needs no capture. The device lock is asked
                // first; while it is held, the card states are not queried.
                return okl_xbar_get_devlock(h_) == 0 &&
                       okl_xbar_get_card_infor_workstatus(h_, 2) == em_matrix_card_normal &&
                       okl_xbar_get_card_infor_workstatus(h_, 15) == em_matrix_card_normal;
            },
            180s);
        if (!ready_)
            return;
        // The model calls that follow take no handle, so it is put into the global matrixObj
        // before them. The model is allocated for the device type the hardware server reports.
        matrixObj.pmatrixDllHandle = h_;
        okl_manager_alloc_model(static_cast<u32>(okl_xbar_get_device_type(h_)));
        okl_nlv_dbtable_initial();
        // As the start-up restore does: every card's ports get their directions.
        okl_manager_set_init_flag(1);
        // Slots count from 1, so the last one is included. The init flag is raised just around
        // these refreshes, and the configuration files are created after them, when the ports have
        // their directions.
        for (u32 slot = 1; slot <= matrixObj.slot_total_number; ++slot)
            okl_manager_refresh_card(slot);
        okl_manager_set_init_flag(0);
        okl_manager_create_cfgfile();
    }
    static void TearDownTestSuite()
    {
        // Model and tables exist only when setup got past the wait, so they are destroyed only
        // then, in reverse order of creation. The handle and the hardware server may exist without
        // them and are released separately.
        if (ready_) {
            okl_manager_destroy_cfgfile();
            okl_nlv_dbtable_destroy();
        }
        // The global forgets the handle before it is closed, so it never points at a closed one.
        // The server behind the handle goes last.
        matrixObj.pmatrixDllHandle = nullptr;
        if (h_ != nullptr)
            okl_xbar_close(h_);
        h_ = nullptr;
        delete core_;
        core_ = nullptr;
    }
    void SetUp() override
    {
        HUB_REQUIRE_CHASSIS();
        ASSERT_TRUE(ready_) << "the cards did not come up behind the hardware server";
    }

    static HubSystem *core_;
    static OBJ_OKL_XBAR_HANDLE *h_;
    static bool ready_;
};

// These starting values let the teardown run after a setup that returned at its first check:
// nothing is closed, and deleting a null pointer does nothing.
HubSystem *Segments::core_ = nullptr;
OBJ_OKL_XBAR_HANDLE *Segments::h_ = nullptr;
bool Segments::ready_ = false;

// ---- card segments ----------------------------------------------------------------------

struct CardNetCase {
    u32 slot;
    int selector;
    int result;      // the length of note, or the refusal
    std::string note;
};

// Bad selectors are tried on the good slot 2 and bad slots with the good selector 4, so each
// refusal has one cause. A refused call must also leave the note empty.
TEST_F(Segments, CardNetworkUpdates)
{
    // Slot 2: the networked input card at 192.168.2.41/24, gateway .1, TCP 5000, UDP 50000.
    const CardNetCase cases[] = {
        {2, 4, 0, "ext-eth-port,tcp,2, 5000\r"},
        {2, 5, 0, "ext-eth-port,udp,2,50000\r"},
        {2, 3, 0, "net-config,2,192.168.2.41,255.255.255.0,192.168.2.1\r"},
        {2, 6, 0, "net-config,2,192.168.2.41,255.255.255.0,192.168.2.1\r"},
        {2, 7, -1, ""},
        {2, -1, -1, ""},
        {0, 4, -1, ""},
        {18, 4, -1, ""},
        {99, 4, -1, ""},
    };
    for (const CardNetCase &c : cases) {
        std::string note;
        const int rc = okl_segment_card_update_network(c.slot, c.selector, &note);
        EXPECT_EQ(c.note, note) << "slot " << c.slot << " selector " << c.selector;
        // The result column counts only for rows without a note. Otherwise the return value must
        // be the note's length: "ext-eth-port,tcp,2, 5000\r" gives 25, and so does the UDP line,
        // as the port fills five places.
        EXPECT_EQ(c.note.empty() ? c.result : static_cast<int>(c.note.size()), rc)
            << "slot " << c.slot << " selector " << c.selector;
    }
    // Without a buffer the member is still stored; the result is 0.
    EXPECT_EQ(0, okl_segment_card_update_network(2, 2, nullptr));
    const std::string seg = segment("card_2_cfg.segment");
    EXPECT_NE(std::string::npos, seg.find("\"mask\":\"255.255.255.000\"")) << seg;
    EXPECT_NE(std::string::npos, seg.find("\"gate\":\"192.168.002.001\"")) << seg;
    EXPECT_NE(std::string::npos, seg.find("\"tcp\": 5000")) << seg;
}

// Pieces of text that must appear in a slot's fragment, in any order.
struct CardFragmentCase {
    u32 slot;
    std::vector<std::string> parts;
};

TEST_F(Segments, CardFragmentsAndRefusals)
{
    const CardFragmentCase cases[] = {
        // An empty slot.
        {4, {"\"type\":-3", "\"fw_info\":[]", "\"Ethernet\":[]", "\"portnumber\":0", "\"dlink\":-1"}},
        // A dual-link input card.
        {7, {"\"portnumber\":1", "\"dlink\":1", "\"Ethernet\":[]"}},
        // The networked card lists its interface.
        {2, {"\"Ethernet\":[{", "\"portnumber\":2"}},
    };
    // The slot is updated first and then written out, so the text checked comes from the present
    // card state.
    for (const CardFragmentCase &c : cases) {
        ASSERT_EQ(0, okl_segment_card_update(c.slot, nullptr)) << c.slot;
        int rc = -100;
        const std::string text = written([&](FILE *fp) { return okl_segment_card_writefile(fp, c.slot); }, &rc);
        EXPECT_GE(rc, 0) << c.slot;
        for (const std::string &p : c.parts)
            EXPECT_NE(std::string::npos, text.find(p)) << "slot " << c.slot << " lacks " << p << " in " << text;
        std::string errs;
        // A fragment may be a bare list of members or a whole object. It is parsed with braces
        // added and, if that fails, as it stands; the check fails only when both give null.
        EXPECT_FALSE(parse_json("{" + text + "}", &errs).isNull() && parse_json(text, &errs).isNull())
            << c.slot << ": " << errs << "\n" << text;
    }
    // Slot 0 lies below the range, 18 and 200 above it. Building and updating refuse with -1,
    // writing with -2; rc starts at 0 so that a result never set would show.
    for (u32 bad : {0u, 18u, 200u}) {
        EXPECT_EQ(-1, okl_segment_card_config_build_slot(bad)) << bad;
        EXPECT_EQ(-1, okl_segment_card_update(bad, nullptr)) << bad;
        int rc = 0;
        written([&](FILE *fp) { return okl_segment_card_writefile(fp, bad); }, &rc);
        EXPECT_EQ(-2, rc) << bad;
    }
}

// ---- matrix segment ---------------------------------------------------------------------

TEST_F(Segments, MatrixUpdates)
{
    // The interface gets known values first, because the expected notes below are built from them.
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", "IP", "10.1.2.3"}));
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", "MASK", "255.255.255.0"}));
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", "GATEWAY", "10.1.2.254"}));
    ASSERT_EQ(0, okltest::run({"okl_ifcfg", "eth0", "TCP_PORT", "5123"}));
    std::string mac0, mac1;
    // The MAC addresses belong to the machine, so they are read rather than set. The line end is
    // cut off and colons become dashes, aa:bb turning into aa-bb, to match the form in notes and
    // segment.
    okltest::run({"okl_ifcfg", "eth0", "MAC"}, &mac0);
    okltest::run({"okl_ifcfg", "eth1", "MAC"}, &mac1);
    for (std::string *m : {&mac0, &mac1}) {
        while (!m->empty() && (m->back() == '\n' || m->back() == '\r'))
            m->pop_back();
        std::replace(m->begin(), m->end(), ':', '-');
    }
    const std::string cfg0 = "net-config,0,10.1.2.3,255.255.255.0,10.1.2.254\r";
    // Selectors 4, 6, 7 and 8 share one note: a change to one of these members announces the whole
    // network setting. Unlike the card's note, the TCP port here is not padded.
    struct {
        int selector;
        std::string note;  // "" with the result below
        int result;
    } const cases[] = {
        {4, cfg0, 0},  {6, cfg0, 0}, {7, cfg0, 0}, {8, cfg0, 0},
        {5, "net-mac," + mac0 + "\r", 0},
        {9, "eth-port,tcp,5123\r", 0},
        {13, "ext-net-mac,101," + mac1 + "\r", 0},
        {17, "", -1}, {18, "", -1}, {19, "", -1}, {20, "", -1}, {-1, "", -1},
    };
    for (const auto &c : cases) {
        std::string note;
        const int rc = okl_segment_matrix_update(c.selector, &note);
        EXPECT_EQ(c.note, note) << "selector " << c.selector;
        EXPECT_EQ(c.note.empty() ? c.result : static_cast<int>(c.note.size()), rc) << "selector " << c.selector;
    }
    int rc = -100;
    const std::string text = written([](FILE *fp) { return okl_segment_matrix_writefile(fp); }, &rc);
    // Addresses are stored as the tool prints them.
    EXPECT_NE(std::string::npos, text.find("\"ip\":\"10.1.2.3")) << text;
    EXPECT_NE(std::string::npos, text.find("\"gate\":\"10.1.2.254")) << text;
    EXPECT_NE(std::string::npos, text.find("\"mac\":\"" + mac0 + "\"")) << text;
}

// ---- port segments ----------------------------------------------------------------------

TEST_F(Segments, PortFragmentsAndRefusals)
{
    // Port 14 has no direction and type -1, yet it is within the range: its reset succeeds and its
    // fragment is written.
    struct {
        u32 port;
        std::vector<std::string> parts;
    } const cases[] = {
        {5, {"\"index\":5", "\"dir\":\"in\""}},
        {17, {"\"index\":17", "\"dir\":\"out\""}},
        // The second port of the dual-link card.
        {14, {"\"index\":14", "\"dir\":\"\"", "\"typeid\":-1"}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(0, okl_segment_port_reset(c.port, nullptr)) << c.port;
        int rc = -100;
        const std::string text = written([&](FILE *fp) { return okl_segment_port_writefile(fp, c.port); }, &rc);
        EXPECT_GE(rc, 0) << c.port;
        for (const std::string &p : c.parts)
            EXPECT_NE(std::string::npos, text.find(p)) << "port " << c.port << " lacks " << p << " in " << text;
    }
    // Ports 0, 35 and 300 are out of range. One note serves both the reset and the parameter
    // update and must still be empty after them. 81 is a sid found in a port segment elsewhere in
    // these tests, so the port is what gets refused.
    for (u32 bad : {0u, 35u, 300u}) {
        std::string note;
        EXPECT_EQ(-1, okl_segment_port_config_build_port(bad)) << bad;
        EXPECT_EQ(-1, okl_segment_port_reset(bad, &note)) << bad;
        EXPECT_EQ(-1, okl_segment_port_update_sfun(bad, 81, &note)) << bad;
        EXPECT_EQ("", note);
        int rc = 0;
        written([&](FILE *fp) { return okl_segment_port_writefile(fp, bad); }, &rc);
        EXPECT_EQ(-2, rc) << bad;
    }
}

// ---- routing and preset segments --------------------------------------------------------

TEST_F(Segments, RouteAndPresetUpdates)
{
    // Output 17 shows input 13 in the model; the fragment follows the model.
    matrixObj.pipe_obj_switch_vid[17 - 1] = 13;
    // Outputs count from 1 but the model's array from 0, hence 17 - 1 above. The reset must carry
    // the 13 written there into the segment.
    ASSERT_EQ(0, okl_segment_routing_reset());
    ASSERT_NE(std::string::npos, segment("route_cfg.segment").find("{\"type\":\"v\",\"out\":17,\"in\":13}"))
        << segment("route_cfg.segment");
    // Row order matters: the second row leaves input 12 on output 17, and the refused rows after
    // it, which offer input 7, must not change that. A medium that is not accepted gives -1, an
    // output without a route member -2.
    struct {
        int medium;
        u32 output;
        s32 input;
        int result;
        std::string note;
    } const cases[] = {
        {0, 17, 7, 0, "vid,7>17\r"},
        {0, 17, 12, 0, "vid,12>17\r"},
        {2, 17, 7, -1, ""},
        {-1, 17, 7, -1, ""},
        {0, 5, 7, -2, ""},   // an input: no route member
        {0, 99, 7, -2, ""},
    };
    for (const auto &c : cases) {
        std::string note;
        const int rc = okl_segment_routing_update(c.medium, c.output, c.input, &note);
        EXPECT_EQ(c.note, note) << c.medium << " " << c.output;
        // As with the cards, success returns the note's length: "vid,7>17\r" gives 9 and
        // "vid,12>17\r" gives 10.
        EXPECT_EQ(c.note.empty() ? c.result : static_cast<int>(c.note.size()), rc) << c.medium << " " << c.output;
    }
    EXPECT_NE(std::string::npos, segment("route_cfg.segment").find("{\"type\":\"v\",\"out\":17,\"in\":12}"))
        << segment("route_cfg.segment");
    // The updates must leave the whole segment valid JSON, not just the member looked for above.
    std::string errs;
    EXPECT_FALSE(parse_json(segment("route_cfg.segment"), &errs).isNull()) << errs;

    std::string note;
    // 11 is the length of "prst-sto,5\r", the carriage return included.
    EXPECT_EQ(11, okl_segment_macro_update(5, &note));
    EXPECT_EQ("prst-sto,5\r", note);
    for (int bad : {0, 61, -1}) {
        // The note still holds the text for preset 5, or would hold that of a wrongly accepted
        // number, so it is emptied before each refusal is checked.
        note.clear();
        EXPECT_EQ(-1, okl_segment_macro_update(bad, &note)) << bad;
        EXPECT_EQ("", note);
        EXPECT_EQ(-1, okl_segment_switch_config_build_macro(bad)) << bad;
    }
    int rc = 0;
    written([](FILE *fp) { return okl_segment_switch_writefile(fp, 61); }, &rc);
    EXPECT_EQ(-2, rc);
    // For writing, 0 is a valid number and selects the current routes, though it is refused as a
    // preset above. The routes must show the 12 left by the last accepted update.
    const std::string routes = written([](FILE *fp) { return okl_segment_switch_writefile(fp, 0); }, &rc);
    EXPECT_NE(std::string::npos, routes.find("\"out\":17,\"in\":12")) << routes;
    const std::string preset = written([](FILE *fp) { return okl_segment_switch_writefile(fp, 5); }, &rc);
    EXPECT_NE(std::string::npos, preset.find("\"id\":5")) << preset;
}

}  // namespace
