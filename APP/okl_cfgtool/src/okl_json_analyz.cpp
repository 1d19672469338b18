// The walk over the documents: header, data blocks and the dispatches below them.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>

#include "okl_json_analyz.h"
#include "okl_json_set_param.h"

// The rows run in this order and okl_json_data_ergodic stops at the first negative result. Keep
// data last: its handlers change the device and must not be reached when a header row has failed.
const OBJ_JSON_BLOCK_HANDLE m_okl_json_main_block_list[5] = {
    {"filename", okl_json_block_header},
    {"fileversion", okl_json_block_header},
    {"manufacturer", okl_json_block_header},
    {"force-setting", okl_json_block_header},
    {"data", okl_json_block_data},
};

// Order counts here too: a negative result from matrix ends the walk before communication, card,
// port and switch are touched. The card row also stops the main application, so port and switch
// run after that.
const OBJ_JSON_BLOCK_HANDLE m_okl_json_data_block_list[5] = {
    {"matrix", okl_json_block_data_matrix},
    {"communication", okl_json_block_communication},
    {"card", okl_json_block_data_card},
    {"port", okl_json_block_data_port},
    {"switch", okl_json_block_switch},
};

const OBJ_JSON_BLOCK_HANDLE m_okl_json_comm_block_list[2] = {
    {"Ethernet", okl_json_block_comm_eth},
    {"serial", okl_json_block_comm_ser},
};

const OBJ_JSON_BLOCK_HANDLE m_okl_json_switch_block_list[2] = {
    {"routing", okl_json_block_switch_routing},
    {"presets", okl_json_block_switch_presets},
};

void okl_json_debug(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsyslog(LOG_DEBUG, fmt, ap);
    va_end(ap);
}

// Takes the text by its begin and end pointers, so an embedded zero byte does not end it. The
// limit counts bytes, not characters.
std::string okl_json_text(const Json::Value &v, size_t n)
{
    if (!v.isString())
        return std::string();
    const char *b = nullptr, *e = nullptr;
    if (!v.getString(&b, &e) || !b)
        return std::string();
    std::string s(b, e);
    if (s.size() > n)
        s.resize(n);
    return s;
}

std::string okl_json_upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A v that is not an object gives bad, not missing. The caller chooses both codes, so the same
// helper serves the remote and the local side. On failure *out is not written, and out may be null
// if only the check is wanted.
int okl_json_need(const Json::Value &v, const std::string &key, Json::ValueType t, int missing, int bad,
                  const Json::Value **out)
{
    if (!v.isObject())
        return bad;
    const Json::Value *m = okl_json_member(v, key);
    if (!m)
        return missing;
    if (!okl_json_is_type(*m, t))
        return bad;
    if (out)
        *out = m;
    return 0;
}

// The remote side is checked completely before the local one, so a key absent from both gives -9,
// not -10. A result of 0 or -5 means both members exist with the wanted type; callers may then
// read them without a type check.
int okl_json_check_key(const Json::Value &local, const Json::Value &remote, const std::string &key,
                       Json::ValueType type)
{
    if (!remote.isObject())
        return -11;
    const Json::Value *r = okl_json_member(remote, key);
    if (!r)
        return -9;
    if (!okl_json_is_type(*r, type))
        return -11;
    if (!local.isObject())
        return -12;
    const Json::Value *l = okl_json_member(local, key);
    if (!l)
        return -10;
    if (!okl_json_is_type(*l, type))
        return -12;
    return *l == *r ? 0 : -5;
}

// Texts are compared without regard to ASCII case and only over their first 63 bytes, so "ab1"
// matches "AB1". A remote value of another type gives -9, the same code as a missing one. Two
// integers that differ are not an error.
int okl_json_block_header(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    int res = 0;
    if (local == remote) {
        res = 0;
    } else if (local.isString()) {
        if (!remote.isString())
            res = -9;
        else
            res = okl_json_upper(okl_json_text(local, 63)) == okl_json_upper(okl_json_text(remote, 63)) ? 0 : -5;
    } else if (okl_json_is_int(local)) {
        if (!okl_json_is_int(remote))
            res = -9;
        else
            st.force_flag = remote.asInt() == 1 ? 1 : 0;
    } else {
        res = -9;
    }
    if (res != 0)
        okl_json_log_record(st, res);
    return res;
}

// A wrong type or a missing block is recorded but returns 0 or moves on to the next row; only a
// negative handler result ends the walk early.
int okl_json_block_data(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    if (!remote.isObject() || !local.isObject()) {
        okl_json_log_record(st, remote.isObject() ? -12 : -11);
        return 0;
    }
    for (const OBJ_JSON_BLOCK_HANDLE &row : m_okl_json_data_block_list) {
        // The component goes on before the lookups so that every record below names this block. It
        // comes off before the early return, which keeps the path balanced on both ways out.
        okl_json_log_handle_key_add(st, row.block);
        const Json::Value *r = okl_json_member(remote, row.block);
        const Json::Value *l = okl_json_member(local, row.block);
        int res = 0;
        if (!r)
            okl_json_log_record(st, -9);
        else if (!l)
            okl_json_log_record(st, -10);
        else
            res = row.handle(st, *l, *r);
        okl_json_log_handle_key_free(st, 1);
        if (res < 0)
            return res;
    }
    return 0;
}

// Same pattern as okl_json_block_data, but the handler results are dropped: a failure in Ethernet
// does not keep serial from being handled, and the caller gets 0.
int okl_json_block_communication(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    if (!remote.isObject() || !local.isObject()) {
        okl_json_log_record(st, remote.isObject() ? -12 : -11);
        return 0;
    }
    for (const OBJ_JSON_BLOCK_HANDLE &row : m_okl_json_comm_block_list) {
        okl_json_log_handle_key_add(st, row.block);
        const Json::Value *r = okl_json_member(remote, row.block);
        const Json::Value *l = okl_json_member(local, row.block);
        if (!r)
            okl_json_log_record(st, -9);
        else if (!l)
            okl_json_log_record(st, -10);
        else
            row.handle(st, *l, *r);
        okl_json_log_handle_key_free(st, 1);
    }
    return 0;
}

// Checks here that both members are arrays, so the routing and presets handlers are only given
// arrays. The tests follow the order of okl_json_check_key, remote before local and missing before
// type.
int okl_json_block_switch(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    if (!remote.isObject() || !local.isObject()) {
        okl_json_log_record(st, remote.isObject() ? -12 : -11);
        return 0;
    }
    for (const OBJ_JSON_BLOCK_HANDLE &row : m_okl_json_switch_block_list) {
        okl_json_log_handle_key_add(st, row.block);
        const Json::Value *r = okl_json_member(remote, row.block);
        const Json::Value *l = okl_json_member(local, row.block);
        if (!r)
            okl_json_log_record(st, -9);
        else if (!r->isArray())
            okl_json_log_record(st, -11);
        else if (!l)
            okl_json_log_record(st, -10);
        else if (!l->isArray())
            okl_json_log_record(st, -12);
        else
            row.handle(st, *l, *r);
        okl_json_log_handle_key_free(st, 1);
    }
    return 0;
}

// Entry to the walk, with st.load as the remote document and st.src as the local one. Unlike the
// lower levels, a missing block here ends the walk with -9 or -10. The path is cleared first so
// that components from earlier use do not end up in the records.
int okl_json_data_ergodic(OBJ_JSON_ANLYZ &st)
{
    st.key.clear();
    for (const OBJ_JSON_BLOCK_HANDLE &row : m_okl_json_main_block_list) {
        okl_json_log_handle_key_add(st, row.block);
        const Json::Value *r = okl_json_member(st.load, row.block);
        const Json::Value *l = okl_json_member(st.src, row.block);
        int res;
        if (!r) {
            okl_json_log_record(st, -9);
            res = -9;
        } else if (!l) {
            okl_json_log_record(st, -10);
            res = -10;
        } else {
            res = row.handle(st, *l, *r);
        }
        okl_json_log_handle_key_free(st, 1);
        if (res < 0)
            return res;
    }
    return 0;
}
