/* The tool's own EPLD register access: the kernel device's ioctl requests, or the
 * simulated chassis when the device path is a regular file (platform layer). */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "okl_basespp_backend.h"
#include "okl_portthru.h"
#include "okl_root.h"

namespace {

// The sum wraps at 16 bits: 0xFFFF plus 1 is address 0.
u16 reg_address(u16 baseaddr, u16 offsetaddr) { return static_cast<u16>((baseaddr + offsetaddr) & 0xFFFF); }

// The address sits above the low eight bits, which carry the value: 0x110 with 0xFF becomes
// 0x110FF.
unsigned long arg_word(u16 addr, u8 value) { return (static_cast<unsigned long>(addr) << 8) | value; }

}  // namespace

int okl_bspp_class_get_version(void) { return 0x10100; }

u32 okl_bspp_makeStandardAddress(u16 baseAddr, u16 offsetAddr)
{
    // The same layout as the request word with its value byte at zero, so base 0x100 and offset
    // 0x10 give 0x11000.
    return static_cast<u32>(reg_address(baseAddr, offsetAddr)) << 8;
}

int okl_bspp_open(void)
{
    const std::string path = okl_root_path("/dev/sppchar");
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // A regular file stands for the simulated chassis and must be attached before use; anything
    // else is taken as the kernel device. On failure the descriptor is closed here, so the caller
    // has nothing to release.
    if (fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && okl_spp::sim_attach(fd) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

void okl_bspp_close(int spp_fid)
{
    if (spp_fid < 0)
        return;
    // Detached while the descriptor is still open, because after close() the same number can be
    // given to another file.
    okl_spp::sim_detach(spp_fid);
    close(spp_fid);
}

int okl_bspp_write_byte(int spp_fid, u16 baseaddr, u16 offsetaddr, u8 wvalue)
{
    if (spp_fid < 0)
        return em_err_obj_invalid;
    const u16 addr = reg_address(baseaddr, offsetaddr);
    // A simulated chassis settles the write either way; only not_simulated goes on to the ioctl.
    switch (okl_spp::sim_exchange(spp_fid, OKL_BSPP_IOCTL_WRITE, addr, wvalue, nullptr)) {
    case okl_spp::SimResult::ok:
        return em_success;
    case okl_spp::SimResult::failed:
        return em_err_write;
    case okl_spp::SimResult::not_simulated:
        break;
    }
    return ioctl(spp_fid, OKL_BSPP_IOCTL_WRITE, arg_word(addr, wvalue)) == 0 ? em_success : em_err_write;
}

// Failure comes back in the same u8 as the data, so a caller can tell it apart only by choosing a
// failedReturnValue that the register does not hold.
u8 okl_bspp_read_byte(int spp_fid, u16 baseaddr, u16 offsetaddr, u8 failedReturnValue)
{
    if (spp_fid < 0)
        return failedReturnValue;
    const u16 addr = reg_address(baseaddr, offsetaddr);
    u8 value = 0;
    switch (okl_spp::sim_exchange(spp_fid, OKL_BSPP_IOCTL_READ, addr, 0, &value)) {
    case okl_spp::SimResult::ok:
        return value;
    case okl_spp::SimResult::failed:
        return failedReturnValue;
    case okl_spp::SimResult::not_simulated:
        break;
    }
    const long r = ioctl(spp_fid, OKL_BSPP_IOCTL_READ, arg_word(addr, 0));
    // The driver's answer is the register value itself, so only 0 to 255 is accepted. An ioctl
    // error of -1 still has bits set after the shift and gives failedReturnValue.
    return (r >> 8) == 0 ? static_cast<u8>(r & 0xFF) : failedReturnValue;
}
