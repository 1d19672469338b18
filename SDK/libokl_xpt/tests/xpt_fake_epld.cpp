/*
 * Renders register accesses as text, such as "wr 430=00", and copies the underlying fake's trace
 * into plain values that tests can compare.
 */
#include "xpt_fake_epld.h"

#include <cstdio>

namespace xpttest {

std::string to_string(const Access &a)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%s %03X=%02X", a.read ? "rd" : "wr", a.reg, a.value);
    return buf;
}

std::vector<Access> FakeEpld::trace() const
{
    std::vector<Access> out;
    for (const okltest::EpldAccess &a : epld_.trace())
        out.push_back({a.read, a.reg, a.value});
    return out;
}

}  // namespace xpttest
