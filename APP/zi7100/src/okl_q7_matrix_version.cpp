// Version, type and port-information commands: build date, firmware and protocol
// versions, chassis type, FPGA version, port and preset counts.
#include <string>

#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

namespace {

// Answers read-only queries about versions, chassis type, ports and presets. The handlers check
// their parameters, except the preset count, then read what they need through the library and send
// one line of text. Nothing is stored and no signal is sent. The chassis type and the FPGA version
// both come from the same back-board version number.
constexpr char kProtocolVersion[] = "7100:03.00";
constexpr char kVersionRecord[] = "nelvor_version";

using oklq7::no_params;

int back_board_version(OBJ_Q7_MSG *s) { return okl_xbar_get_version(okl_cmdset_dll(s), em_matrix_ver_back_hd); }

}  // namespace

void okl_cmdset_get_build_date(OBJ_Q7_MSG *s)
{
    if (s != nullptr && no_params(s))
        okl_cmdset_s_back(s, okl_cmdset_build_date_text());
}

void okl_cmdset_get_version(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    int major = 0, minor = 0, build = 0;
    // The numbers are padded with zeros: 1, 2 and 34 give "01.02.0034".
    okl_xbar_app_get_version(kVersionRecord, &major, &minor, &build);
    okl_cmdset_s_back(s, oklq7::fmt("%02d.%02d.%04d", major, minor, build).c_str());
}

void okl_cmdset_get_prot_version(OBJ_Q7_MSG *s)
{
    if (s != nullptr && no_params(s))
        okl_cmdset_s_back(s, kProtocolVersion);
}

void okl_cmdset_ext_matrix_type(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    // Bit 7 of the back-board version selects the speed: 0x83 gives 12G and 0x03 gives 6G.
    const int speed_class = (back_board_version(s) & 0x80) ? 12 : 6;
    okl_cmdset_s_back(s, oklq7::fmt("%d,%dG", okl_xbar_get_device_type(okl_cmdset_dll(s)), speed_class).c_str());
}

void okl_cmdset_get_fpga_ver(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long id = 0;
    if (!oklq7::one_number(s, id))
        return;
    // Only id 0 is answered, which is why the reply can begin with a fixed 0.
    if (id != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    okl_cmdset_s_back(s, oklq7::fmt("0,4,%d", back_board_version(s)).c_str());
}

void okl_cmdset_get_info_io(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const int n = okl_cmdset_ports(s);
    int in = 0, out = 0;
    // Ports count from 1 to n inclusive. A port whose direction is neither in nor out adds to
    // neither sum, so the two may total less than n.
    for (int p = 1; p <= n; ++p) {
        const int dir = okl_xbar_get_active_video_pipe_io(h, static_cast<u32>(p));
        in += dir == em_matrix_in;
        out += dir == em_matrix_out;
    }
    okl_cmdset_s_back(s, oklq7::fmt("IN %d,OUT %d", in, out).c_str());
}

void okl_cmdset_get_ext_info_io(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    long long type = 0, dir = 0;
    oklq7::Scan sc(s->commandMessage.currentParameters);
    // The whole text must match "type,dir"; anything after the second number is a format error.
    // Numbers that parse but lie outside the allowed values give the range error below.
    if (!(sc.num(type) && sc.lit(',') && sc.num(dir) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    if ((type != 1 && type != 2) || (dir != 0 && dir != 1)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const int n = okl_cmdset_ports(s);
    std::string text = oklq7::fmt("%lld,%lld", type, dir);
    for (int p = 1; p <= n; ++p) {
        const int d = type == 1 ? okl_xbar_get_active_video_pipe_io(h, static_cast<u32>(p))
                                : okl_xbar_get_active_audio_pipe_io(h, static_cast<u32>(p));
        // The requested direction is compared directly with the library's value. For "1,0" with
        // ports 2 and 5 matching, the reply is "1,0,2,5"; with no match it is just "1,0".
        if (d == dir)
            text += oklq7::fmt(",%d", p);
    }
    okl_cmdset_s_back(s, text.c_str());
}

void okl_cmdset_get_info_prst(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    // Parameters are not looked at here, and one maximum serves both the video and the audio
    // count.
    const int count = okl_xbar_app_get_preset_max();
    okl_cmdset_s_back(s, oklq7::fmt("VID %d,AUD %d", count, count).c_str());
}
