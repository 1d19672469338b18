// The two Lua states: the card-event conversion script and the parameter naming script,
// with faulty scripts and with the provided ones.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "okl_jsonfile_sidname_map.h"
#include "okl_lua_state.h"
#include "okl_prtl_okla2q7.h"
#include "temp_root.h"

namespace {

// The temporary stream is closed at the end of the statement, so the script is completely on disk
// before an init function loads it. An existing script is replaced.
void write_script(const okltest::TempRoot &root, const std::string &abs, const std::string &text)
{
    std::ofstream(root.path(abs)) << text;
}

// Runs one conversion and returns its text, or an empty string when the result is zero or
// negative. rc tells the failures apart: -1 when the script gives no usable text, -2 when the text
// does not fit into size bytes.
std::string convert(int func, int type, int io, int port, u32 value, int *rc = nullptr, int size = 112)
{
    OBJ_OKL_A_FUNCID arg{};
    arg.func_id = static_cast<u8>(func);
    arg.type = static_cast<u32>(type);
    arg.io = static_cast<u8>(io);
    arg.port = static_cast<u8>(port);
    arg.func_value = value;
    std::string buf(static_cast<size_t>(size), '\0');
    const int n = okl_prtl_okla80_2_q7(&arg, &buf[0], size);
    if (rc)
        *rc = n;
    return n > 0 ? buf.substr(0, static_cast<size_t>(n)) : std::string();
}

// result is the text's length on success, otherwise the negative code.
struct ScriptCase {
    const char *body;
    int result;
    const char *text;
};

TEST(ConversionScript, ResultsOfFaultyScripts)
{
    okltest::TempRoot root;
    // The second script shows the argument order: func_id, type, io, port and func_value arrive as
    // 81, 46, 1, 5 and 70, and "X,81,46,1,5,70" has 14 characters. A number is accepted as text; a
    // table or no value is not. 10240 characters exceed the 112-byte buffer and give -2. The
    // endless loop must be broken off by the conversion itself, or this test would never finish.
    const ScriptCase cases[] = {
        {"function transformation_okla_to_q7100(f,t,i,p,v) return 5 end", 1, "5"},
        {"function transformation_okla_to_q7100(f,t,i,p,v) return string.format('X,%d,%d,%d,%d,%d',f,t,i,p,v) end",
         14, "X,81,46,1,5,70"},
        {"function transformation_okla_to_q7100() return {} end", -1, ""},
        {"function transformation_okla_to_q7100() end", -1, ""},
        {"function transformation_okla_to_q7100() error('boom') end", -1, ""},
        {"function transformation_okla_to_q7100() return string.rep('a', 10240) end", -2, ""},
        {"function transformation_okla_to_q7100() while true do end end", -1, ""},
        {"this is not lua", -1, ""},
        {"", -1, ""},
    };
    for (const ScriptCase &c : cases) {
        write_script(root, OKL_PRTL_OKLA2Q7_SCRIPT, c.body);
        // The result is not checked because some bodies cannot be loaded. The conversions that
        // follow must then fail with -1 and not crash.
        okl_prtl_okla80_2_q7_init();
        int rc = 0;
        EXPECT_EQ(c.text, convert(81, 46, 1, 5, 70, &rc)) << c.body;
        EXPECT_EQ(c.result, rc) << c.body;
        // Many failed calls leave the interpreter usable.
        for (int i = 0; i < 20; ++i)
            convert(81, 46, 1, 5, 70);
        // The comma expression makes the conversion run before rc is read, so the value compared
        // belongs to this call.
        EXPECT_EQ(c.result, (convert(81, 46, 1, 5, 70, &rc), rc)) << c.body;
        // Destroy succeeds even after a body that did not load. Only the further call after the
        // loop, with no state left, returns -1.
        EXPECT_EQ(0, okl_prtl_okla80_2_q7_destroy());
    }
    EXPECT_EQ(-1, okl_prtl_okla80_2_q7_destroy());
}

TEST(ConversionScript, MissingScript)
{
    // The fresh root holds no script, so init fails, and a conversion after the failed init must
    // still return -1.
    okltest::TempRoot root;
    EXPECT_EQ(-1, okl_prtl_okla80_2_q7_init());
    int rc = 0;
    convert(81, 1, 1, 1, 1, &rc);
    EXPECT_EQ(-1, rc);
    okl_prtl_okla80_2_q7_destroy();
}

// An empty text means that the script has no reply for this combination.
struct Provided {
    int func, type, io, port;
    u32 value;
    const char *text;
};

TEST(ConversionScript, ProvidedScriptSpeaksTheReplyTexts)
{
    okltest::TempRoot root;
    root.provide("platform/rootfs/nandflash/config/raza2da7100_congfig.lua", OKL_PRTL_OKLA2Q7_SCRIPT);
    ASSERT_EQ(0, okl_prtl_okla80_2_q7_init());
    // Some values are translated, not copied. MUTE is inverted: value 0 gives "MUTE,4,1" and value
    // 1 gives "MUTE,4,0". VFRZ turns 1 and 0 into ON and OFF. VID-RES maps 7 to 16 and 56 to 0,
    // while the unlisted 99 gives no text at all.
    const Provided cases[] = {
        {81, 46, 1, 5, 70, "AUD-LVL,1,5,70"}, {91, 46, 1, 4, 0, "MUTE,4,1"},    {91, 46, 1, 4, 1, "MUTE,4,0"},
        {94, 46, 0, 3, 1, "MIX,3,1"},         {84, 46, 1, 3, 50, "BALANCE,3,50"}, {87, 46, 1, 3, 8, "BASS,3,8"},
        {88, 46, 1, 3, 9, "TREBLE,3,9"},      {30, 1, 1, 12, 7, "H-PHASE,2,12,7"}, {40, 1, 1, 7, 1, "VFRZ,7,ON"},
        {40, 1, 1, 7, 0, "VFRZ,7,OFF"},       {12, 1, 1, 7, 5, "VID-PATTERN,7,5"}, {45, 1, 1, 5, 7, "VID-RES,1,5,0,16"},
        {45, 1, 1, 5, 56, "VID-RES,1,5,0,0"}, {20, 1, 0, 5, 30, "BRIGHTNESS,5,30"}, {21, 1, 1, 5, 31, "CONTRAST,5,31"},
        {45, 1, 1, 5, 99, ""},                {110, 1, 0, 1, 2, ""},
    };
    for (const Provided &c : cases)
        EXPECT_EQ(c.text, convert(c.func, c.type, c.io, c.port, c.value)) << c.func << " " << c.value;
    okl_prtl_okla80_2_q7_destroy();
}

// Works like convert, but for the naming script and with a 64-byte buffer unless the caller asks
// for another size.
std::string keyname(int func, int type, int io, int *rc = nullptr, int size = 64)
{
    OBJ_OKL_JSON_SIDNAME key{};
    key.func_id = static_cast<u8>(func);
    key.board_type = static_cast<u32>(type);
    key.io = static_cast<u8>(io);
    std::string buf(static_cast<size_t>(size), '\0');
    const int n = okl_sidname_map_get_keyname(&key, &buf[0], size);
    if (rc)
        *rc = n;
    return n > 0 ? buf.substr(0, static_cast<size_t>(n)) : std::string();
}

TEST(NamingScript, ResultsAndLimits)
{
    okltest::TempRoot root;
    // Each function id picks one kind of return value: a number, a string that just fits or just
    // does not, a table, or nil for all others.
    write_script(root, "/nandflash/config/sidname_map_34.lua",
                 "function jsonfile_get_sidname(f, t, io)\n"
                 "  if f == 5 then return 5 end\n"
                 "  if f == 64 then return string.rep('k', 64) end\n"
                 "  if f == 63 then return string.rep('k', 63) end\n"
                 "  if f == 9 then return {} end\n"
                 "  return nil\n"
                 "end\n");
    ASSERT_EQ(0, okl_sidname_map_init(34));
    int rc = 0;
    EXPECT_EQ("5", keyname(5, 1, 0, &rc));
    EXPECT_EQ(1, rc);
    // 64 characters leave no room for the terminator in the 64-byte buffer, so the result is -2;
    // 63 characters fit exactly.
    keyname(64, 1, 0, &rc);
    EXPECT_EQ(-2, rc);
    EXPECT_EQ(std::string(63, 'k'), keyname(63, 1, 0, &rc));
    // Neither a table nor nil can serve as a name; both give -1.
    keyname(9, 1, 0, &rc);
    EXPECT_EQ(-1, rc);
    keyname(1, 1, 0, &rc);
    EXPECT_EQ(-1, rc);
    okl_sidname_map_destroy();
    // Without the script for the chassis every lookup fails.
    EXPECT_EQ(-1, okl_sidname_map_init(16));
    keyname(5, 1, 0, &rc);
    EXPECT_EQ(-1, rc);
    okl_sidname_map_destroy();
}

TEST(NamingScript, ProvidedScriptsNameEveryChassis)
{
    okltest::TempRoot root;
    // Both chassis sizes must give the same names. Init picks the script by the port count, so 34
    // loads sidname_map_34.lua.
    for (int ports : {34, 16}) {
        const std::string name = "sidname_map_" + std::to_string(ports) + ".lua";
        root.provide("platform/rootfs/nandflash/config/" + name, "/nandflash/config/" + name);
        ASSERT_EQ(0, okl_sidname_map_init(static_cast<u8>(ports)));
        EXPECT_EQ("AudioVolume", keyname(81, 46, 1));
        // The board type takes part in the lookup: function 171 is PoEStatus on type 56 but
        // AnalogPortDirection on type 46. An id without a name, such as 200, gives an empty
        // string.
        EXPECT_EQ("PoEStatus", keyname(171, 56, 1));
        EXPECT_EQ("AnalogPortDirection", keyname(171, 46, 1));
        EXPECT_EQ("", keyname(200, 46, 1));
        okl_sidname_map_destroy();
    }
}

}  // namespace
