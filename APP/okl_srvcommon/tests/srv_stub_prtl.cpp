// A stand-in protocol library for the servers' tests, built as libokl_cmdset.so in a folder
// of its own (found first on LD_LIBRARY_PATH by the network servers, named with -m for
// okl_seriald). It assembles lines as the ASCII library does ('#' starts, CR ends,
// letters upper-cased) and answers:
//   "#" CR                      ~01@ OK
//   "#EXT-ECHO-CMD name,value"  ~01@NAME VALUE  (the notification rule: first ',' and '!' become blanks)
//   "#STUB-PACKET"              ~01@STUB-PACKET READY, then packet mode until a 'Z' byte:
//                               ~01@STUB-PACKET DONE <bytes before the Z>
//   "#STUB-PIECES n"            n replies "~01@PIECE i" CR LF, each written on its own
//   "#STUB-CLINFO"              ~01@CLINFO <the port object's clinfo>
//   "#STUB-DEVSTAT"             ~01@DEVSTAT <0 before init_dll, else 1>
//   "#STUB-SLEEP ms"            ~01@SLEPT after ms milliseconds inside handle_packs (a long
//                               command, as an upload's installer)
//   anything else               ~01@ECHO <line>
// with CR LF after each reply, and the time-outs of the real library: "~01@ ERR 008" after
// the set limit with a line begun, 5 s in packet mode.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "okl_prtl_frame_define.h"

namespace {

struct StubSession {
    PORT_WRITE write = nullptr;
    void *port = nullptr;
    int stat = 0;
    int mode = 0;
    bool in_line = false;
    std::string line;
    size_t packet_bytes = 0;
    bool packet_done = false;
    unsigned long long last_ms = 0;
    unsigned timeout_ms = 0;
    bool dll_bound = false;
};

unsigned long long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned long long>(ts.tv_sec) * 1000ull + static_cast<unsigned long long>(ts.tv_nsec) / 1000000ull;
}

void reply(StubSession *s, const std::string &text)
{
    const std::string out = text + "\r\n";
    if (s->write != nullptr)
        s->write(reinterpret_cast<const u8 *>(out.data()), static_cast<int>(out.size()), s->port);
}

std::string strip_blanks(const std::string &t)
{
    std::string r;
    for (char c : t)
        if (c != ' ')
            r.push_back(c);
    return r + " ";
}

void *stub_init(PORT_WRITE pwrite, void *param)
{
    auto *s = new StubSession;
    s->write = pwrite;
    s->port = param;
    return s;
}

int stub_unpacks(void *session, const u8 *data, int len)
{
    auto *s = static_cast<StubSession *>(session);
    if (s == nullptr || data == nullptr || len < 1)
        return -2;
    s->last_ms = now_ms();
    int rc = -1;
    for (int i = 0; i < len; ++i) {
        const char c = static_cast<char>(data[i]);
        if (s->mode == 1) {
            if (c == 'Z') {
                s->packet_done = true;
                rc = 0;
                break;
            }
            ++s->packet_bytes;
            continue;
        }
        if (c == '#') {
            s->in_line = true;
            s->line.clear();
            s->stat = 1;
        } else if (s->in_line && c == '\r') {
            s->in_line = false;
            s->stat = 2;
            rc = 0;
            break;
        } else if (s->in_line) {
            if (s->line.size() < 256)
                s->line.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        }
    }
    return rc;
}

int stub_handle_packs(void *session, PORT_WRITE w)
{
    auto *s = static_cast<StubSession *>(session);
    s->write = w;
    if (s->mode == 1) {
        if (s->packet_done) {
            reply(s, "~01@STUB-PACKET DONE " + std::to_string(s->packet_bytes));
            s->mode = 0;
            s->stat = 4;
        }
        return 0;
    }
    const std::string l = s->line;
    s->stat = 0;
    if (l.empty() || l == " ") {
        reply(s, "~01@ OK");
    } else if (l.rfind("EXT-ECHO-CMD ", 0) == 0) {
        std::string p = strip_blanks(l.substr(13));
        const size_t comma = p.find(',');
        if (comma == std::string::npos)
            return 0;
        p[comma] = ' ';
        const size_t bang = p.find('!');
        if (bang != std::string::npos)
            p[bang] = ' ';
        reply(s, "~01@" + p);
    } else if (l == "STUB-PACKET") {
        s->mode = 1;
        s->stat = 3;
        s->packet_bytes = 0;
        s->packet_done = false;
        reply(s, "~01@STUB-PACKET READY");
    } else if (l.rfind("STUB-PIECES ", 0) == 0) {
        const int n = std::atoi(l.c_str() + 12);
        for (int i = 1; i <= n; ++i)
            reply(s, "~01@PIECE " + std::to_string(i));
    } else if (l == "STUB-CLINFO") {
        reply(s, std::string("~01@CLINFO ") + static_cast<port_ctx *>(s->port)->clinfo);
    } else if (l.rfind("STUB-SLEEP ", 0) == 0) {
        const long ms = std::atol(l.c_str() + 11);
        const timespec t{ms / 1000, (ms % 1000) * 1000000L};
        nanosleep(&t, nullptr);
        reply(s, "~01@SLEPT");
    } else if (l == "STUB-DEVSTAT") {
        reply(s, std::string("~01@DEVSTAT ") + (s->dll_bound ? "1" : "0"));
    } else {
        reply(s, "~01@ECHO " + l);
    }
    return 0;
}

int stub_stat(void *session) { return static_cast<StubSession *>(session)->stat; }
int stub_get_mode(void *session) { return static_cast<StubSession *>(session)->mode; }

int stub_destroy(void *session)
{
    std::unique_ptr<StubSession> s(static_cast<StubSession *>(session));
    return 0;
}

int stub_timeout_set(void *session, u32 ms)
{
    static_cast<StubSession *>(session)->timeout_ms = ms;
    return 0;
}

int stub_timeout_check(void *session)
{
    auto *s = static_cast<StubSession *>(session);
    if (s->timeout_ms == 0)
        return 0;
    const unsigned long long limit = s->mode == 1 ? 5000 : s->timeout_ms;
    if ((s->stat != 1 && s->stat != 3) || now_ms() <= s->last_ms + limit)
        return 0;
    reply(s, "~01@ ERR 008");
    s->in_line = false;
    s->line.clear();
    s->stat = 0;
    if (s->mode == 1) {
        s->mode = 0;
        s->stat = 4;
    }
    return 1;
}

int stub_init_dll(void *session, struct obj_okl_xbar_handle *dllhandle)
{
    static_cast<StubSession *>(session)->dll_bound = dllhandle != nullptr;
    return 0;
}

}  // namespace

extern "C" {
OBJ_OKL_PTRL_FRAME g_okl_prtl_obj = {OKL_PRTL_FRAME_VERSION, stub_init,          stub_unpacks,     stub_handle_packs,
                                     stub_stat,              stub_get_mode,      stub_destroy,     stub_timeout_set,
                                     stub_timeout_check,     stub_init_dll};
}
