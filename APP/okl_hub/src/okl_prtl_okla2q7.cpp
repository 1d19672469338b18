// The conversion script's Lua state (main thread only).
#include "okl_prtl_okla2q7.h"

#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "okl_lua_state.h"

namespace {
// Keeps one Lua interpreter loaded with the conversion script and calls it to turn a card
// parameter change into reply text. okl_prtl_okla80_2_q7_init has to come first: before it, and
// again after the destroy call, a conversion returns -1.
std::unique_ptr<OklLuaState> m_lua_handle;
}

int okl_prtl_okla80_2_q7_init(void)
{
    m_lua_handle = std::make_unique<OklLuaState>();
    std::string err;
    if (!m_lua_handle->run_file(OKL_PRTL_OKLA2Q7_SCRIPT, &err)) {
        printf("Failed to run lua code %s\n", OKL_PRTL_OKLA2Q7_SCRIPT);
        syslog(LOG_WARNING, "func=[%s]%s:%s", __func__, OKL_PRTL_OKLA2Q7_SCRIPT, err.c_str());
        return -1;
    }
    return 0;
}

int okl_prtl_okla80_2_q7_destroy(void)
{
    if (!m_lua_handle)
        return -1;
    m_lua_handle.reset();
    return 0;
}

int okl_prtl_okla80_2_q7(const OBJ_OKL_A_FUNCID *arg, char *buf, int bufsize)
{
    if (!m_lua_handle || arg == nullptr || buf == nullptr || bufsize < 1)
        return -1;
    std::string text, err;
    // The limit handed over is one less than the buffer, which leaves room for the terminating
    // zero copied below: a 256-byte buffer takes at most 255 characters.
    const int rc = m_lua_handle->call("transformation_okla_to_q7100",
                                      {arg->func_id, arg->type, arg->io, arg->port, arg->func_value},
                                      static_cast<size_t>(bufsize) - 1, &text, &err);
    if (rc == -1) {
        printf("error is %s.\n", err.c_str());
        return -1;
    }
    if (rc == -2)
        return -2;
    if (text.empty())
        return -1;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}
