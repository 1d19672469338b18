// Lua interpreter of the conversion and naming scripts.
#include "okl_lua_state.h"

#include <lua.hpp>

#include "okl_root.h"

namespace {
// Instructions one call or one run of a script may take.
constexpr int kBudgetCount = 1000;
// The hook runs once per 1000 instructions and raises the error on step 20001, so a script gets
// about 20 million instructions.
constexpr int kBudgetSteps = 20000;  // x kBudgetCount instructions

struct Budget {
    int steps = 0;
};

// The error raised here unwinds to the lua_pcall in run_file or call, which reports it like any
// other script error.
void budget_hook(lua_State *L, lua_Debug *)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "okl_budget");
    auto *b = static_cast<Budget *>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (b != nullptr && ++b->steps > kBudgetSteps)
        luaL_error(L, "script ran too long");
}

void reset_budget(lua_State *L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "okl_budget");
    auto *b = static_cast<Budget *>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (b != nullptr)
        b->steps = 0;
}

void open_libs(lua_State *L)
{
    static const luaL_Reg first[] = {{LUA_GNAME, luaopen_base},        {LUA_TABLIBNAME, luaopen_table},
                                     {LUA_LOADLIBNAME, luaopen_package}, {LUA_IOLIBNAME, luaopen_io},
                                     {LUA_STRLIBNAME, luaopen_string}};
    for (const luaL_Reg &lib : first) {
        // luaL_requiref leaves the module on the stack, hence the pop. The later luaL_openlibs
        // finds these modules already loaded and adds the remaining standard ones.
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    luaL_openlibs(L);
}
}  // namespace

OklLuaState::OklLuaState() : L_(luaL_newstate())
{
    if (L_ == nullptr)
        return;
    open_libs(L_);
    // The counter is Lua's own memory, kept alive by its registry entry and freed by lua_close, so
    // the destructor has nothing more to release.
    auto *b = static_cast<Budget *>(lua_newuserdatauv(L_, sizeof(Budget), 0));
    b->steps = 0;
    lua_setfield(L_, LUA_REGISTRYINDEX, "okl_budget");
    lua_sethook(L_, budget_hook, LUA_MASKCOUNT, kBudgetCount);
}

OklLuaState::~OklLuaState()
{
    if (L_ != nullptr)
        lua_close(L_);
}

bool OklLuaState::run_file(const std::string &device_path, std::string *err)
{
    if (L_ == nullptr)
        return false;
    reset_budget(L_);
    const std::string path = okl_root_path(device_path);
    if (luaL_loadfilex(L_, path.c_str(), nullptr) != LUA_OK || lua_pcall(L_, 0, LUA_MULTRET, 0) != LUA_OK) {
        if (err)
            *err = lua_isstring(L_, -1) ? lua_tostring(L_, -1) : "unknown error";
        lua_settop(L_, 0);
        return false;
    }
    // Only the values the script returned are dropped; the globals it defined stay for call.
    lua_settop(L_, 0);
    return true;
}

int OklLuaState::call(const char *function, std::initializer_list<long long> args, size_t max_len,
                      std::string *text, std::string *err)
{
    if (L_ == nullptr)
        return -1;
    reset_budget(L_);
    lua_getglobal(L_, function);
    for (long long a : args)
        lua_pushinteger(L_, static_cast<lua_Integer>(a));
    if (lua_pcall(L_, static_cast<int>(args.size()), 1, 0) != LUA_OK) {
        if (err)
            *err = lua_isstring(L_, -1) ? lua_tostring(L_, -1) : "unknown error";
        lua_settop(L_, 0);
        return -1;
    }
    // lua_isstring also accepts numbers, which lua_tolstring then converts to text.
    if (!lua_isstring(L_, -1)) {
        if (err)
            *err = "function must return a string.";
        lua_settop(L_, 0);
        return -1;
    }
    size_t len = 0;
    const char *s = lua_tolstring(L_, -1, &len);
    // The text is copied before the stack is cleared, because the pointer is only good while Lua
    // holds the value. Passing the length keeps embedded zero bytes.
    const std::string result(s ? s : "", s ? len : 0);
    lua_settop(L_, 0);
    // A text of exactly max_len bytes passes; a longer one leaves text and err untouched.
    if (result.size() > max_len)
        return -2;
    if (text)
        *text = result;
    return 0;
}
