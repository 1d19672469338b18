// The naming script's Lua state, separate from the conversion script's.
#include "okl_jsonfile_sidname_map.h"

#include <syslog.h>

#include <cstring>
#include <memory>
#include <string>

#include "okl_hub_text.h"
#include "okl_lua_state.h"

namespace {
// Holds the one Lua state behind the key-name lookup: init creates it and runs the script for the
// port count, lookups call into it, and destroy frees it. Lookups before init or after destroy
// return -1.
std::unique_ptr<OklLuaState> m_lua_handle_sidname;
}

int okl_sidname_map_init(u8 port_count)
{
    m_lua_handle_sidname = std::make_unique<OklLuaState>();
    // A port count of 16 loads sidname_map_16.lua.
    const std::string path = okl_fmt("/nandflash/config/sidname_map_%d.lua", port_count);
    std::string err;
    if (!m_lua_handle_sidname->run_file(path, &err)) {
        syslog(LOG_WARNING, "func=[%s]%s:%s", __func__, path.c_str(), err.c_str());
        return -1;
    }
    return 0;
}

int okl_sidname_map_get_keyname(const OBJ_OKL_JSON_SIDNAME *key, char *buf, int buflen)
{
    if (!m_lua_handle_sidname || key == nullptr || buf == nullptr || buflen < 1)
        return -1;
    std::string text;
    // The limit of buflen - 1 leaves room for the closing zero byte, which the copy below takes
    // along with size() + 1.
    const int rc = m_lua_handle_sidname->call("jsonfile_get_sidname", {key->func_id, key->board_type, key->io},
                                              static_cast<size_t>(buflen) - 1, &text, nullptr);
    if (rc < 0)
        return rc;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

int okl_sidname_map_destroy(void)
{
    m_lua_handle_sidname.reset();
    return 0;
}
