// One Lua interpreter that runs a provided script once and then calls one of its global
// functions with integer arguments for a text. A call that runs away is stopped after a
// fixed instruction budget, so a faulty script cannot hold the main loop.
#ifndef OKL_LUA_STATE_H
#define OKL_LUA_STATE_H

#include <initializer_list>
#include <string>

struct lua_State;

class OklLuaState {
public:
    OklLuaState();
    ~OklLuaState();
    OklLuaState(const OklLuaState &) = delete;
    OklLuaState &operator=(const OklLuaState &) = delete;

    bool valid() const { return L_ != nullptr; }
    // Loads and runs the file (a device path, mapped under the root). false with the
    // error text when it cannot be loaded or run.
    bool run_file(const std::string &device_path, std::string *err);
    // Calls the global function: 0 with its text (a number as decimal text); -1 when the
    // call fails or the result is neither a string nor a number (err tells why); -2 when
    // the text is longer than max_len. The stack is left empty.
    int call(const char *function, std::initializer_list<long long> args, size_t max_len, std::string *text,
             std::string *err);

private:
    lua_State *L_ = nullptr;
};

#endif
