// Storing the current routing into a preset and recalling a preset through the library's
// two-phase switching.
#include <syslog.h>

#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_xbar_app_device_info.h"
#include "okl_xbar_app_preset_db.h"
#include "okl_xbar_dll_for_app.h"

namespace {

constexpr u8 kInputMark = 0xFE;
constexpr u8 kNoValue = 0xFF;
constexpr int kRecallFail = OKL_XBAR_APP_PRESET_RECALL_FAIL;

struct Layer {
    char letter;
    int type;  // 1 video, 2 audio (log lines)
    int (*active_dir)(OBJ_OKL_XBAR_HANDLE *, u32);
    int (*route_of)(OBJ_OKL_XBAR_HANDLE *, u32);
    int (*check)(OBJ_OKL_XBAR_HANDLE *, u32, u32);
    int (*stash)(OBJ_OKL_XBAR_HANDLE *, u32, u32);
    int (*commit)(OBJ_OKL_XBAR_HANDLE *);
    const char *word;
};

const Layer kLayers[] = {
    {'v', 1, okl_xbar_get_active_video_pipe_io, okl_xbar_get_video_switch_state, okl_xbar_set_video_switch,
     okl_xbar_stash_video_switch_data, okl_xbar_set_video_switch_done, "VID"},
    {'a', 2, okl_xbar_get_active_audio_pipe_io, okl_xbar_get_audio_switch_state, okl_xbar_set_audio_switch,
     okl_xbar_stash_audio_switch_data, okl_xbar_set_audio_switch_done, "AUD"},
};

// Chassis port count, within what a stored layer can hold.
u32 port_count(OBJ_OKL_XBAR_HANDLE *h)
{
    const int n = okl_xbar_get_device_type(h);
    if (n < 1)
        return 0;
    return n > OKL_XBAR_APP_PRESET_TEXT_MAX / 2 ? OKL_XBAR_APP_PRESET_TEXT_MAX / 2 : static_cast<u32>(n);
}

std::vector<u8> current_layer(OBJ_OKL_XBAR_HANDLE *h, const Layer &l, u32 n)
{
    std::vector<u8> state(n, kNoValue);
    for (u32 p = 1; p <= n; ++p) {
        const int dir = l.active_dir(h, p);
        if (dir == em_matrix_out) {
            // An output whose route cannot be read has no value: a negative answer must
            // not become a byte (it would read as the input mark).
            const int in = l.route_of(h, p);
            state[p - 1] = in >= 0 && static_cast<u32>(in) <= n ? static_cast<u8>(in) : kNoValue;
        } else if (dir == em_matrix_in) {
            state[p - 1] = kInputMark;
        }
    }
    return state;
}

// The stored layer, every byte checked against the current directions before anything is
// queued: 0xFF, 0xFE on an active input, or 0..N on an active output. The routed input is
// not checked here (a preset stored while its card was out marks no input): the library's
// stash judges each pair on its own, refusing a port that is no input, and the rest is
// recalled. False gives the recall's failure.
bool stored_layer(OBJ_OKL_XBAR_HANDLE *h, int preset, const Layer &l, u32 n, std::vector<u8> &state)
{
    std::string text;
    const okl_app::LayerRead r = okl_app::read_layer(preset, l.letter, text);
    if (r != okl_app::LayerRead::Ok) {
        syslog(LOG_ERR, "func=[%s]preset %d type=%d cannot be read (%d)", __func__, preset, l.type,
               static_cast<int>(r));
        return false;
    }
    // Ports the stored text does not reach keep "no value".
    state.assign(n, kNoValue);
    int got = 0;
    if (!text.empty() && okl_btool_scanef_hex_array(text.c_str(), nullptr, state.data(), static_cast<int>(n), &got))
        return false;
    for (u32 p = 1; p <= n; ++p) {
        const u8 b = state[p - 1];
        if (b == kNoValue)
            continue;
        const int dir = l.active_dir(h, p);
        bool fits;
        if (b == kInputMark)
            fits = dir == em_matrix_in;
        else if (b <= n)
            fits = dir == em_matrix_out;
        else
            fits = false;
        if (!fits) {
            syslog(LOG_ERR, "func=[%s]type=%d portdir=%d outid=%d,inid=%d", __func__, l.type, dir,
                   static_cast<int>(p), static_cast<int>(b));
            return false;
        }
    }
    return true;
}

void switch_layer(OBJ_OKL_XBAR_HANDLE *h, const Layer &l, const std::vector<u8> &state, u32 n)
{
    for (u32 first : {1u, 2u}) {
        for (u32 p = first; p <= n; p += 2) {
            const u8 in = state[p - 1];
            if (in > n)
                continue;
            l.check(h, in, p);
            const int rc = l.stash(h, in, p);
            syslog(LOG_INFO, "func=[%s]%s %d>%d;\n", __func__, l.word, static_cast<int>(in),
                   static_cast<int>(p));
            if (rc < 0)
                syslog(LOG_ERR, "func=[%s]%s %d>%d not queued (%d)", __func__, l.word, static_cast<int>(in),
                       static_cast<int>(p), rc);
        }
    }
    l.commit(h);
}

}  // namespace

int okl_xbar_app_set_cursw2preset(OBJ_OKL_XBAR_HANDLE *dllhandle, int preset)
{
    if (dllhandle == nullptr || !okl_app::preset_in_range(preset))
        return -1;
    const u32 n = port_count(dllhandle);
    const std::vector<u8> vid = current_layer(dllhandle, kLayers[0], n);
    const std::vector<u8> aud = current_layer(dllhandle, kLayers[1], n);
    if (okl_app::write_preset_layers(preset, vid, aud) != 0) {
        syslog(LOG_ERR, "func=[%s]preset %d not stored", __func__, preset);
        return -1;
    }
    return 0;
}

int okl_xbar_app_store_preset(OBJ_OKL_XBAR_HANDLE *dllhandle, int preset)
{
    if (dllhandle == nullptr || !okl_app::preset_in_range(preset))
        return -1;
    std::string ignored;
    const bool was_used = okl_app::read_layer(preset, 'v', ignored) == okl_app::LayerRead::Ok;
    if (okl_xbar_app_set_preset_used(preset, 1) < 0)
        return -1;
    if (okl_xbar_app_set_cursw2preset(dllhandle, preset) != 0) {
        // Nothing was stored: the preset stays as used as it was.
        if (!was_used)
            okl_xbar_app_set_preset_used(preset, 0);
        return -2;
    }
    return 0;
}

int okl_xbar_app_set_preset2cursw(OBJ_OKL_XBAR_HANDLE *dllhandle, int preset)
{
    if (dllhandle == nullptr || !okl_app::preset_in_range(preset))
        return kRecallFail;
    const u32 n = port_count(dllhandle);
    std::vector<u8> states[2];
    for (int i = 0; i < 2; ++i)
        if (!stored_layer(dllhandle, preset, kLayers[i], n, states[i]))
            return kRecallFail;
    for (int i = 0; i < 2; ++i)
        switch_layer(dllhandle, kLayers[i], states[i], n);
    return 0;
}
