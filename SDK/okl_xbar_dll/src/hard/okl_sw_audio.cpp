/* Audio crosspoint: the EPLD switches audio itself, one two-byte register per port. */
#include "okl_exf_regmap.h"
#include "okl_sw_audio.h"

namespace {

// Port 1 is at 0x600 and port 32 at 0x7F0; port 33 gets 0x810 and port 34 gets 0x820.
constexpr u16 audio_reg(int port)
{
    /* Ports 33 and 34 step over register 0x800. */
    return port == 0 ? 0xF000 : port <= 32 ? static_cast<u16>(0x600 + 0x10 * (port - 1))
                                           : static_cast<u16>(0x810 + 0x10 * (port - 33));
}

constexpr int kDirInput = 0;  /* em_matrix_in */
constexpr int kDirOutput = 1; /* em_matrix_out */

// Both bytes go to the same register, so their order matters. A failed first write skips the
// second, and its code is what the caller gets.
OKL_ERROR write_pair(int spp_fid, u16 port, u8 first, u8 second)
{
    int r = exf_write(spp_fid, OKL_REG_AUDIO_GROUP[port], first);
    if (r == 0)
        r = exf_write(spp_fid, OKL_REG_AUDIO_GROUP[port], second);
    return static_cast<OKL_ERROR>(r);
}

// Guards the index into OKL_REG_AUDIO_GROUP, which ends at port 34. Entry 0 exists but is refused
// as a port.
bool bad_port(u16 port)
{
    return port == 0 || port > OKL_SW_AUDIO_PORT_MAX;
}

} // namespace

const u16 OKL_REG_AUDIO_GROUP[OKL_SW_AUDIO_PORT_MAX + 1] = {
    audio_reg(0),  audio_reg(1),  audio_reg(2),  audio_reg(3),  audio_reg(4),  audio_reg(5),  audio_reg(6),
    audio_reg(7),  audio_reg(8),  audio_reg(9),  audio_reg(10), audio_reg(11), audio_reg(12), audio_reg(13),
    audio_reg(14), audio_reg(15), audio_reg(16), audio_reg(17), audio_reg(18), audio_reg(19), audio_reg(20),
    audio_reg(21), audio_reg(22), audio_reg(23), audio_reg(24), audio_reg(25), audio_reg(26), audio_reg(27),
    audio_reg(28), audio_reg(29), audio_reg(30), audio_reg(31), audio_reg(32), audio_reg(33), audio_reg(34)};

OKL_ERROR okl_sw_audio_switch(int spp_fid, u16 audio_outport_id, u16 audio_inport_id)
{
    // Input 0 passes the range test because it means disconnect.
    if (audio_inport_id > OKL_SW_AUDIO_PORT_MAX || audio_inport_id == audio_outport_id)
        return em_err_inparam;
    if (bad_port(audio_outport_id))
        return em_err_inparam;
    if (audio_inport_id == 0)
        return write_pair(spp_fid, audio_outport_id, 0xFF, 0xFF);
    // Input 5 becomes v = 4 and goes out as 0x80, 0x04. As v is at most 33 here, the first byte is
    // 0x80 for every input.
    const u16 v = static_cast<u16>(audio_inport_id - 1);
    return write_pair(spp_fid, audio_outport_id, static_cast<u8>((v >> 8) | 0x80), static_cast<u8>(v & 0xFF));
}

OKL_ERROR okl_sw_audio_close_out(int spp_fid, u16 audio_outport_id)
{
    if (bad_port(audio_outport_id))
        return em_err_inparam;
    return write_pair(spp_fid, audio_outport_id, 0xFF, 0xFF);
}

OKL_ERROR okl_sw_audio_set_direction(int spp_fid, u16 audio_port_id, int io_type)
{
    if (io_type != kDirInput && io_type != kDirOutput)
        return em_err_inparam;
    if (bad_port(audio_port_id))
        return em_err_inparam;
    // The two directions differ only in bit 7 of the first byte. Output sends the same pair as
    // okl_sw_audio_close_out, so setting it after okl_sw_audio_switch overwrites the route; to
    // keep a route, set the direction first.
    return write_pair(spp_fid, audio_port_id, io_type == kDirInput ? 0x7F : 0xFF, 0xFF);
}
