/* EPLD register numbers of the board functions (internal to src/hard). */
#ifndef OKL_EXF_REGMAP_H
#define OKL_EXF_REGMAP_H

#include "okl_types.h"
#include "okl_basespp.h"

/* Slot bitmaps: slot s lies in register index (s-1)>>3 at bit (s-1)&7. */
constexpr int kExfSlotRegs = 3;
constexpr u16 m_exf_c_reg_online[kExfSlotRegs] = {0x210, 0x220, 0x230}; /* bit low = present */
constexpr u16 m_exf_c_reg_power[kExfSlotRegs] = {0x110, 0x120, 0x130};  /* bit high = powered */
constexpr u16 m_exf_c_reg_uart[kExfSlotRegs] = {0x30, 0x50, 0x60};      /* bit low = routed */
constexpr u16 m_exf_c_reg_rq[kExfSlotRegs] = {0x300, 0x310, 0x320};     /* bit low = request */
constexpr u16 m_exf_c_reg_rq_mask[kExfSlotRegs] = {0xB30, 0xB40, 0xB50};
constexpr u16 m_exf_c_reg_outsync_ready[6] = {0xC00, 0xC10, 0xC20, 0xC30, 0xC40, 0xC50};
constexpr u16 m_exf_c_reg_led[4] = {0xE40, 0xE40, 0xFD0, 0xFD0};
constexpr u16 m_exf_c_reg_test[2] = {0xFE0, 0xFE0};

constexpr u16 kExfRegUartMode = 0x70;     /* 1 while slot 19 is routed */
constexpr u16 kExfRegSyncShift = 0xB00;
constexpr u16 kExfRegSyncLatch = 0xB10;
constexpr u16 kExfRegSwitchChipPower = 0x140;
constexpr u16 kExfRegNetPower = 0x150;
constexpr u16 kExfRegNetPulse = 0xE50;
constexpr u16 kExfRegDeviceType = 0xE30;
constexpr u16 kExfRegCtrlVersion = 0xF90;
constexpr u16 kExfRegBackVersion = 0xFF0;

/* Value a register read yields when the device gives no answer. */
constexpr u8 kExfNoAnswer = 0xFF;
/* Output ports covered by the SYNC registers (five bytes). */
constexpr int kExfSyncBytes = 5;

inline u8 exf_read(int spp_fid, u16 reg, u8 no_answer = kExfNoAnswer)
{
    return okl_bspp_read_byte(spp_fid, 0, reg, no_answer);
}

inline int exf_write(int spp_fid, u16 reg, u8 value)
{
    return okl_bspp_write_byte(spp_fid, 0, reg, value);
}

#endif
