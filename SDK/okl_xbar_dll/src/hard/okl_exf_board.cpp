/* Board functions over the EPLD registers: presence, device type and versions, card-UART
 * routing, interrupt requests and masks, lamps and the test register. */
#include <syslog.h>

#include "okl_exf_regmap.h"
#include "okl_exfunction.h"

namespace {

/* Device-type codes: 16 and 34 ports, then 2..4 times 34. */
constexpr u8 kDevCode16 = 0;
constexpr u8 kDevCode34 = 1;
constexpr u8 kDevCodeLargeFirst = 2;
constexpr u8 kDevCodeLargeLast = 4;

} // namespace

s8 okl_exf_board_is_online(int spp_fid, u32 b_id)
{
    /* The fixed boards (18..20) and ids outside the card slots have no presence bit. */
    if (b_id < 1 || b_id > OKL_EXF_CARD_SLOT_MAX)
        return 1;
    const u8 v = exf_read(spp_fid, m_exf_c_reg_online[(b_id - 1) >> 3]);
    if (v == kExfNoAnswer)
        return 0;
    return (v & (1u << ((b_id - 1) & 7))) ? 0 : 1;
}

s32 okl_exf_device_type(int spp_fid)
{
    const u8 v = exf_read(spp_fid, kExfRegDeviceType);
    if (v == kExfNoAnswer)
        return -1;
    if (v == kDevCode34)
        return 34;
    if (v == kDevCode16)
        return 16;
    /* The larger chassis are multiples of the 34-port one. They are a size of their own,
     * not a missing answer: the session then looks for their plug-in. */
    if (v >= kDevCodeLargeFirst && v <= kDevCodeLargeLast)
        return 34 * static_cast<s32>(v);
    syslog(LOG_ERR, "func=[%s]device type code %u is not known\n", __func__, v);
    return -2;
}

s32 okl_exf_get_ctrl_hd_ver(int spp_fid)
{
    const u8 v = exf_read(spp_fid, kExfRegCtrlVersion);
    return v == kExfNoAnswer ? -1 : v;
}

s32 okl_exf_get_back_hd_ver(int spp_fid)
{
    const u8 v = exf_read(spp_fid, kExfRegBackVersion);
    return v == kExfNoAnswer ? -1 : v;
}

void okl_exf_board_uartpipe_all_close(int spp_fid)
{
    exf_write(spp_fid, kExfRegUartMode, 0);
    for (u16 reg : m_exf_c_reg_uart)
        exf_write(spp_fid, reg, 0xFF);
}

u8 okl_exf_board_uartpipe_open(int spp_fid, int slt_id)
{
    if (slt_id < 0 || slt_id >= OKL_EXF_SLOT_MAX)
        return 255;
    okl_exf_board_uartpipe_all_close(spp_fid);
    exf_write(spp_fid, kExfRegUartMode, slt_id == OKL_EXF_SLOT_CONTROLLER - 1 ? 1 : 0);
    u8 pattern[kExfSlotRegs] = {0xFF, 0xFF, 0xFF};
    pattern[slt_id >> 3] = static_cast<u8>(pattern[slt_id >> 3] & ~(1u << (slt_id & 7)));
    for (int i = 0; i < kExfSlotRegs; ++i)
        exf_write(spp_fid, m_exf_c_reg_uart[i], pattern[i]);
    return 0;
}

u8 okl_exf_board_uartpipe_broadcast_open(int spp_fid, u8 *board_flag, int flag_len)
{
    if (!board_flag || flag_len < 1 || flag_len > kExfSlotRegs)
        return 255;
    okl_exf_board_uartpipe_all_close(spp_fid);
    /* Of the third register only slot 17 is a card that takes a broadcast. */
    if (flag_len == 3)
        board_flag[2] &= 0x01;
    exf_write(spp_fid, kExfRegUartMode, 0);
    for (int i = 0; i < flag_len; ++i)
        exf_write(spp_fid, m_exf_c_reg_uart[i], static_cast<u8>(~board_flag[i]));
    return 0;
}

u32 okl_exf_board_req(int spp_fid)
{
    u32 bits = 0;
    for (int i = 0; i < kExfSlotRegs; ++i)
        bits |= static_cast<u32>(exf_read(spp_fid, m_exf_c_reg_rq[i])) << (8 * i);
    return ~bits & 0x1FFFF;
}

void okl_exf_board_set_IRQMask(int spp_fid, const u16 *list, int len)
{
    u8 mask[kExfSlotRegs] = {0, 0, 0};
    for (int k = 0; list && k < len; ++k) {
        const u8 i = static_cast<u8>(list[k] - 1);
        if ((i >> 3) < kExfSlotRegs)
            mask[i >> 3] = static_cast<u8>(mask[i >> 3] | (1u << (i & 7)));
    }
    for (int i = 0; i < kExfSlotRegs; ++i)
        exf_write(spp_fid, m_exf_c_reg_rq_mask[i], static_cast<u8>(~mask[i]));
}

void okl_exf_lamp_on(int spp_fid, OKL_ENUM_EXF_LED_NAME led)
{
    const unsigned idx = static_cast<unsigned>(led);
    if (idx < sizeof(m_exf_c_reg_led) / sizeof(m_exf_c_reg_led[0]))
        exf_write(spp_fid, m_exf_c_reg_led[idx], 1);
}

void okl_exf_lamp_off(int spp_fid, OKL_ENUM_EXF_LED_NAME led)
{
    const unsigned idx = static_cast<unsigned>(led);
    if (idx < sizeof(m_exf_c_reg_led) / sizeof(m_exf_c_reg_led[0]))
        exf_write(spp_fid, m_exf_c_reg_led[idx], 0);
}

u8 okl_exf_testreg_get_value(int spp_fid, OKL_ENUM_EXF_TESTREG_NAME name, u8 *value)
{
    const unsigned idx = static_cast<unsigned>(name);
    if (!value || idx >= sizeof(m_exf_c_reg_test) / sizeof(m_exf_c_reg_test[0]))
        return 1;
    const u8 v = exf_read(spp_fid, m_exf_c_reg_test[idx]);
    if (v == kExfNoAnswer)
        return 2;
    *value = v;
    return 0;
}
