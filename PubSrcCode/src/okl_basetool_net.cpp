/* Validation of network arguments: addresses, gateways, masks and MAC addresses. */
#include <cstdio>

#include "okl_basetool.h"

namespace {

// The values are the set_type numbers callers pass; okl_btool_check_net_arg tests them as one
// unbroken range from kAddress to kMac.
enum NetArg { kAddress = 0, kMask = 1, kGateway = 2, kMac = 3 };

const int kMinMaskBits = 3;
const int kMaxMaskBits = 30;

bool bytes_in_range(const int *v, int n)
{
    for (int i = 0; i < n; ++i)
        if (v[i] < 0 || v[i] > 255)
            return false;
    return true;
}

bool all_equal(const int *v, int n, int value)
{
    for (int i = 0; i < n; ++i)
        if (v[i] != value)
            return false;
    return true;
}

bool valid_address(const int *v)
{
    return bytes_in_range(v, 4) && !all_equal(v + 1, 3, 0) && !all_equal(v + 1, 3, 255);
}

bool valid_mask(const int *v)
{
    if (!bytes_in_range(v, 4))
        return false;
    const u32 mask = (static_cast<u32>(v[0]) << 24) | (static_cast<u32>(v[1]) << 16) |
                     (static_cast<u32>(v[2]) << 8) | static_cast<u32>(v[3]);
    const u32 host = ~mask;
    if (!(mask & 0x80000000u) || (host & (host + 1)) != 0)
        return false;
    const int ones = __builtin_popcount(mask);
    return ones >= kMinMaskBits && ones <= kMaxMaskBits;
}

bool valid_mac(const int *v)
{
    // The lowest bit of the first byte marks a group address, which cannot belong to a single
    // interface.
    return bytes_in_range(v, 6) && (v[0] & 1) == 0 && !all_equal(v, 6, 0) && !all_equal(v, 6, 255);
}

} // namespace

int okl_btool_check_net_arg(int set_type, const int *int32_arg_buff)
{
    // An unknown type gives -2, ahead of the pointer check; a bad value gives -1. The array must
    // hold six ints for kMac and four otherwise.
    if (set_type < kAddress || set_type > kMac)
        return -2;
    if (!int32_arg_buff)
        return -1;
    bool ok = false;
    switch (set_type) {
    case kAddress:
    case kGateway:
        ok = valid_address(int32_arg_buff);
        break;
    case kMask:
        ok = valid_mask(int32_arg_buff);
        break;
    case kMac:
        ok = valid_mac(int32_arg_buff);
        break;
    }
    return ok ? 0 : -1;
}

int okl_btool_check_net_arg_str(int set_type, const char *str, const char *sp)
{
    if (!str)
        return -1;
    int v[6] = {0, 0, 0, 0, 0, 0};
    char extra = 0;
    if (set_type == kMac) {
        unsigned int m[6] = {0, 0, 0, 0, 0, 0};
        // The final %c catches trailing text: anything after the sixth byte makes the count 7 and
        // is refused.
        if (sscanf(str, "%02X-%02X-%02X-%02X-%02X-%02X%c", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &extra) != 6)
            return -1;
        for (int i = 0; i < 6; ++i)
            v[i] = static_cast<int>(m[i]);
    } else if (sscanf(str, "%d.%d.%d.%d%c", &v[0], &v[1], &v[2], &v[3], &extra) != 4) {
        return -1;
    }
    return okl_btool_check_net_arg(set_type, v);
}
