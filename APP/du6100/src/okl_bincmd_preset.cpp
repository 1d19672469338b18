// Instructions 0x03 (store or delete a preset) and 0x04 (recall it), through the
// device-information interface.
#include "okl_bincmd_intra.h"
#include "okl_bincmd_subfunc.h"

namespace {

constexpr u8 kStore = 0x80;
constexpr u8 kDelete = 0x81;

}  // namespace

int oq_prtl_q6_H03_storeVideoStatus(OBJ_Q6_MSG *s)
{
    const u8 op = oklq6::b3(s);
    if (oklq6::b2(s) <= oklq6::kMark || (op != kStore && op != kDelete)) {
        okl_bincmd_s_err(s, OKL_BINCMD_ERR_FORM);
        return -1;
    }
    const int preset = oklq6::opx(s);
    if (preset > oklq6::presets()) {
        okl_bincmd_s_err(s, OKL_BINCMD_ERR_RANGE);
        return -1;
    }
    if (!oklq6::form_a_acts(s))
        return 0;
    // A used flag that could not be written is a refusal, for a store and a delete alike,
    // and so is a routing that was not stored.
    const int rc = op == kStore ? okl_xbar_app_store_preset(oklq6::dll(s), preset)
                                : okl_xbar_app_set_preset_used(preset, 0);
    if (rc < 0) {
        okl_bincmd_s_err(s, OKL_BINCMD_ERR_REFUSED);
        return -1;
    }
    okl_bincmd_s_back(s);
    return 0;
}

int oq_prtl_q6_H04_recallVideoStatus(OBJ_Q6_MSG *s)
{
    if (oklq6::b2(s) <= oklq6::kMark || oklq6::b3(s) != oklq6::kMark) {
        okl_bincmd_s_err(s, OKL_BINCMD_ERR_FORM);
        return -1;
    }
    const int preset = oklq6::opx(s);
    if (preset > oklq6::presets()) {
        okl_bincmd_s_err(s, OKL_BINCMD_ERR_RANGE);
        return -1;
    }
    if (!oklq6::form_a_acts(s))
        return 0;
    OBJ_OKL_XBAR_HANDLE *h = oklq6::dll(s);
    if (h == nullptr || okl_xbar_app_set_preset2cursw(h, preset) != 0) {
        okl_bincmd_s_err(s, OKL_BINCMD_ERR_FORM);
        return -1;
    }
    okl_bincmd_s_back(s);
    return 0;
}
