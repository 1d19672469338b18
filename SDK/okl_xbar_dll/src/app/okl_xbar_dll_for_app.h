/* The matrix control library as applications see it. */
#ifndef OKL_XBAR_DLL_FOR_APP_H
#define OKL_XBAR_DLL_FOR_APP_H

#include "okl_xbar_dll.h"
#include "okl_xbar_card_info.h"
#include "okl_xbar_card_net.h"
#include "okl_xbar_edid.h"
#include "okl_xbar_group.h"
#include "okl_xbar_iap.h"
#include "okl_xbar_pipe_io.h"
#include "okl_xbar_port_param.h"
#include "okl_xbar_port_signal.h"
#include "okl_xbar_probe.h"
#include "okl_xbar_slot.h"
#include "okl_xbar_video_switch.h"

#endif
