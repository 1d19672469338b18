// The parameter codecs on value and attribute bytes from a card: the table-driven value
// decoder with its special list forms (fans, temperatures, voltages, resolutions), the
// attribute-driven parsers, and the reverse packing fed with what a card reported.
//
// Input: parameter id, attribute record (function type, value bytes, min, max), the
// caller's value count, then the value bytes of the reply (at most 255).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "okl_prtl_parse_para.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oklfuzz::Input in(data, size);
    const u8 id = in.u8();
    OKL_XBAR_OBJ_ATTRIBUTE attr{};
    attr.para_func_type = in.u8() & 3;
    attr.para_occupied_byte = in.u8();
    attr.para_min = in.u16();
    attr.para_max = in.u16();
    const u16 count = static_cast<u16>(1 + in.u8() % 40);
    std::vector<uint8_t> reply = in.rest();
    if (reply.size() > 0xFF)
        reply.resize(0xFF);
    const u8 len = static_cast<u8>(reply.size());
    const u8 *bytes = reply.empty() ? nullptr : reply.data();

    // Exactly the room each call is promised.
    {
        std::vector<u32> values(count);
        u16 got = 0;
        if (okl_inner_prtl_sfun_format_get_parameter(id, bytes, len, values.data(), count, &got) == 0 && got > count)
            __builtin_trap();
        got = 0;
        if (okl_inner_prtl_sfun_format_value_special(id % (OKL_SUBFUN_INFO_ROWS + 2), bytes, len, values.data(), count,
                                                     &got) == 0 &&
            got > count)
            __builtin_trap();
    }
    u32 first = 0;
    {
        std::vector<u32> values(std::max<size_t>(len, 11));
        std::vector<u32> ability(2);
        u16 got = 0;
        u8 ability_len = 0;
        if (okl_inner_prtl_para_parse_for_get(id, &attr, bytes, len, values.data(), &got, ability.data(),
                                              &ability_len) == 0) {
            if (got > values.size() || ability_len > 2)
                __builtin_trap();
            first = values[0];
        }
    }
    {
        // What the card reported goes back in a set request.
        std::vector<uint8_t> out(count % 16);
        u8 room = static_cast<u8>(out.size());
        const u32 value = first;
        if (okl_inner_prtl_para_parse_for_set(id, &attr, &value, out.empty() ? nullptr : out.data(), &room) == 0 &&
            room > out.size())
            __builtin_trap();
        std::vector<u8> packed(count % 16);
        u16 n = 0;
        if (okl_inner_prtl_sfun_format_set_parameter(id, &value, 1, packed.empty() ? nullptr : packed.data(),
                                                     static_cast<u8>(packed.size()), &n) == 0 &&
            n > packed.size())
            __builtin_trap();
    }
    char name[OKL_SUBFUN_NAME_MIN];
    okl_inner_prtl_sfun_get_subfun_name(id, name, sizeof(name));
    return 0;
}
