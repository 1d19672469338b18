// Port segments.
#include "okl_segment_port.h"

#include <syslog.h>

#include <cstring>
#include <memory>

#include "okl_MatrixManager.h"
#include "okl_hub_text.h"
#include "okl_jsonfile_sidname_map.h"
#include "okl_nlv_dbtable.h"
#include "okl_prtl_okla2q7.h"

namespace {
// Keeps one mapped JSON segment per port, holding its direction, EDID and parameter values, and
// refreshes it when a port changes. Creation allocates the array and maps the segments, a build
// fills them from the matrix library, and later updates overwrite one value or rebuild the port.
// okl_segment_port_update_sfun is the way in for changes: it updates the segment, appends the
// notification line to the note and then rebuilds what the change affects. The array owns the
// segment objects and lives from create to destroy.
std::unique_ptr<OKL_BMMAP_SEGMENT_OBJ[]> segment_obj_port_list;
// The array's length, 0 while there is no array; the bound for port numbers.
u32 okl_segment_port_total_number = 0;

constexpr int kParamListMax = 32;
constexpr int kEdidArea = 260;
// 256 bytes go into the text, although the read is offered a 260-byte area.
constexpr int kEdidLen = 256;
// Room the conversion text has in the 128-byte line behind "#ext-echo-cmd ".
constexpr int kConvertRoom = 128 - 14 - 3;

OBJ_OKL_XBAR_HANDLE *handle() { return matrixObj.pmatrixDllHandle; }

// Ports count from 1, so port 1 is entry 0. Port 0, a port past the total or a missing array gives
// null, which callers must check.
OKL_BMMAP_SEGMENT_OBJ *segment(u32 port)
{
    if (!segment_obj_port_list || port < 1 || port > okl_segment_port_total_number)
        return nullptr;
    return &segment_obj_port_list[port - 1];
}

// Two neighbouring ports share a slot: 1 and 2 give 1, 3 and 4 give 2.
u32 slot_of(u32 port) { return (port + 1) / 2; }

std::string edid_text(u32 port, int edid_type)
{
    u8 area[kEdidArea];
    // Bytes the read does not fill show as FF. With a negative type nothing is read and the whole
    // text is F digits.
    std::memset(area, 0xFF, sizeof area);
    if (edid_type >= 0) {
        const int rc = okl_xbar_get_port_edid(handle(), port, static_cast<EM_MATRIX_EDID_TYPE>(edid_type), area,
                                              kEdidArea);
        syslog(LOG_DEBUG, "func=[%s]get Port_%u EDID return = %d; \n", __func__, port, rc);
    }
    std::string hex;
    hex.reserve(2 * kEdidLen);
    // Writes 512 characters whatever the read returned, so a later in-place update has the same
    // length as the built value.
    for (int i = 0; i < kEdidLen; ++i)
        hex += okl_fmt("%02X", area[i]);
    return hex;
}

std::string param_name(u32 port, int id, int board_type, int io)
{
    char name[64] = {0};
    OBJ_OKL_JSON_SIDNAME key{};
    key.board_type = static_cast<u32>(board_type);
    key.io = static_cast<u8>(io);
    key.func_id = static_cast<u8>(id);
    // The name map goes first, then the library's own name, and last a made-up one such as
    // "SFUN_7", so that the member gets a key.
    if (okl_sidname_map_get_keyname(&key, name, sizeof name) > 0) {
        syslog(LOG_DEBUG, "func=[%s]get Port_%u sfun_%d name from LUA file = %s; \n", __func__, port, id, name);
    } else {
        // Clears what the failed map lookup may have left in the buffer.
        std::memset(name, 0, sizeof name);
        const int rc = okl_xbar_get_port_parameter_name(handle(), port, static_cast<EM_MATRIX_PARA_LIST>(id), name,
                                                        sizeof name);
        if (rc < 0) {
            syslog(LOG_DEBUG, "func=[%s]get Port_%u sfun_%d name return = %d; \n", __func__, port, id, rc);
            snprintf(name, sizeof name, "SFUN_%d", id);
        }
    }
    // The name becomes a JSON key, so it is cleaned first and escaped last.
    okl_basemmap_delete_string_sp(name);
    okl_json_replace_keychar(name);
    okl_basemmap_delete_string_right_blank(name);
    return okl_json_escape(name);
}

bool read_value(u32 port, int id, int attempt, s32 *value)
{
    u32 v = 0;
    u16 count = 0;
    const int rc = okl_xbar_get_port_parameter_value(handle(), port, static_cast<EM_MATRIX_PARA_LIST>(id), &v, 1,
                                                     &count);
    syslog(LOG_DEBUG, "func=[%s]check_num_%d get Port_%u sfun_%d value return = %d; get_fun_value_len = %d; \n",
           __func__, attempt, port, id, rc, count);
    // On failure value keeps what the caller put there; add_params relies on this for its 0.
    if (rc != 0 || count == 0)
        return false;
    *value = static_cast<s32>(v);
    return true;
}

void add_params(OklSegmentText &text, u32 port)
{
    const int board_type = okl_xbar_get_card_infor_typeid(handle(), slot_of(port));
    const int io = okl_xbar_get_active_video_pipe_io(handle(), port);
    EM_MATRIX_PARA_LIST list[kParamListMax];
    u16 count = 0;
    const int rc = okl_xbar_get_port_parameter_list(handle(), port, list, kParamListMax, &count);
    syslog(LOG_DEBUG, "func=[%s]check_num_%d get Port_%u sfun number return = %d, list_number = %d; \n", __func__, 0,
           port, rc, count);
    if (rc != 0)
        return;
    // The reported count may exceed the array, and the loop must not read past its 32 entries.
    if (count > kParamListMax)
        count = kParamListMax;
    for (u16 i = 0; i < count; ++i) {
        const int id = list[i];
        // These three readings are left out of the segment.
        if (id == em_temperature || id == em_voltage || id == em_fan_status)
            continue;
        const std::string name = param_name(port, id, board_type, io);
        s32 value = 0;
        // A failed read still adds the entry, with value 0, so that a later update can find its
        // sid.
        if (read_value(port, id, 0, &value))
            syslog(LOG_DEBUG, "func=[%s]get Port_%u sfun_%d fun_value = %d;", __func__, port, id, value);
        // The leading comma is right even for the first parameter, because the EDID member comes
        // before it. A refused add ends the list, leaving the entries added so far.
        if (!text.add(okl_fmt(",\"%s\":{\"sid\":%d,\"value\":%d}", name.c_str(), id, value)))
            break;
    }
}

bool build_port(u32 port)
{
    OKL_BMMAP_SEGMENT_OBJ *seg = segment(port);
    if (seg == nullptr || !okl_basemmap_is_mapped(seg))
        return false;
    std::string text;
    okl_cfgf_build_cfgfile_port(&text, port);
    return okl_basemmap_build(seg, text) == 0;
}
}  // namespace

int okl_cfgf_build_cfgfile_port(std::string *out, u32 port)
{
    if (out == nullptr)
        return -1;
    // Without a handle, or with a direction that is neither in nor out, the port gets a short text
    // with empty dir and type, and no EDID or parameters.
    const int dir = handle() ? okl_xbar_get_active_video_pipe_io(handle(), port) : -1;
    if (dir != em_matrix_in && dir != em_matrix_out) {
        *out = okl_fmt("\"index\":%u,\"dir\":\"\",\"type\":\"\",\"typeid\":%d", port, -1);
        return static_cast<int>(out->size());
    }
    const bool av = okl_xbar_get_card_infor_audiomatrix(handle(), slot_of(port)) == 1;
    OklSegmentText text;
    text.add(okl_fmt("\"index\":%u,\"dir\":\"%s\",\"type\":\"%s\",\"typeid\":%u", port,
                     dir == em_matrix_in ? "in" : "out", av ? "av" : "v", port));
    // okl_segment_port_update_edid finds this member by its sid text, so the 300 here and
    // OKL_SEG_PORT_EDID_SID must agree.
    text.add(",\"EDID\":{\"sid\":300,\"value\":\"" +
             edid_text(port, dir == em_matrix_in ? em_matrix_edid_in : em_matrix_edid_load) + "\"}");
    add_params(text, port);
    *out = text.str();
    return static_cast<int>(out->size());
}

int okl_segment_port_create(void)
{
    if (handle() == nullptr)
        return -1;
    okl_sidname_map_init(static_cast<u8>(matrixObj.port_total_number));
    // Keeps the count the array was made with, so later range checks do not depend on matrixObj.
    okl_segment_port_total_number = matrixObj.port_total_number;
    segment_obj_port_list = std::make_unique<OKL_BMMAP_SEGMENT_OBJ[]>(okl_segment_port_total_number);
    int rc = 0;
    // Tries each port even after a failure; a single nonzero result makes the total nonzero.
    for (u32 p = 1; p <= okl_segment_port_total_number; ++p)
        rc |= okl_basemmap_create(okl_fmt("port_%u_cfg.segment", p).c_str(), &segment_obj_port_list[p - 1]);
    return rc;
}

void okl_segment_port_destroy(void)
{
    // The segments are released before the array that holds them. Without an array the loop does
    // not run.
    for (u32 p = 1; p <= okl_segment_port_total_number && segment_obj_port_list; ++p)
        okl_basemmap_destroy(&segment_obj_port_list[p - 1]);
    segment_obj_port_list.reset();
    okl_segment_port_total_number = 0;
    okl_sidname_map_destroy();
}

int okl_segment_port_config_build_port(u32 port) { return build_port(port) ? 0 : -1; }

int okl_segment_port_config_build(void)
{
    if (handle() == nullptr)
        return -1;
    int rc = 0;
    for (u32 p = 1; p <= okl_segment_port_total_number; ++p)
        rc |= okl_segment_port_config_build_port(p);
    return rc;
}

// Clears the segment and builds it again from the library's current values. The note parameter is
// unused, so a reset tells clients nothing.
int okl_segment_port_reset(u32 port, std::string *)
{
    OKL_BMMAP_SEGMENT_OBJ *seg = segment(port);
    if (seg == nullptr || !okl_basemmap_is_mapped(seg))
        return -1;
    okl_basemmap_clear(seg);
    return okl_segment_port_config_build_port(port);
}

// The key is a sid text such as "\"sid\":12,"; its closing comma keeps 12 from matching 120.
// Returns -2 for a bad argument, -1 when the sid is absent and -9 when its object is broken.
int okl_mmapjson_port_sfun_get_string(char *data, const char *key, char **place)
{
    if (key == nullptr || place == nullptr)
        return -2;
    *place = nullptr;
    const size_t klen = std::strlen(key);
    if (klen >= 61)
        return -2;
    char *hit = std::strstr(data, key);
    if (hit == nullptr) {
        syslog(LOG_DEBUG, "func=[%s]Don't find Key_str=%s;", __func__, key);
        return -1;
    }
    // The objects are flat, so the first closing brace after the key ends the object.
    char *brace = std::strchr(hit + klen, '}');
    if (brace == nullptr) {
        syslog(LOG_DEBUG, "func=[%s]Don't find Key_str[%s] Object End;", __func__, key);
        return -9;
    }
    // The name value with its quotes and colon takes 8 characters, so a shorter rest cannot hold
    // it.
    if (brace - (hit + klen) < 8) {
        syslog(LOG_DEBUG, "func=[%s]Key_str[%s] Object too short, length=%d;", __func__, key,
               static_cast<int>(brace - (hit + klen)));
        return -9;
    }
    return okl_basemmap_get_json_obj_value(hit + klen, brace, place);
}

int okl_segment_port_update_edid(u32 port)
{
    OKL_BMMAP_SEGMENT_OBJ *seg = segment(port);
    if (seg == nullptr)
        return 0;
    const int dir = okl_xbar_get_active_video_pipe_io(handle(), port);
    // A port with no direction gets -1, which makes edid_text return all F digits.
    const int type = dir == em_matrix_in ? em_matrix_edid_in : dir == em_matrix_out ? em_matrix_edid_load : -1;
    const std::string hex = edid_text(port, type);
    const int rc = okl_basemmap_set_segment_string(seg, okl_mmapjson_port_sfun_get_string,
                                                   okl_fmt("\"sid\":%d,", OKL_SEG_PORT_EDID_SID).c_str(),
                                                   hex.c_str(), 0);
    syslog(LOG_DEBUG, "func=[%s]set_segment_string() = %d; \n", __func__, rc);
    okl_basemmap_sync(seg);
    // The outcome of the store is only logged; the result is 0 either way.
    return 0;
}

// Appends the line that tells clients of a value. The conversion script's text is preferred; a
// result of 0 or less falls back to the generic MODULE-FUNC form.
int okl_segment_port_get_echo_cmd(u32 port, int id, u32 value, std::string *note)
{
    if (note == nullptr)
        return 0;
    const u32 slot = slot_of(port);
    OBJ_OKL_A_FUNCID arg{};
    arg.slot = slot;
    arg.type = static_cast<u32>(okl_xbar_get_card_infor_typeid(handle(), slot));
    arg.port = static_cast<u8>(port);
    arg.io = static_cast<u8>(okl_xbar_get_card_infor_direction(handle(), slot));
    arg.func_id = static_cast<u8>(id);
    arg.func_value = value;
    // 128 - 14 - 3 leaves 111 characters, plus one for the terminator.
    char converted[kConvertRoom + 1] = {0};
    std::string text;
    if (okl_prtl_okla80_2_q7(&arg, converted, sizeof converted) > 0) {
        text = converted;
        if (!okl_hub_line_value_ok(text, __func__, "conversion script text"))
            return 0;
    } else {
        // The value is printed as signed: function 5, io 1, port 3 and 0xFFFFFFFF give
        // "MODULE-FUNC,5,1,3,-1".
        text = okl_fmt("MODULE-FUNC,%u,%u,%u,%d", static_cast<unsigned>(arg.func_id), static_cast<unsigned>(arg.io),
                       static_cast<unsigned>(arg.port), static_cast<s32>(value));
    }
    text += "\r";
    syslog(LOG_DEBUG, "func=[%s]echo_(Port_%u, SFUN_%d) = %s", __func__, port, id, text.c_str());
    *note += text;
    return static_cast<int>(text.size());
}

int okl_segment_port_update_subparameter(u32 port, int id, std::string *note)
{
    OKL_BMMAP_SEGMENT_OBJ *seg = segment(port);
    if (seg == nullptr)
        return -1;
    s32 value = 0;
    // A port reset has no stored value, so it skips reading and storing and is told with value 0.
    if (id != em_card_port_reset) {
        bool ok = false;
        // Up to three reads, stopping at the first that succeeds; after three failures neither
        // segment nor note changes.
        for (int attempt = 0; attempt < 3 && !ok; ++attempt)
            ok = read_value(port, id, attempt, &value);
        if (!ok)
            return -1;
        const std::string key = okl_fmt("\"sid\":%d,", id);
        const std::string text = okl_fmt("%d", value);
        const int rc = okl_basemmap_set_segment_string(seg, okl_mmapjson_port_sfun_get_string, key.c_str(),
                                                       text.c_str(), 0);
        syslog(LOG_DEBUG, "func=[%s]set_segment_string(%s %s) = %d; \n", __func__, key.c_str(), text.c_str(), rc);
        // When the value was not stored, clients are not told of it either.
        if (rc < 1)
            return 0;
        okl_basemmap_sync(seg);
    }
    return okl_segment_port_get_echo_cmd(port, id, static_cast<u32>(value), note);
}

// Returns how far a change reaches: 0 for the value alone, 1 for its port, 2 for both ports of the
// slot. Library results other than 1, 2 and 3, errors included, count as 0.
int okl_segment_port_check_subfun_relevance(u32 port, int id)
{
    if (okl_xbar_get_card_infor_typeid(handle(), slot_of(port)) == em_matrix_btype_HDBT_Ang &&
        id == em_analog_audio_setting)
        return 2;
    const int r = okl_xbar_get_port_parameter_relevance(handle(), port, static_cast<EM_MATRIX_PARA_LIST>(id));
    if (r == 1)
        return 1;
    if (r == 2 || r == 3)
        return 2;
    return 0;
}

int okl_segment_port_sfun_check_relevance(u32 port, int id)
{
    const int rel = okl_segment_port_check_subfun_relevance(port, id);
    if (rel == 2) {
        // The other port of the same slot: 3 gives 4, and 4 gives 3.
        const u32 partner = (port % 2 == 1) ? port + 1 : port - 1;
        okl_segment_port_reset(partner, nullptr);
        okl_segment_port_reset(port, nullptr);
    } else if (rel == 1) {
        okl_segment_port_reset(port, nullptr);
    }
    return rel;
}

int okl_segment_port_update_sfun(u32 port, int id, std::string *note)
{
    if (!segment_obj_port_list || handle() == nullptr || segment(port) == nullptr)
        return -1;
    if (id == OKL_SEG_PORT_CODE_EDID) {
        okl_segment_port_update_edid(port);
        char text[64] = {0};
        // The segment is already refreshed; without a text in the table there is just no
        // notification.
        const int rc = okl_nlvdb_echocmd_get_edid(text, sizeof text);
        syslog(LOG_DEBUG, "func=[%s]EDID echocmd fun_return = %d", __func__, rc);
        if (rc <= 0 || note == nullptr)
            return 0;
        if (!okl_hub_line_value_ok(text, __func__, "EDID notification text"))
            return 0;
        const std::string line = std::string(text) + "\r";
        syslog(LOG_DEBUG, "func=[%s]echo_(Port_%u, SFUN_%d) = %s", __func__, port, id, line.c_str());
        *note += line;
        return static_cast<int>(line.size());
    }
    if (id == OKL_SEG_PORT_CODE_RESET)
        return okl_segment_port_update_subparameter(port, em_card_port_reset, note);
    if (id == OKL_SEG_PORT_CODE_ALL) {
        okl_segment_port_reset(port, nullptr);
        return 0;
    }
    // The update runs before the relevance check and its result is kept, so the caller gets the
    // notification's length and not the outcome of a rebuild.
    const int result = okl_segment_port_update_subparameter(port, id, note);
    const int rel = okl_segment_port_sfun_check_relevance(port, id);
    // Mute is read again after these audio changes, without a note. A relevance of 1 or 2 needs no
    // such step, since the port has just been rebuilt.
    if (rel == 0 && (id == em_volume || id == em_audio_balance || id == em_audio_bass || id == em_audio_treble ||
                     id == em_audio_mix_mode))
        okl_segment_port_update_subparameter(port, em_audio_mute, nullptr);
    return result;
}

int okl_segment_port_writefile(FILE *fp, u32 port)
{
    // Tells a missing array (-1) from a port out of range (-2).
    if (!segment_obj_port_list)
        return -1;
    OKL_BMMAP_SEGMENT_OBJ *seg = segment(port);
    if (seg == nullptr)
        return -2;
    return okl_basemmap_writefile(fp, seg);
}
