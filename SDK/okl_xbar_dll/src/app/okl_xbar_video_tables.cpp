// Switch-ready parameters of the broadcast groups, and the two calls of the video switch
// that do nothing: the pre-stash check and the debug hook.
#include "okl_xbar_video_switch.h"

// Rows: no HDCP, HDCP 1.4, HDCP 2.x; then the same with SCDC value 0x2003.
extern const u8 m_dll_swv_c_hdcp_mode[OKL_XBAR_SWV_PARAM_ROWS] = {0, 1, 1, 0, 1, 1};
extern const u8 m_dll_swv_c_hdcp_version[OKL_XBAR_SWV_PARAM_ROWS] = {0, 1, 2, 0, 1, 2};
extern const u16 m_dll_swv_c_scdc[OKL_XBAR_SWV_PARAM_ROWS] = {0x2000, 0x2000, 0x2000, 0x2003, 0x2003, 0x2003};

int okl_xbar_set_video_switch(OBJ_OKL_XBAR_HANDLE *handle, u32 video_in, u32 video_out)
{
    (void)handle;
    (void)video_in;
    (void)video_out;
    return 0;
}

void okl_xbar_dbg_printtime(const char *message) { (void)message; }
