// Routing and preset segments.
#include "okl_segment_switch.h"

#include <syslog.h>

#include <cstring>

#include "okl_MatrixManager.h"
#include "okl_hub_text.h"
#include "okl_nlv_dbtable.h"

namespace {
// Turns the current routes and the stored presets into JSON fragments and keeps them in segments,
// one for the routes and one per preset. The okl_cfgf_build functions make the text from matrixObj
// or from the database, and the config_build functions put it into a segment that
// okl_segment_switch_create has mapped. A single route change replaces just its value inside the
// existing fragment, found through okl_mmapjson_routing_get_string, whereas a route reset or a
// preset store clears the segment and builds it again.
OKL_BMMAP_SEGMENT_OBJ segment_obj_routing{};
OKL_BMMAP_SEGMENT_OBJ segment_obj_macro[OKL_SEGMENT_MACRO_NUMBER]{};
constexpr int kPresetEntries = 128;

// Presets count from 1 while segment_obj_macro counts from 0, so this check has to come before an
// index of preset - 1 is formed.
bool preset_ok(int preset) { return preset >= 1 && preset <= OKL_SEGMENT_MACRO_NUMBER; }
}  // namespace

int okl_cfgf_build_cfgfile_routing(std::string *out)
{
    // The port directions come from the library, so without its handle no list can be made; *out
    // is then left as it was.
    if (out == nullptr || matrixObj.pmatrixDllHandle == nullptr)
        return -1;
    OBJ_OKL_XBAR_HANDLE *h = matrixObj.pmatrixDllHandle;
    OklSegmentText text(1);
    text.add("\"routing\":[");
    // Only ports that are outputs now get an entry, so a later update for an input port finds
    // nothing to change. Output 3 on input 5 becomes {"type":"v","out":3,"in": 5}, as %2d pads one
    // digit to the width of two. The loop ends at the first entry that add() refuses.
    for (u32 p = 1; p <= matrixObj.port_total_number; ++p)
        if (okl_xbar_get_active_video_pipe_io(h, p) == em_matrix_out &&
            !text.add(okl_fmt("{\"type\":\"v\",\"out\":%u,\"in\":%2d},", p, matrixObj.pipe_obj_switch_vid[p - 1])))
            break;
    for (u32 p = 1; p <= matrixObj.port_total_number; ++p)
        if (okl_xbar_get_active_audio_pipe_io(h, p) == em_matrix_out &&
            !text.add(okl_fmt("{\"type\":\"a\",\"out\":%u,\"in\":%2d},", p, matrixObj.pipe_obj_switch_aud[p - 1])))
            break;
    // Each entry brings its own trailing comma; the last one has to go before the bracket closes
    // the list.
    text.drop_last_comma();
    text.close("]");
    *out = text.str();
    return static_cast<int>(out->size());
}

int okl_cfgf_build_cfgfile_macro(std::string *out, int preset)
{
    if (out == nullptr || !preset_ok(preset))
        return -1;
    OklSegmentText text(1);
    text.add(okl_fmt("\"id\":%d,\"value\":[", preset));
    s32 entries[kPresetEntries];
    // Pairs the type letter with its database reader, so that one loop writes the video entries
    // and then the audio entries in the same form.
    const struct {
        char type;
        int (*read)(int, s32 *, int);
    } media[2] = {{'v', okl_nlvdb_macro_get_video}, {'a', okl_nlvdb_macro_get_audio}};
    bool full = false;
    for (const auto &m : media) {
        // Once an entry has been refused, the next reader is not called at all. The position in
        // the array gives the output: entries[0] = 4 is written as out 1, in 4.
        const int n = full ? 0 : m.read(preset, entries, kPresetEntries);
        for (int i = 0; i < n; ++i)
            if (!text.add(okl_fmt("{\"type\":\"%c\",\"out\":%d,\"in\":%d},", m.type, i + 1, entries[i]))) {
                full = true;
                break;
            }
    }
    text.drop_last_comma();
    text.close("]");
    *out = text.str();
    return static_cast<int>(out->size());
}

int okl_segment_switch_create(void)
{
    // The results are ORed, so a failure at one segment does not keep the others from being
    // created but still shows in the return value.
    int rc = okl_basemmap_create("route_cfg.segment", &segment_obj_routing);
    for (int i = 0; i < OKL_SEGMENT_MACRO_NUMBER; ++i)
        rc |= okl_basemmap_create(okl_fmt("macro_%d_cfg.segment", i + 1).c_str(), &segment_obj_macro[i]);
    return rc;
}

void okl_segment_switch_destroy(void)
{
    okl_basemmap_destroy(&segment_obj_routing);
    for (auto &m : segment_obj_macro)
        okl_basemmap_destroy(&m);
}

int okl_segment_switch_config_build_routing(void)
{
    if (!okl_basemmap_is_mapped(&segment_obj_routing))
        return -1;
    std::string text;
    // Without the library handle the segment still gets an empty route list, which keeps its
    // content well formed.
    if (okl_cfgf_build_cfgfile_routing(&text) < 0)
        text = "\"routing\":[]";
    return okl_basemmap_build(&segment_obj_routing, text) == 0 ? 0 : -1;
}

int okl_segment_switch_config_build_macro(int preset)
{
    if (!preset_ok(preset) || !okl_basemmap_is_mapped(&segment_obj_macro[preset - 1]))
        return -1;
    std::string text;
    okl_cfgf_build_cfgfile_macro(&text, preset);
    return okl_basemmap_build(&segment_obj_macro[preset - 1], text) == 0 ? 0 : -1;
}

int okl_segment_switch_config_build(void)
{
    int rc = okl_segment_switch_config_build_routing();
    for (int p = 1; p <= OKL_SEGMENT_MACRO_NUMBER; ++p)
        rc |= okl_segment_switch_config_build_macro(p);
    return rc;
}

bool okl_segment_routing_valid(void) { return okl_basemmap_check_file_format(&segment_obj_routing) == 0; }

// Lookup callback for okl_basemmap_set_segment_string: splits a key such as routing|v|3 and
// searches for the object of that output. It returns -2 for a null argument, -1 for a malformed
// key or an unlisted route and -9 when the object has no closing brace.
int okl_mmapjson_routing_get_string(char *data, const char *key, char **place)
{
    if (key == nullptr || place == nullptr)
        return -2;
    *place = nullptr;
    char type = 0;
    int out = 0;
    if (sscanf(key, "routing|%c|%d", &type, &out) != 2)
        return -1;
    syslog(LOG_DEBUG, "func=[%s]type_flag=%c; out_id=%d;\n", __func__, type, out);
    if (type != 'a' && type != 'v')
        return -1;
    // The comma after the number is part of the search text; without it output 3 would also match
    // output 30.
    const std::string search = okl_fmt("{\"type\":\"%c\",\"out\":%d,", type, out);
    char *hit = std::strstr(data, search.c_str());
    if (hit == nullptr)
        return -1;
    // The object's own brace bounds the value search, so the value of the following route cannot
    // be picked up.
    char *brace = std::strchr(hit + search.size(), '}');
    if (brace == nullptr)
        return -9;
    return okl_basemmap_get_json_obj_value(hit + search.size(), brace, place);
}

int okl_segment_routing_update(int medium, u32 output, s32 input, std::string *note)
{
    if (okl_basemmap_check_file_format(&segment_obj_routing) != 0 || medium < 0 || medium > 1)
        return -1;
    const std::string value = okl_fmt("%d", input);
    // Medium 0, output 3 and input 5 give the key routing|v|3, the value 5 and the note "vid,5>3"
    // with a carriage return.
    const std::string key = okl_fmt("routing|%c|%u", medium == 1 ? 'a' : 'v', output);
    std::string text;
    if (note)
        text = okl_fmt("%s,%d>%u\r", medium == 1 ? "aud" : "vid", input, output);
    syslog(LOG_DEBUG, "func=[%s]%s = %s;\n", __func__, key.c_str(), value.c_str());
    const int rc = okl_basemmap_set_segment_string(&segment_obj_routing, okl_mmapjson_routing_get_string,
                                                   key.c_str(), value.c_str(), 0);
    syslog(LOG_DEBUG, "func=[%s]set_segment_string() = %d;\n", __func__, rc);
    // A result below 1 counts as a route that was not replaced; *note has not been touched at this
    // point.
    if (rc < 1)
        return -2;
    if (note == nullptr)
        return 0;
    *note += text;
    return static_cast<int>(text.size());
}

int okl_segment_routing_reset(void)
{
    if (!okl_basemmap_is_mapped(&segment_obj_routing))
        return -1;
    // The old fragment is cleared first and the whole list is then built from the model, so
    // matrixObj must already hold the routes that are to appear.
    okl_basemmap_clear(&segment_obj_routing);
    const int rc = okl_segment_switch_config_build_routing();
    syslog(LOG_DEBUG, "func=[%s]ret = %d; \n", __func__, rc);
    return rc;
}

int okl_segment_macro_update(int preset, std::string *note)
{
    if (!preset_ok(preset) || !okl_basemmap_is_mapped(&segment_obj_macro[preset - 1]))
        return -1;
    okl_basemmap_clear(&segment_obj_macro[preset - 1]);
    const int rc = okl_segment_switch_config_build_macro(preset);
    syslog(LOG_DEBUG, "func=[%s]macro_id = %d, ret = %d; \n", __func__, preset, rc);
    if (note == nullptr)
        return 0;
    const std::string text = okl_fmt("prst-sto,%d\r", preset);
    *note += text;
    return static_cast<int>(text.size());
}

int okl_segment_switch_writefile(FILE *fp, int number)
{
    if (number < 0 || number > OKL_SEGMENT_MACRO_NUMBER)
        return -2;
    // Number 0 is taken by the routes, so preset 1 lies at index 0 of the preset segments.
    return okl_basemmap_writefile(fp, number == 0 ? &segment_obj_routing : &segment_obj_macro[number - 1]);
}
