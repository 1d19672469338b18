// The instructions that only check their operands and acknowledge: status and setup
// requests, panel lock, EDID, protocol change, auto-save, identify and define.
#include "okl_bincmd_intra.h"
#include "okl_bincmd_subfunc.h"

namespace {

using oklq6::b2;
using oklq6::b3;
using oklq6::kMark;
using oklq6::opx;
using oklq6::opy;

int fail(OBJ_Q6_MSG *s, int code)
{
    okl_bincmd_s_err(s, code);
    return -1;
}

bool marked(u8 b) { return (b & kMark) != 0; }
bool above_zero(u8 b) { return b > kMark; }

// Form B: operands in form and the address byte exactly this machine's, else error 1;
// then the range check, else error 2; then the acknowledgement.
int form_b(OBJ_Q6_MSG *s, bool operands_ok, bool in_range)
{
    if (!operands_ok || !oklq6::form_b_ok(s))
        return fail(s, OKL_BINCMD_ERR_FORM);
    if (!in_range)
        return fail(s, OKL_BINCMD_ERR_RANGE);
    okl_bincmd_s_back(s);
    return 0;
}

// Form A: acts when addressed or for all machines, answers only when addressed.
int form_a(OBJ_Q6_MSG *s, bool operands_ok, bool in_range = true)
{
    if (!operands_ok)
        return fail(s, OKL_BINCMD_ERR_FORM);
    if (!in_range)
        return fail(s, OKL_BINCMD_ERR_RANGE);
    okl_bincmd_s_back(s);
    return 0;
}

}  // namespace

int oq_prtl_q6_H05_requestVideoStatus(OBJ_Q6_MSG *s)
{
    return form_b(s, marked(b2(s)) && above_zero(b3(s)), opx(s) <= oklq6::presets() && opy(s) <= oklq6::ports(s));
}

int oq_prtl_q6_H0F_requestSetupOrInput(OBJ_Q6_MSG *s)
{
    const bool setup = b3(s) == 0x80;
    const bool ok = above_zero(b2(s)) && (setup || b3(s) == 0x81);
    const bool in_range = opx(s) <= (setup ? oklq6::presets() : oklq6::ports(s));
    // The answer tells which was asked: 0x81 for a setup, 0x80 for an input.
    if (ok && oklq6::form_b_ok(s) && in_range)
        s->cmdbuff[2] = setup ? 0x81 : 0x80;
    return form_b(s, ok, in_range);
}

int oq_prtl_q6_H1E_lockFrontPanel(OBJ_Q6_MSG *s)
{
    return form_a(s, (b2(s) == 0x80 || b2(s) == 0x81) && b3(s) == 0x80);
}

int oq_prtl_q6_H1F_requestPanelLock(OBJ_Q6_MSG *s)
{
    // Always reported unlocked.
    return form_b(s, b2(s) == 0x80 && b3(s) == 0x80, true);
}

int oq_prtl_q6_H2C_copyEDID(OBJ_Q6_MSG *s)
{
    const int n = oklq6::ports(s);
    return form_a(s, true, !(opx(s) > n && opy(s) > n));
}

int oq_prtl_q6_H2E_writeInputEDID(OBJ_Q6_MSG *s)
{
    const u8 req = b3(s);
    const int rc = [&] {
        if (!above_zero(b2(s)) || (req != 0x81 && req != 0xC1) || !oklq6::form_b_ok(s))
            return fail(s, OKL_BINCMD_ERR_FORM);
        if (opx(s) > oq_prtl_q6_input_amount)
            return fail(s, OKL_BINCMD_ERR_RANGE);
        return 0;
    }();
    if (rc != 0)
        return rc;
    // Two acknowledgements (ready, done); no EDID data follows or is written.
    s->cmdbuff[2] = static_cast<u8>(req + 1);
    okl_bincmd_s_back(s);
    s->cmdbuff[2] = static_cast<u8>(req + 2);
    okl_bincmd_s_back(s);
    return 0;
}

int oq_prtl_q6_H2F_readEDID(OBJ_Q6_MSG *s)
{
    const u8 kind = static_cast<u8>(b3(s) - 0x80);
    if (!above_zero(b2(s)) || kind < 1 || kind > 4 || !oklq6::form_b_ok(s))
        return fail(s, OKL_BINCMD_ERR_FORM);
    const int bound = (kind == 1 || kind == 3) ? oq_prtl_q6_input_amount : oq_prtl_q6_output_amount;
    if (opx(s) > bound)
        return fail(s, OKL_BINCMD_ERR_RANGE);
    if (kind > 2)
        return 0;  // no EDID bytes are sent, and no answer
    s->cmdbuff[2] = 0x81;
    okl_bincmd_s_back(s);
    return 0;
}

int oq_prtl_q6_H38_changeToASCII(OBJ_Q6_MSG *s)
{
    // Acknowledged; the session keeps the binary protocol.
    return form_a(s, b2(s) == 0x80 && b3(s) == 0x83);
}

int oq_prtl_q6_H39_setAutoSave(OBJ_Q6_MSG *s)
{
    return form_a(s, (b2(s) == 0x80 || b2(s) == 0x81) && b3(s) == 0x80);
}

int oq_prtl_q6_H3A_executeLoadedData(OBJ_Q6_MSG *s)
{
    const bool clear = b3(s) == 0x82;
    if (b2(s) != 0x80 || (!clear && b3(s) != 0x81))
        return fail(s, OKL_BINCMD_ERR_FORM);
    if (!oklq6::form_a_acts(s))
        return 0;
    // Execute applies none of the loaded entries.
    if (clear)
        s->load_obj_len = 0;
    okl_bincmd_s_back(s);
    return 0;
}

int oq_prtl_q6_H3B_loadVideoData(OBJ_Q6_MSG *s)
{
    const bool setup = b2(s) == 0xFF;
    const int n = oklq6::ports(s);
    const bool in_range = setup ? opy(s) <= oq_prtl_q6_setup_amount : (opx(s) <= n && opy(s) <= n);
    if (!in_range)
        return fail(s, OKL_BINCMD_ERR_RANGE);
    if (!oklq6::addressed(s))
        return 0;
    okl_bincmd_s_back(s);
    OKL_STRUCT_Q6_LOAD_OBJ &e = s->load_obj[s->load_obj_len % OKL_BINCMD_LOAD_MAX];
    e = OKL_STRUCT_Q6_LOAD_OBJ{};
    e.load_type = setup ? em_q6_load_setup : em_q6_load_vid;
    e.load_in = static_cast<u8>(setup ? 0 : opx(s));
    e.load_out = static_cast<u8>(opy(s));
    s->load_obj_len = (s->load_obj_len + 1) % OKL_BINCMD_LOAD_MAX;
    return 0;
}

int oq_prtl_q6_H3D_identifyMachine(OBJ_Q6_MSG *s)
{
    const int x = opx(s);
    const int y = opy(s);
    const bool in_range = x >= 1 && x <= 11 && ((y >= 0 && y <= 3) || (y >= 10 && y <= 12));
    if (in_range && oklq6::form_b_ok(s)) {
        if (x == 1 && y == 10) {
            s->cmdbuff[1] = 0xD1;  // 'Q' | 0x80
            s->cmdbuff[2] = 0xCA;  // 'J' | 0x80
        } else if (x == 1 && y == 11) {
            s->cmdbuff[1] = 0xC4;
            s->cmdbuff[2] = 0xCE;
        } else if (x == 2 && (y == 0 || y == 10 || y == 11)) {
            s->cmdbuff[1] = 0x80;
            s->cmdbuff[2] = 0x80;
        }
    }
    return form_b(s, marked(b2(s)) && marked(b3(s)), in_range);
}

int oq_prtl_q6_H3E_defineMachine(OBJ_Q6_MSG *s)
{
    const int x = opx(s);
    const int y = opy(s);
    const bool in_range = x >= 1 && x <= 3 && y >= 1 && y <= 6;
    if (in_range && oklq6::form_b_ok(s) && (x == 1 || x == 2) && y == 2)
        s->cmdbuff[2] = 0x80;
    return form_b(s, marked(b2(s)) && marked(b3(s)), in_range);
}
