// Default EDIDs named after the device: a card's input default carries the device name and
// the card's short name, the matrix's own default the device name alone.
#include <syslog.h>

#include <cstring>
#include <string>

#include "okl_xbar_card_info.h"
#include "okl_xbar_edid_intra.h"

namespace {

constexpr size_t kCardDeviceNameBuf = 6;     // at most 5 characters of the device name
constexpr size_t kMatrixDeviceNameBuf = 13;  // at most 12

// The device name, "" when it cannot be read. rc gets the reader's result.
std::string device_name(OBJ_OKL_XBAR_HANDLE *handle, size_t buflen, int *rc)
{
    char buf[kMatrixDeviceNameBuf + 1] = {0};
    *rc = okl_xbar_get_oem_info(handle, em_oem_devname, buf, buflen);
    if (*rc <= 0)
        return "";
    return std::string(buf, strnlen(buf, buflen));
}

}  // namespace

int okl_xbar_get_edid_matrix(OBJ_OKL_XBAR_HANDLE *dllHandle, u8 *edid_buffer)
{
    if (dllHandle == nullptr || edid_buffer == nullptr)
        return -1;
    std::memcpy(edid_buffer, NLV_EDID_DEF_HDMI, OKL_XBAR_EDID_LEN);
    int rc = 0;
    const std::string name = device_name(dllHandle, kMatrixDeviceNameBuf, &rc);
    if (rc < 1 || rc > static_cast<int>(okl_xbar::edid::kNameMax)) {
        syslog(LOG_ERR, "func=[%s]get devname error ,res=%d\n", __func__, rc);
        return -1;
    }
    okl_xbar::edid::patch_monitor_name(edid_buffer, name);
    return 0;
}

int okl_xbar_get_edid_cardDefault(OBJ_OKL_XBAR_HANDLE *dllHandle, u32 slot_id, u8 *edid_buffer)
{
    if (dllHandle == nullptr || edid_buffer == nullptr)
        return -1;
    if (slot_id < 1)
        return okl_xbar_get_edid_matrix(dllHandle, edid_buffer);
    if (okl_xbar_get_card_infor_workstatus(dllHandle, slot_id) != em_matrix_card_normal)
        return -2;
    const int type = okl_xbar_get_card_infor_typeid(dllHandle, slot_id);
    std::memcpy(edid_buffer, okl_xbar::edid::default_for_type(type), OKL_XBAR_EDID_LEN);
    char card[OKL_XBAR_CARD_NAME_BUFLEN + 1] = {0};
    if (okl_xbar_get_card_name(dllHandle, slot_id, card, OKL_XBAR_CARD_NAME_BUFLEN) <= 0 || card[0] == '\0')
        return 0;
    int rc = 0;
    const std::string dev = device_name(dllHandle, kCardDeviceNameBuf, &rc);
    if (rc < 1 || rc > 4)
        syslog(LOG_WARNING, "func=[%s]get_oem_info devname %d\n", __func__, rc);
    okl_xbar::edid::patch_monitor_name(
        edid_buffer,
        okl_xbar::edid::card_monitor_name(dev, std::string(card, strnlen(card, OKL_XBAR_CARD_NAME_BUFLEN))));
    return 0;
}
