// Display names of card types and card main processors.
#include <cstring>

#include "okl_xbar_card_info.h"

namespace {

// Indexed by the card type id; nullptr marks the reserved ids. The name of type 5 is
// twelve letters long on purpose: clients match it as it has always been sent.
constexpr const char *kTypeNames[] = {
    "DVI",           "HDCP",           "HDMI_NoHDCP",     "HDMI",          "DL",
    "DUAL_DVI_HDC",  "HS",             "DP",              "SDI",           "R208",
    "R274",          "CAT5E_NoHDCP",   "CAT5E_HDCP",      "ONLY_CVBS",     "ONLY_YC",
    "ONLY_YUV",      "VGA",            "VGA_SAUDIO",      "VGAA",          "ONLY_VIDEO",
    "VIDEO_SAUDIO",  "VIDEO_DAUDIO",   "AAD",             "ONLY_DAUDIO",   "HAA",
    "HAD",           "DUAL_FIBER_NoHDCP", "DUAL_FIBER_HDCP", "DPA",         "DP_DigAUDIO",
    "HDBT",          "FIBER_OD",       "SDIA",            "SDID",          "HXLT9",
    "ZMA",           "VEXAT_DigAUDIO", nullptr,           nullptr,         nullptr,
    nullptr,         "WQX",            "WQXA",            "VEXAT",         "VEXATA",
    "ZMPR",          "ZMAPR",          "IO_TEST",         "Linux_ARM",     "Y9",
    "Y9A",           "R274_QUARN",     "R274A_QUARN",     "EMonitor",      "WQX2",
    "WQX2A",         "ZMprC2",         "ZMAprC2",         "Y9S",           "ZMprD2",
    "ZMAprD2",       "WQS",            nullptr,           "R279",          "ETH_SWITCH",
};
// Stops the build when an entry is added or lost. A missing nullptr in the reserved run 37 to 40
// would shift the name of every later id by one, so that 41 would no longer give "WQX".
static_assert(sizeof(kTypeNames) / sizeof(kTypeNames[0]) == 65, "card type names 0..64");

// Indexed by the chip type, 0 to 5, with no reserved ids: 4 gives "LPC1768". The order is the
// mapping, so a new name belongs at the end.
constexpr const char *kChipNames[] = {
    "P89V51RD2BN", "STC11F60XE", "STC89LE516RD+", "STC90C516RD+", "LPC1768", "LPC1778",
};

// Returns the length of the name, or -2 for a null name. The callers have already checked that buf
// holds OKL_XBAR_CARD_NAME_BUFLEN bytes.
int write_name(const char *name, char *buf)
{
    // Cleared before the null test, so a reserved or unknown id leaves an empty string and not the
    // caller's old bytes.
    std::memset(buf, 0, OKL_XBAR_CARD_NAME_BUFLEN);
    if (name == nullptr)
        return -2;
    const size_t len = std::strlen(name);  // every name is shorter than the cleared area
    // The terminator is not copied; the zeros written above supply it.
    std::memcpy(buf, name, len);
    return static_cast<int>(len);
}

}  // namespace

int okl_xbar_get_card_chipname(int chip_type, char *buf, size_t buflen)
{
    if (buf == nullptr || buflen < OKL_XBAR_CARD_NAME_BUFLEN)
        return -2;
    const int count = static_cast<int>(sizeof(kChipNames) / sizeof(kChipNames[0]));
    // Both bounds are tested because the id is signed; one outside the table takes the same path
    // as a null name.
    return write_name(chip_type >= 0 && chip_type < count ? kChipNames[chip_type] : nullptr, buf);
}

int okl_xbar_get_cardtype_name(int type_id, char *buf, size_t buflen)
{
    if (buf == nullptr || buflen < OKL_XBAR_CARD_NAME_BUFLEN)
        return -2;
    const int count = static_cast<int>(sizeof(kTypeNames) / sizeof(kTypeNames[0]));
    return write_name(type_id >= 0 && type_id < count ? kTypeNames[type_id] : nullptr, buf);
}

int okl_xbar_get_card_name(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, char *buf, size_t buflen)
{
    if (handle == nullptr || buf == nullptr || buflen < OKL_XBAR_CARD_NAME_BUFLEN || slot_id == 0)
        return -2;
    // The looked-up id is not tested here: a negative one fails the range check of the type
    // lookup, which clears buf and returns -2.
    return okl_xbar_get_cardtype_name(okl_xbar_get_card_infor_typeid(handle, slot_id), buf, buflen);
}
