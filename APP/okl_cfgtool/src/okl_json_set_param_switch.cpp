// data.switch: routing and presets into the application database.
#include <cstdio>

#include "okl_basetool.h"
#include "okl_json_set_param.h"

// Routing and presets check their rows against this one table; the last column isn't read here.
const json_data_t m_okl_json_preset_keytype_list[3] = {
    {"type", Json::stringValue, 0},
    {"out", Json::intValue, 0},
    {"in", Json::intValue, 0},
};

namespace {

// Past the end of the list an empty object stands in, so a row the device lacks can still go
// through okl_json_check_key. It is static because the returned reference outlives the call.
const Json::Value &entry_at(const Json::Value &list, Json::ArrayIndex n)
{
    static const Json::Value kEmpty(Json::objectValue);
    return n < list.size() ? list[n] : kEmpty;
}

}  // namespace

// Builds a whole new routing table. A refused row is logged and left out, and the old rows are
// replaced regardless, so the new table holds the accepted uploaded rows alone. Equal sides leave
// the database untouched.
int okl_json_block_switch_routing(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    okl_json_debug("func=[%s]\n", __func__);
    if (local == remote)
        return 0;
    std::vector<okl_cfg_route> rows;
    const int ports = st.dev_type;
    for (Json::ArrayIndex n = 0; n < remote.size(); ++n) {
        okl_json_log_handle_key_add(st, std::to_string(n));
        const Json::Value &r = remote[n];
        const Json::Value &l = entry_at(local, n);
        bool ok = true;
        for (const json_data_t &row : m_okl_json_preset_keytype_list) {
            const int res = okl_json_check_key(l, r, row.key, row.valuetype);
            // Code -5 is a changed row and -10 one the device doesn't have, as when the upload is
            // longer. Both are wanted here.
            if (res != 0 && res != -5 && res != -10) {
                okl_json_log_record_at(st, res, {row.key});
                ok = false;
                break;
            }
        }
        if (ok) {
            const std::string type = r["type"].asString();
            const int out = r["out"].asInt();
            const int in = r["in"].asInt();
            if (type != "v" && type != "a") {
                okl_json_log_record_at(st, -4, {"type"});
            } else if (out < 1 || out > ports) {
                okl_json_log_record_at(st, -4, {"out"});
            } else if (in < 0 || in > ports) {
                okl_json_log_record_at(st, -4, {"in"});
            } else {
                const bool video = type == "v";
                bool accept = true;
                // Force skips the test of direction. Otherwise the first port must be an input and
                // the second an output for this kind of signal. Input 0 passes the range check
                // above but not this one.
                if (st.force_flag != 1) {
                    const int din = video ? st.dev->video_pipe_io(static_cast<u32>(in))
                                          : st.dev->audio_pipe_io(static_cast<u32>(in));
                    const int dout = video ? st.dev->video_pipe_io(static_cast<u32>(out))
                                           : st.dev->audio_pipe_io(static_cast<u32>(out));
                    if (in == 0 || din != em_matrix_in) {
                        okl_json_log_record_at(st, -5, {"in"});
                        accept = false;
                    } else if (dout != em_matrix_out) {
                        okl_json_log_record_at(st, -5, {"out"});
                        accept = false;
                    }
                }
                if (accept) {
                    rows.push_back({video ? 0 : 1, in, out});
                    okl_json_debug("func=[%s]set sw %c %d>%d\n", __func__, video ? 'v' : 'a', in, out);
                }
            }
        }
        okl_json_log_handle_key_free(st, 1);
    }
    // Old rows and accepted rows change in one transaction: never an empty table after a
    // crash half way.
    if (!st.dev->replace_routing(rows))
        okl_json_log_record(st, -7);
    return 0;
}

namespace {

// Turns one preset's rows into a video and an audio buffer, then stores both. In contrast to
// routing, a single bad row drops the whole preset: the loop returns before anything is written.
void okl_json_analyze_set_switch_presets(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote,
                                         int preset)
{
    const int res = okl_json_check_key(local, remote, "value", Json::arrayValue);
    if (res == 0)
        return;
    if (res != -5) {
        okl_json_log_record_at(st, res, {"value"});
        return;
    }
    // Outputs use bytes 0 to dev_type - 1, so with 8 ports the ninth byte keeps 0xFE. An output
    // that no row names reads 0xFE too, the same as an uploaded -2.
    const size_t size = static_cast<size_t>(st.dev_type) + 1;
    std::vector<u8> buf[2] = {std::vector<u8>(size, 0xFE), std::vector<u8>(size, 0xFE)};
    int cnt[2] = {0, 0};
    int unset[2] = {0, 0};
    const Json::Value &rv = remote["value"];
    const Json::Value &lv = local["value"];
    for (Json::ArrayIndex j = 0; j < rv.size(); ++j) {
        const Json::Value &r = rv[j];
        const Json::Value &l = entry_at(lv, j);
        for (const json_data_t &row : m_okl_json_preset_keytype_list) {
            const int code = okl_json_check_key(l, r, row.key, row.valuetype);
            // Code -10 isn't excused here as it is for routing.
            if (code != 0 && code != -5) {
                okl_json_log_record_at(st, code, {"value", std::to_string(j), row.key});
                return;
            }
        }
        const std::string type = r["type"].asString();
        const int out = r["out"].asInt();
        const int in = r["in"].asInt();
        if (type != "v" && type != "a") {
            okl_json_log_record_at(st, -4, {"value", std::to_string(j), "type"});
            return;
        }
        if (out < 1 || out > st.dev_type) {
            okl_json_log_record_at(st, -4, {"value", std::to_string(j), "out"});
            return;
        }
        if (in < -2 || in > st.dev_type) {
            okl_json_log_record_at(st, -4, {"value", std::to_string(j), "in"});
            return;
        }
        // A video row with out 3 and in 5 puts 5 into byte 2 of buf[0]; in -1 would put 0xFF
        // there. Rows are counted, not outputs, so a repeated output raises cnt while its last row
        // wins.
        const int t = type == "v" ? 0 : 1;
        ++cnt[t];
        u8 b = static_cast<u8>(in);
        if (in == -1 || in == -2) {
            b = in == -1 ? 0xFF : 0xFE;
            ++unset[t];
        }
        buf[t][static_cast<size_t>(out - 1)] = b;
    }
    for (int t = 0; t < 2; ++t) {
        okl_json_debug("func=[%s]presetid =[%d],cnt=%d;sw_type=%c;prsetbuff=\n", __func__, preset, cnt[t],
                       t == 0 ? 'v' : 'a');
        okl_btool_print_buffer(buf[t].data(), static_cast<int>(buf[t].size()));
    }
    // An empty list counts as unset too, 0 equalling 0, so a preset with no set input at all is
    // marked unused.
    if (unset[0] == cnt[0] && unset[1] == cnt[1])
        st.dev->set_preset_used(preset, 0);
    for (int t = 0; t < 2; ++t) {
        const char letter = t == 0 ? 'v' : 'a';
        // The stored state is the buffer's first entry-count bytes; repeated outputs can
        // make the count exceed the buffer.
        const int len = cnt[t] > static_cast<int>(size) ? static_cast<int>(size) : cnt[t];
        // A kind with no set input is stored as 0xFF bytes, even where rows said -2, and leaves
        // the used mark alone. With two video rows set and no audio rows, video is stored and
        // marks the preset used, then audio is stored with length 0.
        if (unset[t] == cnt[t]) {
            std::vector<u8> all(size, 0xFF);
            st.dev->set_preset_state(preset, letter, all.data(), len);
            continue;
        }
        // A video failure leaves before audio is written and before the used mark is set.
        if (st.dev->set_preset_state(preset, letter, buf[t].data(), len) != 0) {
            okl_json_log_record_at(st, -7, {"value"});
            return;
        }
        st.dev->set_preset_used(preset, 1);
    }
}

}  // namespace

// Returns 0 whatever becomes of single presets; their errors are in the log.
int okl_json_block_switch_presets(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    okl_json_debug("func=[%s]\n", __func__);
    if (local == remote) {
        okl_json_debug("func=[%s]remote==local \n", __func__);
        return 0;
    }
    for (const Json::Value &entry : remote) {
        const Json::Value *idv = okl_json_member(entry, "id");
        if (!idv) {
            okl_json_log_record_at(st, -9, {"-1", "id"});
            continue;
        }
        if (!okl_json_is_int(*idv)) {
            okl_json_log_record_at(st, -4, {"-1", "id"});
            continue;
        }
        const int id = idv->asInt();
        const std::string name = std::to_string(id);
        if (id < 1 || id > 60) {
            okl_json_log_record_at(st, -4, {name, "id"});
            continue;
        }
        const Json::Value *match = nullptr;
        // Presets pair by id, not by place. Device entries without an integer id are passed over
        // silently, and the first match is taken.
        for (const Json::Value &l : local) {
            const Json::Value *lid = okl_json_member(l, "id");
            if (lid && okl_json_is_int(*lid) && lid->asInt() == id) {
                match = &l;
                break;
            }
        }
        if (!match) {
            // The device must already list the preset; none is created here.
            okl_json_log_record_at(st, -6, {name, "id"});
            continue;
        }
        okl_json_log_handle_key_add(st, name);
        okl_json_analyze_set_switch_presets(st, *match, entry, id);
        okl_json_log_handle_key_free(st, 1);
    }
    return 0;
}
