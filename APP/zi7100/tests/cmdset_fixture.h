// Protocol sessions of libokl_cmdset as a control server drives them: the library loaded
// with dlopen and its object bound with dlsym, a port object whose writer captures every
// reply byte, bytes fed one per call. In the sandbox a core agent (the hardware server's
// role) opens the library first and brings the simulated cards up; the test process then
// opens its own session as the server does and sets the device state normal.
#ifndef CMDSET_FIXTURE_H
#define CMDSET_FIXTURE_H

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "okl_cmdset.h"
#include "okl_test_support.h"
#include "xbar_agent.h"
#include "xbar_bringup.h"

namespace cmdsettest {

// The library as a server loads it, and the few calls the tests reach by name.
struct Lib {
    void *dl = nullptr;
    OBJ_OKL_PTRL_FRAME *obj = nullptr;
    int (*set_prtl_mode)(OBJ_Q7_MSG *, OKL_EM_Q7_MODE) = nullptr;
    void (*packet_handle)(OBJ_Q7_MSG *, OKL_Q7_PACKET_FINISH) = nullptr;
    void (*set_pacing)(int) = nullptr;
    u32 (*now_ms)(void) = nullptr;
    const OKL_STRUCT_Q7_CMD_ARRAY *table = nullptr;

    static Lib &get()
    {
        static Lib lib = load();
        return lib;
    }

private:
    static Lib load()
    {
        Lib l;
        // Inside the sandbox the library search path finds it, as on the device.
        std::string name = "libokl_cmdset.so";
        const char *build = std::getenv("OKL_BUILD_DIR");
        if (!okltest::in_sandbox() && build != nullptr)
            name = std::string(build) + "/lib/" + name;
        l.dl = dlopen(name.c_str(), RTLD_NOW);
        if (l.dl == nullptr)
            return l;
        l.obj = static_cast<OBJ_OKL_PTRL_FRAME *>(dlsym(l.dl, "g_okl_prtl_obj"));
        l.set_prtl_mode = reinterpret_cast<int (*)(OBJ_Q7_MSG *, OKL_EM_Q7_MODE)>(dlsym(l.dl, "okl_cmdset_set_prtl_mode"));
        l.packet_handle =
            reinterpret_cast<void (*)(OBJ_Q7_MSG *, OKL_Q7_PACKET_FINISH)>(dlsym(l.dl, "okl_cmdset_packet_handle"));
        l.set_pacing = reinterpret_cast<void (*)(int)>(dlsym(l.dl, "okl_cmdset_set_pacing"));
        l.now_ms = reinterpret_cast<u32 (*)(void)>(dlsym(l.dl, "okl_cmdset_now_ms"));
        l.table = static_cast<const OKL_STRUCT_Q7_CMD_ARRAY *>(dlsym(l.dl, "m_okl_cmdset_cmd_tag"));
        if (l.set_pacing != nullptr)
            l.set_pacing(0);
        return l;
    }
};

// A server's port object: the connection text first, then what the writer captured.
struct Port {
    char clinfo[OKL_PRTL_CLINFO_LEN] = {0};
    std::mutex m;
    std::string out;
    int writes = 0;
};

inline int capture_write(const u8 *buff, int len, void *ctx)
{
    Port *p = static_cast<Port *>(ctx);
    std::lock_guard<std::mutex> g(p->m);
    p->out.append(reinterpret_cast<const char *>(buff), static_cast<size_t>(len));
    ++p->writes;
    return len;
}

// One client connection's session.
class Session {
public:
    explicit Session(OBJ_OKL_XBAR_HANDLE *h, const std::string &clinfo = "okl_streamd 100 101 127.0.0.1 40000",
                     u32 timeout_ms = 3000)
    {
        std::snprintf(port_.clinfo, sizeof(port_.clinfo), "%s", clinfo.c_str());
        const Lib &lib = Lib::get();
        handle_ = lib.obj->init(capture_write, &port_);
        if (h != nullptr)
            lib.obj->init_dll(handle_, h);
        lib.obj->timeout_set(handle_, timeout_ms);
    }
    ~Session()
    {
        if (handle_ != nullptr)
            Lib::get().obj->destory(handle_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void *handle() const { return handle_; }
    OBJ_Q7_MSG *msg() const { return static_cast<OBJ_Q7_MSG *>(handle_); }
    // Ends the session now (as the server does when the connection ends).
    void destroy()
    {
        Lib::get().obj->destory(handle_);
        handle_ = nullptr;
    }

    // Feeds the bytes one per call, runs every completed line or packet, and returns what
    // the session wrote meanwhile.
    std::string send(const std::string &bytes)
    {
        const Lib &lib = Lib::get();
        for (char c : bytes) {
            const u8 b = static_cast<u8>(c);
            if (lib.obj->unpacks(handle_, &b, 1) == 0)
                lib.obj->handle_packs(handle_, capture_write);
        }
        return take();
    }
    // One block in one call.
    std::string send_block(const std::string &bytes)
    {
        const Lib &lib = Lib::get();
        if (lib.obj->unpacks(handle_, reinterpret_cast<const u8 *>(bytes.data()), static_cast<int>(bytes.size())) == 0)
            lib.obj->handle_packs(handle_, capture_write);
        return take();
    }
    // What the session wrote since the last take.
    std::string take()
    {
        std::lock_guard<std::mutex> g(port_.m);
        std::string s;
        s.swap(port_.out);
        return s;
    }
    int stat() const { return Lib::get().obj->stat(handle_); }
    int mode() const { return Lib::get().obj->get_mode(handle_); }
    int timeout_check() { return Lib::get().obj->timeout_check(handle_); }
    // Makes the session's last input ms older (the idle clock without waiting).
    void age(u32 ms) { msg()->datatime -= ms; }

private:
    Port port_;
    void *handle_ = nullptr;
};

inline int open_fds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

// "~01@X\r\n" lines of a capture.
inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t e = text.find("\r\n", start);
        if (e == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, e - start));
        start = e + 2;
    }
    return out;
}

// A core agent that opened the library (and brought the cards up when asked), then this
// process's own session with the device state normal; both for the whole suite.
class Chassis : public ::testing::Test {
protected:
    static void SetUpChassis(bool bringup)
    {
        if (!okltest::in_sandbox() || access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            return;
        unlink(okltest::path("/var/run/okl_xbar_dll.pid").c_str());
        // The agents start before this process opens descriptors of its own session.
        core_ = std::make_unique<xbartest::Agent>("okl_hwsrv");
        if (core_->ask("open").substr(0, 2) != "ok") {
            core_.reset();
            return;
        }
        bringup_ = bringup ? core_->ask("bringup", std::chrono::seconds(60)) : "ok";
        h_ = okl_xbar_open(OKL_XBAR_DLL_VERSION);
        if (h_ != nullptr)
            okl_xbar_set_devstat(h_, em_matrix_dev_normal);
    }
    static void SetUpTestSuite() { SetUpChassis(true); }
    static void TearDownTestSuite()
    {
        if (h_ != nullptr)
            okl_xbar_close(h_);
        h_ = nullptr;
        core_.reset();
    }
    void SetUp() override
    {
        OKL_REQUIRE_SANDBOX();
        if (access(okltest::path("/dev/sppchar.sock").c_str(), F_OK) != 0)
            GTEST_SKIP() << "simulated chassis not running";
        ASSERT_TRUE(core_ && h_) << "library sessions not opened";
        ASSERT_EQ("ok", bringup_.substr(0, 2)) << bringup_;
        ASSERT_NE(nullptr, Lib::get().obj) << dlerror();
        okl_xbar_set_devstat(h_, em_matrix_dev_normal);
        drain_core();
    }
    void TearDown() override
    {
        if (h_ != nullptr)
            okl_xbar_set_devstat(h_, em_matrix_dev_normal);
    }
    // Events the core has received so far are dropped.
    static void drain_core()
    {
        while (core_ && core_->ask("fromapp 0").substr(0, 1) == "1") {
        }
    }
    // "PARAM BITS" of the next event the core receives from an application, or "none".
    static std::string core_event(int ms = 3000)
    {
        std::istringstream in(core_->ask("fromapp " + std::to_string(ms)));
        std::string rc, src, tid, param, bits;
        in >> rc >> src >> tid >> param >> bits;
        return rc == "1" ? param + " " + bits : "none";
    }
    static EM_MATRIX_DEVSTAT devstat() { return okl_xbar_get_devstat(h_); }

    static inline std::unique_ptr<xbartest::Agent> core_;
    static inline std::string bringup_;
    static inline OBJ_OKL_XBAR_HANDLE *h_ = nullptr;
};

}  // namespace cmdsettest

#endif
