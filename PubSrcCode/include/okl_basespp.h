/* EPLD register device access: one 8-bit register per call.
 * Two backends behind one interface: the kernel character device (ioctl 1 read, 2 write)
 * and, when <root>/dev/sppchar is a regular file, the simulated chassis reached through
 * the SOCK_SEQPACKET socket <root>/dev/sppchar.sock. The descriptor returned is always
 * that of <root>/dev/sppchar, so flock on it works the same with either backend. */
#ifndef OKL_BASESPP_H
#define OKL_BASESPP_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_BSPP_IOCTL_READ 1
#define OKL_BSPP_IOCTL_WRITE 2

int okl_bspp_class_get_version(void);
u32 okl_bspp_makeStandardAddress(u16 baseAddr, u16 offsetAddr);
int okl_bspp_open(void);
void okl_bspp_close(int spp_fid);
int okl_bspp_write_byte(int spp_fid, u16 baseaddr, u16 offsetaddr, u8 wvalue);
u8 okl_bspp_read_byte(int spp_fid, u16 baseaddr, u16 offsetaddr, u8 failedReturnValue);

#ifdef __cplusplus
}
#endif

#endif
