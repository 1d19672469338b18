// data.matrix: identity checks, device name and serial number.
#include "okl_json_set_param.h"

// Takes 1 to 15 characters. Lower case fails, so the caller upper-cases first: "CTRL-01" passes,
// "CTRL-" doesn't.
bool okl_json_name_valid(const std::string &name)
{
    if (name.empty() || name.size() > 15)
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    const auto edge = [](char c) { return c == '-' || c == '_'; };
    return !edge(name.front()) && !edge(name.back());
}

// Takes up to 14 digits; an empty serial number passes as well.
bool okl_json_sn_valid(const std::string &sn)
{
    if (sn.size() > 14)
        return false;
    for (const char c : sn)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Model, version and type must equal the device's and are tested before anything is written, so a
// file for another model changes nothing here. Name and serial number may differ and are then
// stored. The first refusal ends the block.
int okl_json_block_data_matrix(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote_in)
{
    if (!remote_in.isObject() || !local.isObject()) {
        const int code = remote_in.isObject() ? -12 : -11;
        okl_json_log_record(st, code);
        return code;
    }
    // A copy, since model is rewritten below. The closing loop goes back to remote_in to judge
    // what was really uploaded.
    Json::Value remote = remote_in;
    const auto refuse = [&](int code, const std::string &member) {
        okl_json_log_record_at(st, code, {member});
        return code;
    };

    // The upload's model counts upper-cased (a missing one as empty text).
    const Json::Value *model = okl_json_member(remote, "model");
    remote["model"] = okl_json_upper(model ? okl_json_text(*model, 31) : std::string());
    int res = okl_json_check_key(local, remote, "model", Json::stringValue);
    if (res != 0)
        return refuse(res, "model");
    res = okl_json_check_key(local, remote, "version", Json::stringValue);
    if (res != 0)
        return refuse(res, "version");
    res = okl_json_check_key(local, remote, "type", Json::intValue);
    if (res != 0)
        return refuse(res, "type");

    res = okl_json_check_key(local, remote, "name", Json::stringValue);
    if (res == -5) {
        // The cut at 31 lies above the limit of 15, so an overlong name is refused rather than
        // stored shortened.
        const std::string name = okl_json_upper(okl_json_text(remote["name"], 31));
        if (!okl_json_name_valid(name))
            return refuse(-4, "name");
        // A failed store shows in the debug output only; the block goes on and can still return 0.
        if (!st.dev->set_name(name))
            okl_json_debug("func=[%s]name not stored\n", __func__);
    } else if (res != 0) {
        return refuse(res, "name");
    }

    res = okl_json_check_key(local, remote, "sn", Json::stringValue);
    if (res == -5) {
        const std::string sn = okl_json_text(remote["sn"], 31);
        if (!okl_json_sn_valid(sn))
            return refuse(-4, "sn");
        if (!st.dev->set_sn(sn))
            okl_json_debug("func=[%s]sn not stored\n", __func__);
    } else if (res != 0) {
        return refuse(res, "sn");
    }

    // Name and serial number may already be stored when an unknown member gives -6 here.
    for (const std::string &m : remote_in.getMemberNames())
        if (!okl_json_member(local, m))
            return refuse(-6, m);
    return 0;
}
