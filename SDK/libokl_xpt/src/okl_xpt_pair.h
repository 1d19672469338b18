/* The four port-pairing operations (table slots 11 to 14) shared by both plug-ins. */
#ifndef OKL_XPT_PAIR_H
#define OKL_XPT_PAIR_H

#include "okl_xpt.h"

extern "C" {

int okl_xpt_video_port_isos(int sppfd, u16 in, u16 out);
int okl_xpt_video_port_isod(int sppfd, u16 in, u16 out);
int okl_xpt_video_port_idod(int sppfd, u16 in, u16 out);
int okl_xpt_video_port_idos(int sppfd, u16 in, u16 out);

}

#endif
