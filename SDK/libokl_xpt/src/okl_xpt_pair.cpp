/* Single-link and dual-link port routes built from lane routes. Each lane route goes
 * through slot 6 of the plug-in's own table, so both plug-ins share this unit. */
#include "okl_xpt_bus.h"
#include "okl_xpt_pair.h"

namespace {

int route(int sppfd, u16 in, u8 inchannel, u16 out, u8 outchannel)
{
    return g_okl_xpt_api.tmds_channel_switch(sppfd, static_cast<u8>(in), inchannel, static_cast<u8>(out),
                                             outchannel);
}

/* Lanes 0..3 of in to lanes 0..3 of out; the first non-zero result stops the run. */
int route_lanes(int sppfd, u16 in, u16 out)
{
    for (u8 k = 0; k < OKL_XPT_LANES; ++k) {
        const int rc = route(sppfd, in, k, out, k);
        if (rc != 0)
            return rc;
    }
    return em_success;
}

/* Port numbers travel to the lane route as 8 bits: a larger one would alias a real port. */
bool unroutable(u16 in, u16 out)
{
    return in > 0xFF || out > 0xFF;
}

}  // namespace

extern "C" {

int okl_xpt_video_port_isos(int sppfd, u16 in, u16 out)
{
    if (out == 0 || unroutable(in, out))
        return em_err_inparam;
    return route_lanes(sppfd, in, out);
}

int okl_xpt_video_port_isod(int sppfd, u16 in, u16 out)
{
    if (in == 0 || out == 0)
        return okl_xpt_video_port_isos(sppfd, in, out);
    if (out % 2 == 0 || unroutable(in, out))
        return em_err_inparam;
    const int rc = route_lanes(sppfd, in, out);
    if (rc != 0)
        return rc;
    // The second port of the pair carries only lane 3 of the input; its other lanes park.
    const u16 out2 = out + 1;
    int sum = route(sppfd, 0, 0, out2, 0);
    sum += route(sppfd, 0, 1, out2, 1);
    sum += route(sppfd, 0, 2, out2, 2);
    sum += route(sppfd, in, 3, out2, 3);
    return sum;
}

int okl_xpt_video_port_idod(int sppfd, u16 in, u16 out)
{
    if (in == 0 || out == 0)
        return okl_xpt_video_port_isos(sppfd, in, out);
    if (in % 2 == 0 || out % 2 == 0 || unroutable(in, out))
        return em_err_inparam;
    int rc = route_lanes(sppfd, in, out);
    if (rc != 0)
        return rc;
    route(sppfd, 0, 3, out, 3);
    rc = route_lanes(sppfd, 0, out + 1);
    if (rc != 0)
        return rc;
    route(sppfd, in + 1, 3, out + 1, 3);
    return em_success;
}

int okl_xpt_video_port_idos(int sppfd, u16 in, u16 out)
{
    if (in == 0 || out == 0)
        return okl_xpt_video_port_isos(sppfd, in, out);
    if (in % 2 == 0 || unroutable(in, out))
        return em_err_inparam;
    const int rc = route_lanes(sppfd, in, out);
    if (rc != 0)
        return rc;
    route(sppfd, 0, 3, out, 3);
    // The second input's lanes 0..2 are parked on the empty output; its lane 3 joins out.
    const u16 in2 = in + 1;
    int sum = route(sppfd, in2, 0, 0, 0);
    sum += route(sppfd, in2, 1, 0, 1);
    sum += route(sppfd, in2, 2, 0, 2);
    sum += route(sppfd, in2, 3, out, 3);
    return sum;
}

}
