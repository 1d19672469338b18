// EXT-SLOT-VID: crosspoint lanes forced directly (a card to cards, a port to ports lane by
// lane, one lane to chosen lanes), outside the two-phase switching. Lanes are 1..4 on the
// wire and 0..3 in the library.
#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

namespace {

// Parses the parameters into a SlotVid, checks the ranges for the chosen mode and then forces
// lanes one call at a time. Mode 0 joins cards, mode 1 takes a single input lane, and mode 2 joins
// ports lane by lane. All range checks come before the first forced lane, so a refused command
// changes nothing. An accepted one is answered with its own parameters.
constexpr int kLanes = 4;

struct SlotVid {
    long long mode = 0;
    long long in = 0;
    long long in_lane = 0;
    long long out = 0;   // 0: every port (slot)
    long long out_lane = 0;  // 0: every lane
};

// The accepted forms, tried in order: "%d,%d,%d,%d,%d%c" and its '*' forms for mode 1,
// "%d,%d,%d%c" and "%d,%d,*%c" for the other modes.
bool parse(const char *params, SlotVid &v)
{
    oklq7::Scan head(params);
    if (!head.num(v.mode))
        return false;
    if (v.mode == 1) {
        // Bit 0 of form puts '*' in place of the output, bit 1 in place of the output lane. Each
        // try starts from a fresh SlotVid, so a starred field stays 0, meaning every: "1,3,2,*,4"
        // matches form 1 with out 0 and out_lane 4.
        for (int form = 0; form < 4; ++form) {
            oklq7::Scan sc(params);
            SlotVid t;
            bool ok = sc.num(t.mode) && sc.lit(',') && sc.num(t.in) && sc.lit(',') && sc.num(t.in_lane) && sc.lit(',');
            ok = ok && ((form & 1) ? sc.lit('*') : sc.num(t.out)) && sc.lit(',');
            ok = ok && ((form & 2) ? sc.lit('*') : sc.num(t.out_lane)) && sc.end();
            if (ok) {
                v = t;
                return true;
            }
        }
        return false;
    }
    oklq7::Scan one(params);
    if (one.num(v.mode) && one.lit(',') && one.num(v.in) && one.lit(',') && one.num(v.out) && one.end())
        return true;
    oklq7::Scan every(params);
    // The failed try above may have left a value here; '*' must end as 0, every output.
    v.out = 0;
    return every.num(v.mode) && every.lit(',') && every.num(v.in) && every.lit(',') && every.lit('*') && every.end();
}

// Ports 2k-1 and 2k sit on card k: 3 and 4 both give 2, while 5 gives 3.
bool same_card(long long a, long long b) { return (a + 1) / 2 == (b + 1) / 2; }

void force(OBJ_OKL_XBAR_HANDLE *h, long long in, int in_lane, long long out, int out_lane)
{
    if (in < 1 || out < 1)
        return;  // input 0 (slot 0) names no port to take lanes from
    ex_okl_xbar_force_video_switch(h, static_cast<u32>(in), static_cast<u8>(in_lane), static_cast<u32>(out),
                                   static_cast<u8>(out_lane));
}

}  // namespace

void okl_cmdset_set_ext_slot_vid(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    SlotVid v;
    if (!parse(s->commandMessage.currentParameters, v)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const int n = okl_cmdset_ports(s);
    const int slots = n / 2;
    bool ok = false;
    switch (v.mode) {
    case 0:
        // Without device info the port count is 0, so in and out could only both be 0, which the
        // last test refuses. The other modes rely on the same test.
        ok = oklq7::in_range(v.in, 0, slots) && oklq7::in_range(v.out, 0, slots) && v.in != v.out;
        if (!ok)
            break;
        for (long long t = (v.out == 0 ? 1 : v.out); t <= (v.out == 0 ? slots : v.out); ++t) {
            if (t == v.in)
                continue;
            for (int lane = 0; lane < kLanes; ++lane) {
                // Card c owns ports 2c-1 and 2c, so card 1 to card 3 forces port 1 to 5 and port 2
                // to 6.
                force(h, 2 * v.in - 1, lane, 2 * t - 1, lane);
                force(h, 2 * v.in, lane, 2 * t, lane);
            }
        }
        break;
    case 1:
        ok = oklq7::in_range(v.in, 0, n) && oklq7::in_range(v.out, 0, n) && v.in != v.out &&
             oklq7::in_range(v.in_lane, 1, kLanes) && oklq7::in_range(v.out_lane, 0, kLanes);
        if (!ok)
            break;
        for (long long p = (v.out == 0 ? 1 : v.out); p <= (v.out == 0 ? n : v.out); ++p) {
            // Outputs on the input's own card are passed over, even when named singly; the command
            // is still acknowledged.
            if (same_card(p, v.in))
                continue;
            if (v.out_lane > 0) {
                // Lanes are shifted from 1..4 to the library's 0..3.
                force(h, v.in, static_cast<int>(v.in_lane - 1), p, static_cast<int>(v.out_lane - 1));
            } else {
                for (int lane = 0; lane < kLanes; ++lane)
                    force(h, v.in, static_cast<int>(v.in_lane - 1), p, lane);
            }
        }
        break;
    case 2:
        ok = oklq7::in_range(v.in, 0, n) && oklq7::in_range(v.out, 0, n) && v.in != v.out;
        if (!ok)
            break;
        for (long long p = (v.out == 0 ? 1 : v.out); p <= (v.out == 0 ? n : v.out); ++p) {
            if (same_card(p, v.in))
                continue;
            for (int lane = 0; lane < kLanes; ++lane)
                force(h, v.in, lane, p, lane);
        }
        break;
    default:
        break;
    }
    if (!ok) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    okl_cmdset_s_back(s, s->commandMessage.currentParameters);
}
