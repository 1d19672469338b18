// VID?, AUD? and ROUTE?: the routing as the library records it, for listed outputs or for
// every current output.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "okl_cmdset_intra.h"
#include "okl_cmdset_ports.h"
#include "okl_cmdset_text.h"

namespace {

using oklq7::kLayerAudio;
using oklq7::kLayerVideo;

// The recorded input of an active output (0 when none is recorded), or -1 when the port is
// not an active output on the layer: one read for the check and the route.
int active_route(OBJ_Q7_MSG *s, int layer, long long out)
{
    // The range check comes before the cast to u32, so a zero, negative or saturated number never
    // reaches the library as some other port.
    if (out < 1 || out > okl_cmdset_ports(s))
        return -1;
    // The library call numbers the layers in its own way: 1 for audio, 0 for anything else.
    return okl_xbar_get_active_output_route(okl_cmdset_dll(s), layer == kLayerAudio ? 1 : 0, static_cast<u32>(out));
}

// Items of "OUT[,OUT...]" (or '*'), without the trailing blank.
std::vector<std::string> items_of(const std::string &body)
{
    // An empty item is kept, not skipped: "1,,3" gives "1", "" and "3", and an empty body gives
    // one empty item. The callers reject such items through all_digits.
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
        const size_t comma = body.find(',', start);
        items.push_back(body.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

bool all_digits(const std::string &t)
{
    // An empty item must fail here, since lead_num would read it as 0. A sign fails too, so "+3"
    // is not taken as an output.
    if (t.empty())
        return false;
    for (char ch : t)
        if (!std::isdigit(static_cast<unsigned char>(ch)))
            return false;
    return true;
}

void route_reply(OBJ_Q7_MSG *s, int layer, int out, int in)
{
    // The output comes before the input here, the reverse of the "IN>OUT" pairs of VID? and AUD?.
    okl_cmdset_s_back(s, oklq7::fmt("%d,%d,%d", layer, out, in).c_str());
}

}  // namespace

// Returns 1 only when each item is '*' or an active output on the layer; it sends no reply of its
// own.
int okl_cmdset_is_valid_param_getSwitch(OBJ_Q7_MSG *s, int type_flag, const char *parambuffer, int buflen)
{
    if (s == nullptr || parambuffer == nullptr || buflen < 1)
        return 0;
    // The length is bounded by buflen, so the buffer need not be zero-terminated.
    const std::string params(parambuffer, strnlen(parambuffer, static_cast<size_t>(buflen)));
    // At least one character and the trailing blank are needed: "1,2 " passes, while " " and "1, "
    // fail.
    if (params.size() < 2 || params.back() != ' ' || params[params.size() - 2] == ',')
        return 0;
    for (const std::string &item : items_of(params.substr(0, params.size() - 1))) {
        // A '*' may stand among numbers, but it does not excuse the other items from their check.
        if (item == "*")
            continue;
        if (!all_digits(item) || !oklq7::active_out(s, type_flag, oklq7::lead_num(item.c_str())))
            return 0;
    }
    return 1;
}

void okl_cmdset_get_switch(OBJ_Q7_MSG *s, int type_flag)
{
    if (s == nullptr)
        return;
    const char *params = s->commandMessage.currentParameters;
    const std::string text_in(params);
    // The same checks as okl_cmdset_is_valid_param_getSwitch, each output read once.
    bool valid = text_in.size() >= 2 && text_in.back() == ' ' && text_in[text_in.size() - 2] != ',';
    // A '*' is only remembered and the loop goes on, so that a bad item after it still makes the
    // whole query an error.
    bool every = false;
    std::string text;
    if (valid) {
        for (const std::string &item : items_of(text_in.substr(0, text_in.size() - 1))) {
            if (item == "*") {
                every = true;
                continue;
            }
            // The 0 for an item that is not a number is never printed, because the route is then
            // -1 and the loop ends.
            const long long out = all_digits(item) ? oklq7::lead_num(item.c_str()) : 0;
            const int in = all_digits(item) ? active_route(s, type_flag, out) : -1;
            // Input 0 is a valid answer, an output with no route recorded, so only a negative
            // result counts as an error.
            if (in < 0) {
                valid = false;
                break;
            }
            // Pairs are only collected here and sent after the last item, so an error never
            // follows half an answer. Output 3 fed by 1 and output 4 without a route give
            // "1>3,0>4".
            text += oklq7::fmt("%s%d>%lld", text.empty() ? "" : ",", in, out);
        }
    }
    if (!valid) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // With a '*' in the list the collected pairs are dropped and all active outputs are answered,
    // so "3,* " replies the same as "* ".
    if (every) {
        if (type_flag == kLayerAudio)
            okl_cmdset_get_aud_all(s);
        else
            okl_cmdset_get_vid_all(s);
        return;
    }
    okl_cmdset_s_back(s, text.c_str());
}

// Builds one reply from every active output of the layer in port order. Other ports are left out,
// and the reply is sent with an empty text when no output is active.
static void get_all(OBJ_Q7_MSG *s, int layer)
{
    if (s == nullptr)
        return;
    std::string text;
    const int n = okl_cmdset_ports(s);
    for (int p = 1; p <= n; ++p) {
        const int in = active_route(s, layer, p);
        if (in >= 0)
            text += oklq7::fmt("%s%d>%d", text.empty() ? "" : ",", in, p);
    }
    okl_cmdset_s_back(s, text.c_str());
}

void okl_cmdset_get_vid_all(OBJ_Q7_MSG *s) { get_all(s, kLayerVideo); }

void okl_cmdset_get_aud_all(OBJ_Q7_MSG *s) { get_all(s, kLayerAudio); }

void okl_cmdset_get_vid(OBJ_Q7_MSG *s) { okl_cmdset_get_switch(s, kLayerVideo); }

void okl_cmdset_get_aud(OBJ_Q7_MSG *s) { okl_cmdset_get_switch(s, kLayerAudio); }

void okl_cmdset_get_route(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *params = s->commandMessage.currentParameters;
    long long layer = 0, out = 0;
    oklq7::Scan one(params);
    // Scan::num leaves its value alone on failure, so out stays 0 when the second field is '*'.
    const bool single = one.num(layer) && one.lit(',') && one.num(out) && one.end();
    bool all = false;
    if (!single) {
        // The first scan has already moved past the layer and the comma, so the '*' form needs a
        // new one from the start.
        oklq7::Scan every(params);
        all = every.num(layer) && every.lit(',') && every.lit('*') && every.end();
    }
    if (!single && !all) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const int n = okl_cmdset_ports(s);
    // The layer is checked for both forms, the output only for the single one, where it was really
    // read.
    if ((layer != kLayerVideo && layer != kLayerAudio) || (single && !oklq7::in_range(out, 1, n))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int l = static_cast<int>(layer);
    if (single) {
        const int in = active_route(s, l, out);
        // The port number is within the matrix here, but the port may still not be an active
        // output on this layer.
        if (in < 0) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
        route_reply(s, l, static_cast<int>(out), in);
        return;
    }
    // Unlike VID? and AUD?, each active output gets a reply of its own, and with none active
    // nothing is sent.
    for (int p = 1; p <= n; ++p) {
        const int in = active_route(s, l, p);
        if (in >= 0)
            route_reply(s, l, p, in);
    }
}
