/* The switch chips' parallel bus, bit-banged through EPLD registers, and paged chip
 * register access. Shared by both plug-ins; every call needs the hardware lock. */
#ifndef OKL_XPT_BUS_H
#define OKL_XPT_BUS_H

#include "okl_xpt.h"

/* Symbols the plug-in exports; everything else stays inside the shared object. */
#define OKL_XPT_EXPORT __attribute__((visibility("default")))

extern "C" {

/* EPLD register numbers of the bus, the same on both chassis sizes. */
extern const OBJ_OKL_XPT_MAIN_REG g_okl_xpt_man_reg;

/* One EPLD write or read each (chip_id 0 or 1); the access layer's result. */
int okl_xpt_clock(int sppfd, u8 chip_id, u8 value);
int okl_xpt_cs(int sppfd, u8 chip_id, u8 value);
int okl_xpt_wr(int sppfd, u8 chip_id, u8 value);
int okl_xpt_addr(int sppfd, u8 chip_id, u8 value);
int okl_xpt_data_write(int sppfd, u8 chip_id, u8 value);
/* 0xFF from the data register means no answer: stores 0 and gives -6. */
int okl_xpt_data_read(int sppfd, u8 chip_id, u8 *reg_value);
int okl_xpt_xset(int sppfd, u8 chip_id, u8 value);

/* One bus cycle; -2 for a negative descriptor, a chip above 1 or (read) a null data. */
int okl_xpt_reg_write(int sppfd, u8 chip_id, u8 addr, u8 data);
int okl_xpt_reg_read(int sppfd, u8 chip_id, u8 addr, u8 *data);

/* Page select (chip register 0xFF), then the register write. */
int okl_xpt_paged_write(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr, u8 reg_value);
/* Page select, then the register read: 0xFF when the page could not be selected, 0 when
 * the data register gave no answer. */
u8 okl_xpt_paged_read(int sppfd, u8 chip_id, u8 reg_page, u8 reg_addr);

}

namespace oklxpt {

/* Runs steps while the previous ones succeeded; keeps the result of the last one run. */
class Chain {
public:
    explicit Chain(int rc = 0) : rc_(rc) {}
    template <typename F>
    Chain &then(F &&step)
    {
        if (rc_ >= 0)
            rc_ = step();
        return *this;
    }
    int result() const { return rc_; }

private:
    int rc_;
};

}  // namespace oklxpt

#endif
