// The protocol object and the session lifecycle: creation, binding to the library, state
// and idle limits, destruction.
#include <syslog.h>

#include <algorithm>
#include <memory>
#include <new>

#include "okl_bincmd.h"
#include "okl_bincmd_intra.h"

extern "C" {

u8 oq_prtl_q6_machine_number = 1;
u8 OQ_PRTL_Q6_MIN_MACHINE_NUMBER = 1;
u8 OQ_PRTL_Q6_MAX_MACHINE_NUMBER = 63;
u8 oq_prtl_q6_input_amount = 0;
u8 oq_prtl_q6_output_amount = 0;
u8 oq_prtl_q6_setup_amount = 0;

OBJ_OKL_PTRL_FRAME g_okl_prtl_obj = {
    OKL_PRTL_FRAME_VERSION, okl_bincmd_init,        okl_bincmd_unpacks,     okl_bincmd_handle_packs,
    okl_bincmd_stat,        okl_bincmd_get_mode,    okl_bincmd_destroy,     okl_bincmd_timeout_set,
    okl_bincmd_timeout_check, okl_bincmd_init_lib,
};

}

namespace {

OBJ_Q6_MSG *session_of(void *h) { return static_cast<OBJ_Q6_MSG *>(h); }

u8 clamp_u8(int v) { return static_cast<u8>(std::clamp(v, 0, 255)); }

}  // namespace

namespace oklq6 {

OBJ_OKL_XBAR_HANDLE *dll(const OBJ_Q6_MSG *s)
{
    return s != nullptr && s->app_dev_info != nullptr ? s->app_dev_info->dllhandle : nullptr;
}

int ports(const OBJ_Q6_MSG *s)
{
    OBJ_OKL_XBAR_HANDLE *h = dll(s);
    if (h == nullptr)
        return 0;
    const int n = okl_xbar_get_device_type(h);
    return n > 0 ? n : 0;
}

int presets()
{
    // A count that cannot be read now (the database busy) is the one read at binding:
    // the preset rows are the main application's and do not come and go.
    const int p = okl_xbar_app_get_preset_max();
    return p > 0 ? p : oq_prtl_q6_setup_amount;
}

}  // namespace oklq6

void *okl_bincmd_init(PORT_WRITE pwrite, void *param)
{
    std::unique_ptr<OBJ_Q6_MSG> s;
    try {
        s = std::make_unique<OBJ_Q6_MSG>();
    } catch (const std::bad_alloc &) {
        syslog(LOG_ERR, "okl_bincmd:\tmalloc");
        return nullptr;
    }
    oq_prtl_q6_machine_number = 1;
    OQ_PRTL_Q6_MIN_MACHINE_NUMBER = 1;
    s->mode = em_okl_bincmd_normal;
    s->p_write = pwrite;
    s->pwrite_param = param;
    s->stat = 0;
    s->error = 0;
    syslog(LOG_DEBUG, "okl_bincmd:\tover\n");
    syslog(LOG_DEBUG, "okl_bincmd:\tinit over\n");
    return s.release();
}

int okl_bincmd_init_lib(void *session, struct obj_okl_xbar_handle *dllhandle)
{
    OBJ_Q6_MSG *s = session_of(session);
    if (s == nullptr)
        return -2;
    if (s->app_dev_info != nullptr)
        okl_xbar_app_device_info_destroy(s->app_dev_info);
    s->app_dev_info = dllhandle != nullptr ? okl_xbar_app_device_info_init(dllhandle) : nullptr;
    // The EDID and load instructions bound their numbers by these, as the others bound
    // theirs by the device's port and preset counts.
    const int n = oklq6::ports(s);
    oq_prtl_q6_input_amount = clamp_u8(n);
    oq_prtl_q6_output_amount = clamp_u8(n);
    oq_prtl_q6_setup_amount = clamp_u8(okl_xbar_app_get_preset_max());
    return s->app_dev_info != nullptr ? 0 : -1;
}

int okl_bincmd_stat(void *session)
{
    const OBJ_Q6_MSG *s = session_of(session);
    return s != nullptr ? s->stat : 0;
}

// No packet mode in this protocol; present so that no caller jumps through an empty slot.
int okl_bincmd_get_mode(void *) { return 0; }

int okl_bincmd_destroy(void *session)
{
    std::unique_ptr<OBJ_Q6_MSG> s(session_of(session));
    if (!s)
        return 0;
    if (s->app_dev_info != nullptr)
        okl_xbar_app_device_info_destroy(s->app_dev_info);
    s->app_dev_info = nullptr;
    return 0;
}

int okl_bincmd_timeout_set(void *session, u32 ms)
{
    OBJ_Q6_MSG *s = session_of(session);
    if (s == nullptr)
        return -2;
    s->time_out_boundary = static_cast<time_t>(ms);
    return 0;
}

int okl_bincmd_timeout_check(void *session)
{
    OBJ_Q6_MSG *s = session_of(session);
    if (s == nullptr || s->time_out_boundary == 0 || (s->stat != 1 && s->stat != 3))
        return 0;
    // The state never leaves 0, so a partly received frame is never timed out. The stamp
    // is in seconds, the boundary in milliseconds.
    const time_t now = time(nullptr);
    if ((now - s->datatime) * 1000 <= s->time_out_boundary)
        return 0;
    syslog(LOG_WARNING, "func=[%s]start time = %ld,now time =%ld,time_out %ld", __func__,
           static_cast<long>(s->datatime), static_cast<long>(now), static_cast<long>(s->time_out_boundary));
    s->stat = 0;
    return 1;
}
