// The binary protocol end to end: the hardware server on the simulated chassis, port
// directions restored as the main application does at its start, and okl_seriald with
// libokl_bincmd (by bare name, through the library search path) on ttyPSC2, its standard
// input a FIFO the test holds. Frames are written to and read from client-ttyPSC2.
#ifndef BINCMD_SBX_SUPPORT_H
#define BINCMD_SBX_SUPPORT_H

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "okl_xbar_dll_for_app.h"
#include "srv_sbx_support.h"

namespace bintest {

using namespace std::chrono_literals;
using srvtest::Server;

// The tester's end of the RS-232 port, with its descriptor for bulk writes.
class SerialPeer : public srvtest::SerialPeer {
public:
    using srvtest::SerialPeer::SerialPeer;
    int fd() const { return rfd_; }
};

// Four (or more) bytes from numbers.
inline std::string bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int x : b)
        s.push_back(static_cast<char>(x & 0xFF));
    return s;
}

inline std::string hex(const std::string &s)
{
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof(b), "%02X ", c);
        out += b;
    }
    return out;
}

// Identify (5, 2): answered as received, without a library call; no test row uses it.
inline const std::string kProbe = bytes({0x3D, 0x85, 0x82, 0x81});
inline const std::string kProbeAnswer = bytes({0x7D, 0x85, 0x82, 0x81});

inline int mark(int n) { return 0x80 | (n & 0x7F); }
inline std::string ack(const std::string &f) { return std::string(1, static_cast<char>(f[0] | 0x40)) + f.substr(1); }
inline std::string err(int code, int b2 = 0x80) { return bytes({0x50, b2, 0x80 | code, 0x81}); }

class BinSystem {
public:
    ~BinSystem() { stop(); }

    // Everything up to a server that answers; false (with the reason in why()) otherwise.
    bool start()
    {
        okltest::Log log;
        core_ = std::make_unique<okltest::Program>(std::vector<std::string>{"okl_hwsrv"});
        if (log.wait_for("INIT over", 120s).empty())
            return fail("cards not initialised");
        h_ = okl_xbar_open(OKL_XBAR_DLL_VERSION);
        if (h_ == nullptr)
            return fail("no library session");
        if (okl_xbar_set_devlock(h_, 1, 1) != 0)
            return fail("device lock");
        restore_directions();
        okl_xbar_set_devlock(h_, 0, 0);
        ports_ = okl_xbar_get_device_type(h_);
        for (int p = 1; p <= ports_; ++p) {
            if (okl_xbar_get_active_video_pipe_io(h_, static_cast<u32>(p)) == em_matrix_in)
                inputs_.insert(p);
            else if (okl_xbar_get_active_video_pipe_io(h_, static_cast<u32>(p)) == em_matrix_out)
                outputs_.insert(p);
            if (okl_xbar_get_active_audio_pipe_io(h_, static_cast<u32>(p)) == em_matrix_out)
                audio_outputs_.insert(p);
        }
        if (inputs_.size() < 2 || outputs_.size() < 2)
            return fail("too few ports with a direction");
        return start_server();
    }
    // A hardware server that took a reboot request stops forwarding events: a fresh one
    // (its start clears the listeners' registrations), and a serial server that knows it.
    bool restart_core()
    {
        server_.reset();
        peer_.reset();
        core_.reset();
        okltest::Log log;
        core_ = std::make_unique<okltest::Program>(std::vector<std::string>{"okl_hwsrv"});
        return !log.wait_for("INIT over", 120s).empty() && start_server();
    }
    // The library by bare name (the library search path finds it) unless a path is given.
    bool start_server(const std::string &lib = "libokl_bincmd.so")
    {
        server_.reset();
        peer_ = std::make_unique<SerialPeer>("/dev/client-ttyPSC2");
        server_ = std::make_unique<Server>(
            std::vector<std::string>{srvtest::bin("okl_seriald"), "-m", lib, "/dev/ttyPSC2"});
        for (int i = 0; i < 40 && server_->running(); ++i) {
            peer_->send(kProbe);
            if (peer_->expect(kProbeAnswer, 250ms)) {
                peer_->take(100ms);
                return true;
            }
        }
        return fail("okl_seriald with libokl_bincmd does not answer");
    }
    void stop()
    {
        server_.reset();
        peer_.reset();
        if (h_ != nullptr)
            okl_xbar_close(h_);
        h_ = nullptr;
        core_.reset();
    }

    // Sends the bytes, then the probe; returns what came before the probe's answer (the
    // bytes' whole answer: the serial server answers in order). "?" when the probe was
    // not answered in time.
    std::string exchange(const std::string &in, std::chrono::milliseconds t = 15s)
    {
        peer_->send(in + kProbe);
        if (!peer_->expect(kProbeAnswer, t))
            return "?" + hex(peer_->pending());
        return peer_->skipped();
    }

    OBJ_OKL_XBAR_HANDLE *handle() const { return h_; }
    int ports() const { return ports_; }
    const std::set<int> &inputs() const { return inputs_; }
    const std::set<int> &outputs() const { return outputs_; }
    const std::set<int> &audio_outputs() const { return audio_outputs_; }
    int first_input() const { return *inputs_.begin(); }
    int second_input() const { return *std::next(inputs_.begin()); }
    int first_output() const { return *outputs_.begin(); }
    SerialPeer &peer() { return *peer_; }
    Server &server() { return *server_; }
    const std::string &why() const { return why_; }

    // The crosspoint as the simulated chassis reports it: each output port's video input
    // and each port's audio input.
    static std::vector<int> video_routes()
    {
        std::vector<int> out;
        const Json::Value v = okltest::simctl({"xpt"});
        for (const auto &r : v["routes"])
            out.push_back(r["input"].asInt());
        out.resize(64, -1);  // a failed query compares unequal, never out of range
        return out;
    }
    static std::vector<int> audio_routes()
    {
        std::vector<int> out;
        const Json::Value v = okltest::simctl({"xpt"});
        for (const auto &r : v["audio"])
            out.push_back(r["input"].asInt());
        out.resize(64, -1);
        return out;
    }

private:
    bool fail(const std::string &why)
    {
        why_ = why;
        return false;
    }
    // As the main application does at its start: every port of a working input or output
    // card gets the card's direction, video and audio.
    void restore_directions()
    {
        std::vector<OKL_XBAR_OBJ_PORT> list;
        const int slots = okl_xbar_get_device_type(h_) / 2;
        for (int slot = 1; slot <= slots; ++slot) {
            if (okl_xbar_get_card_infor_workstatus(h_, static_cast<u32>(slot)) != em_matrix_card_normal)
                continue;
            const int dir = okl_xbar_get_card_infor_direction(h_, static_cast<u32>(slot));
            if (dir != em_matrix_in && dir != em_matrix_out)
                continue;
            for (int port = 2 * slot - 1; port <= 2 * slot; ++port) {
                OKL_XBAR_OBJ_PORT p{};
                p.port_id = static_cast<u32>(port);
                p.io_dir = static_cast<EM_MATRIX_IO_TYPE>(dir);
                p.power_setting = em_matrix_poweron;
                list.push_back(p);
            }
        }
        okl_xbar_set_video_mutil_pipe_io(h_, list.data(), static_cast<u16>(list.size()));
        okl_xbar_set_audio_mutil_pipe_io(h_, list.data(), static_cast<u16>(list.size()));
    }

    std::unique_ptr<okltest::Program> core_;
    OBJ_OKL_XBAR_HANDLE *h_ = nullptr;
    std::unique_ptr<SerialPeer> peer_;
    std::unique_ptr<Server> server_;
    int ports_ = 0;
    std::set<int> inputs_, outputs_, audio_outputs_;
    std::string why_;
};

// One running system for a whole test binary.
class Bin : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!okltest::in_sandbox())
            return;
        sys_ = new BinSystem;
        started_ = sys_->start();
    }
    static void TearDownTestSuite()
    {
        delete sys_;
        sys_ = nullptr;
    }
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        ASSERT_TRUE(started_) << sys_->why();
    }
    static BinSystem &sys() { return *sys_; }

    struct Row {
        std::string in;
        std::string out;  // "" = no answer
        std::string what;
    };
    void run_rows(const std::vector<Row> &rows)
    {
        for (const Row &r : rows)
            EXPECT_EQ(hex(r.out), hex(sys().exchange(r.in))) << r.what << ": " << hex(r.in);
    }

    static inline BinSystem *sys_ = nullptr;
    static inline bool started_ = false;
};

}  // namespace bintest

#endif
