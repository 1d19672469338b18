// VID, AUD, AV and ROUTE: routes checked against the ports' current directions, queued in
// the library's two-phase switching and committed once per command.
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

// Parses route lists into Route entries, checks each port's direction for the layers concerned,
// queues the switches and commits them. VID, AUD and AV share set_switch and differ only in the
// layer mask, while ROUTE has its own syntax and names one layer. Queuing and committing must
// happen under one SwitchGuard, because the library's queues are shared by all sessions. A command
// refused after it has queued pairs must discard them, or a later commit would carry them along.
struct Route {
    long long in;
    long long out;
    bool all;  // '*' as the output: every current output
};

bool digits(const std::string &t)
{
    if (t.empty())
        return false;
    for (char ch : t)
        if (!std::isdigit(static_cast<unsigned char>(ch)))
            return false;
    return true;
}

// "IN>OUT[,IN>OUT...]" and the trailing blank; false when malformed.
bool parse_routes(const std::string &params, std::vector<Route> &routes)
{
    routes.clear();
    // The shortest valid text is "1>2 ", four characters with its trailing blank.
    if (params.size() < 4 || params.back() != ' ' || params[params.size() - 2] == ',')
        return false;
    const std::string body = params.substr(0, params.size() - 1);
    for (char ch : body)
        if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '>' && ch != ',' && ch != '*')
            return false;
    size_t start = 0;
    for (;;) {
        const size_t comma = body.find(',', start);
        const std::string item = body.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Splits at the first '>'; a second one ends up in the output part and fails the digit
        // test, as does '*' used as an input.
        const size_t gt = item.find('>');
        if (gt == std::string::npos)
            return false;
        const std::string in = item.substr(0, gt);
        const std::string out = item.substr(gt + 1);
        if (!digits(in) || (out != "*" && !digits(out)))
            return false;
        // "1>*,2>3 " becomes {1, 0, true} and {2, 3, false}; out means nothing while all is set.
        routes.push_back(Route{oklq7::lead_num(in.c_str()), out == "*" ? 0 : oklq7::lead_num(out.c_str()), out == "*"});
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Each layer takes two library calls, set and stash, for the same pair. The caller must hold the
// switch lock and call commit afterwards.
void queue(OBJ_OKL_XBAR_HANDLE *h, int layers, u32 in, u32 out)
{
    if (layers & kLayerVideo) {
        okl_xbar_set_video_switch(h, in, out);
        ex_okl_xbar_stash_video_switch_data(h, in, out);
    }
    if (layers & kLayerAudio) {
        okl_xbar_set_audio_switch(h, in, out);
        okl_xbar_stash_audio_switch_data(h, in, out);
    }
}

// One commit per layer; negative when the library refused one.
int commit(OBJ_OKL_XBAR_HANDLE *h, int layers)
{
    // The audio commit runs even when the video one failed, and if both fail the audio code is
    // returned. Results of zero or more are reported as 0.
    int rc = 0;
    if (layers & kLayerVideo) {
        const int v = ex_okl_xbar_set_video_switch_done(h);
        if (v < 0)
            rc = v;
    }
    if (layers & kLayerAudio) {
        const int a = okl_xbar_set_audio_switch_done(h);
        if (a < 0)
            rc = a;
    }
    return rc;
}

// Queues input to every current output of the layers, odd outputs first.
bool stash_all(OBJ_Q7_MSG *s, int layers, long long input)
{
    // Input 0 skips the direction test. This check comes before the first queue call, so a false
    // result leaves nothing to discard.
    if (input < 0 || (input > 0 && !oklq7::active_in(s, layers, input)))
        return false;
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const int n = okl_cmdset_ports(s);
    const u32 in = static_cast<u32>(input);
    if (layers & kLayerVideo)
        for (int p : oklq7::odd_then_even(n, [&](int port) { return oklq7::active_out(s, kLayerVideo, port); }))
            queue(h, kLayerVideo, in, static_cast<u32>(p));
    // Audio picks its outputs by configured direction, video by active direction, so the two sets
    // of ports can differ even for one AV command.
    if (layers & kLayerAudio)
        for (int p : oklq7::odd_then_even(n, [&](int port) { return oklq7::audio_out_configured(s, port); }))
            queue(h, kLayerAudio, in, static_cast<u32>(p));
    return true;
}

// 1 done, 0 refused, -1 the library refused the commit.
int switch_all(OBJ_Q7_MSG *s, int layers, const char *text)
{
    if (s == nullptr || text == nullptr)
        return 0;
    oklq7::SwitchGuard guard;
    if (!stash_all(s, layers, oklq7::lead_num(text)))
        return 0;
    return commit(okl_cmdset_dll(s), layers) < 0 ? -1 : 1;
}

void set_switch(OBJ_Q7_MSG *s, int layers)
{
    if (s == nullptr)
        return;
    const char *params = s->commandMessage.currentParameters;
    // The whole list is checked before anything is queued. Bad syntax and an unusable port both
    // give 0, so they share one error code here.
    if (!okl_cmdset_is_valid_param_setSwitch(s, layers, params, static_cast<int>(std::strlen(params)))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    std::vector<Route> routes;
    // The result can be ignored: the validator has parsed the same text, so routes holds at least
    // one entry.
    parse_routes(params, routes);
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    // Held until the function returns, so no other session can queue or commit between this
    // command's steps.
    oklq7::SwitchGuard guard;
    size_t first = 0;
    if (routes[0].all) {
        if (!stash_all(s, layers, routes[0].in)) {
            okl_cmdset_switch_discard(h);
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
        // The all-output switch takes effect on its own first; the pairs then change what
        // it set, so each ends as written whatever was routed before.
        if (commit(h, layers) < 0) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
            return;
        }
        first = 1;
    }
    for (size_t i = first; i < routes.size(); ++i) {
        const long long in = routes[i].in < 1 ? 0 : routes[i].in;
        const long long out = routes[i].out;
        // Directions are read again now that the lock is held, as a port may have changed since
        // the first check. A refusal drops the pairs queued so far, but an all-output switch
        // committed above stays in effect.
        if (out < 1 || (in > 0 && !oklq7::active_in(s, layers, in)) || !oklq7::active_out(s, layers, out)) {
            okl_cmdset_switch_discard(h);
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
        queue(h, layers, static_cast<u32>(in), static_cast<u32>(out));
    }
    // After a lone "3>*" this runs with no further pairs queued.
    if (commit(h, layers) < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    okl_cmdset_s_back(s, params);
}

}  // namespace

namespace oklq7 {

// Every layer in the mask must agree, so an AV input has to be an input for both video and audio.
// The range test also protects app_dev_info: without it the port count is 0 and the function
// returns before using the pointer.
bool active_in(OBJ_Q7_MSG *s, int layers, long long port)
{
    if (port < 1 || port > okl_cmdset_ports(s))
        return false;
    const int p = static_cast<int>(port);
    if ((layers & kLayerVideo) && okl_xbar_app_get_vid_active_port_dir(s->app_dev_info, p) != em_matrix_in)
        return false;
    if ((layers & kLayerAudio) && okl_xbar_app_get_aud_active_port_dir(s->app_dev_info, p) != em_matrix_in)
        return false;
    return true;
}

bool active_out(OBJ_Q7_MSG *s, int layers, long long port)
{
    if (port < 1 || port > okl_cmdset_ports(s))
        return false;
    const int p = static_cast<int>(port);
    if ((layers & kLayerVideo) && okl_xbar_app_get_vid_active_port_dir(s->app_dev_info, p) != em_matrix_out)
        return false;
    if ((layers & kLayerAudio) && okl_xbar_app_get_aud_active_port_dir(s->app_dev_info, p) != em_matrix_out)
        return false;
    return true;
}

// Asks for the configured direction, unlike active_out. The port test comes first for the same
// reason as in active_in.
bool audio_out_configured(OBJ_Q7_MSG *s, long long port)
{
    return port >= 1 && port <= okl_cmdset_ports(s) &&
           okl_xbar_app_get_aud_port_dir(s->app_dev_info, static_cast<int>(port)) == em_matrix_out;
}

}  // namespace oklq7

// type_flag is the same mask as layers. The buffer need not be terminated, since at most buflen
// bytes are read. "1>*,2>3 " can pass, while "2>3,1>* " is refused because '*' is not in the first
// route.
int okl_cmdset_is_valid_param_setSwitch(OBJ_Q7_MSG *s, int type_flag, const char *parambuffer, int buflen)
{
    if (s == nullptr || parambuffer == nullptr || buflen < 1)
        return 0;
    std::vector<Route> routes;
    if (!parse_routes(std::string(parambuffer, strnlen(parambuffer, static_cast<size_t>(buflen))), routes))
        return 0;
    for (size_t i = 0; i < routes.size(); ++i) {
        if (routes[i].in != 0 && !oklq7::active_in(s, type_flag, routes[i].in))
            return 0;
        if (routes[i].all) {
            // Every output from one input: only as the first route, so that it never
            // overrides the routes named after it.
            if (i != 0)
                return 0;
            continue;
        }
        if (!oklq7::active_out(s, type_flag, routes[i].out))
            return 0;
    }
    return 1;
}

const char *okl_cmdset_get_last_allswitch_string_start(const char *vidparameter)
{
    if (vidparameter == nullptr)
        return nullptr;
    const char *star = std::strchr(vidparameter, '*');
    if (star == nullptr || std::strchr(star + 1, '*') != nullptr)
        return nullptr;
    // The result is the start of the text, where the input number stands, and not the '*':
    // "1>*,2>3" returns its first character, "2>3,1>*" returns null.
    const char *comma = std::strchr(vidparameter, ',');
    return (comma == nullptr || star < comma) ? vidparameter : nullptr;
}

// A commit the library refuses comes back as -1, so callers should compare with 1 and not just
// test for nonzero.
int okl_cmdset_set_vid_all(OBJ_Q7_MSG *s, const char *text) { return switch_all(s, kLayerVideo, text); }

int okl_cmdset_set_aud_all(OBJ_Q7_MSG *s, const char *text) { return switch_all(s, kLayerAudio, text); }

void okl_cmdset_set_vid(OBJ_Q7_MSG *s) { set_switch(s, kLayerVideo); }

void okl_cmdset_set_aud(OBJ_Q7_MSG *s) { set_switch(s, kLayerAudio); }

void okl_cmdset_set_av(OBJ_Q7_MSG *s) { set_switch(s, oklq7::kLayerBoth); }

void okl_cmdset_set_route(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *params = s->commandMessage.currentParameters;
    long long layer = 0, out = 0, in = 0;
    // The order is layer, output, input, the reverse of the "IN>OUT" lists: "1,4,2" puts input 2
    // on output 4 of layer 1.
    oklq7::Scan one(params);
    const bool single = one.num(layer) && one.lit(',') && one.num(out) && one.lit(',') && one.num(in) && one.end();
    bool all = false;
    if (!single) {
        // The failed scan has already consumed text, so the '*' form starts again from the
        // beginning.
        oklq7::Scan every(params);
        all = every.num(layer) && every.lit(',') && every.lit('*') && every.lit(',') && every.num(in) && every.end();
    }
    if (!single && !all) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const int n = okl_cmdset_ports(s);
    // Exactly one layer is accepted; the combined mask is refused. This also bounds layer before
    // it is narrowed to int.
    if ((layer != kLayerVideo && layer != kLayerAudio) || !oklq7::in_range(in, 0, n) ||
        (single && !oklq7::in_range(out, 1, n))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const int layers = static_cast<int>(layer);
    if (all) {
        // switch_all takes its input as text, so the checked number is formatted back; it does its
        // own locking.
        const int rc = switch_all(s, layers, oklq7::fmt("%lld", in).c_str());
        if (rc == 0)
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        else if (rc < 0)
            okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        else
            okl_cmdset_s_back(s, oklq7::fmt("%lld,*,%lld", layer, in).c_str());
        return;
    }
    if (!oklq7::active_out(s, layers, out) || (in > 0 && !oklq7::active_in(s, layers, in))) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    int rc;
    {
        // The inner block releases the lock before the reply is written.
        oklq7::SwitchGuard guard;
        queue(h, layers, static_cast<u32>(in), static_cast<u32>(out));
        rc = commit(h, layers);
    }
    if (rc < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // Rebuilt from the parsed numbers, so leading zeros disappear: "1,04,2" is answered as
    // "1,4,2".
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%lld,%lld", layer, out, in).c_str());
}
