// Card parameters of a port and the numeric parameter scans, as the parameter handlers
// share them (inside the library).
#ifndef OKL_CMDSET_CARDPARAM_H
#define OKL_CMDSET_CARDPARAM_H

#include "okl_cmdset_params.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

namespace oklq7 {

// count comma-separated numbers, then the trailing blank: 1 all read, 0 fewer numbers
// (the scan failed), -1 all numbers read but another terminator.
inline int scan_nums(const char *params, long long *v, int count)
{
    Scan sc(params);
    for (int i = 0; i < count; ++i) {
        if ((i > 0 && !sc.lit(',')) || !sc.num(v[i]))
            return 0;
    }
    return sc.end() ? 1 : -1;
}

// One value of a card parameter: 0 or the library's error.
inline int param_get(OBJ_Q7_MSG *s, long long port, int id, u32 &value)
{
    u16 got = 0;
    value = 0;
    const int rc = okl_xbar_get_port_parameter_value(okl_cmdset_dll(s), static_cast<u32>(port),
                                                     static_cast<EM_MATRIX_PARA_LIST>(id), &value, 1, &got);
    if (rc != 0)
        return rc;
    return got < 1 ? -1 : 0;
}

inline int param_set(OBJ_Q7_MSG *s, long long port, int id, u32 value)
{
    return okl_xbar_set_port_parameter_value(okl_cmdset_dll(s), static_cast<u32>(port),
                                             static_cast<EM_MATRIX_PARA_LIST>(id), value);
}

// The port's active video direction; -3 outside 1..N.
inline int active_dir(OBJ_Q7_MSG *s, long long port)
{
    if (!in_range(port, 1, okl_cmdset_ports(s)))
        return -3;
    return okl_xbar_get_active_video_pipe_io(okl_cmdset_dll(s), static_cast<u32>(port));
}

// The mute parameter is stored inverted on the cards; the conversion is its own inverse.
inline u32 mute_conv(int id, u32 v) { return id == em_audio_mute ? (v + 1) & 1 : v; }

}  // namespace oklq7

#endif
