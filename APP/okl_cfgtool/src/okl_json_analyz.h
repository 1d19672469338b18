// The walk over the two documents and the comparison of one member. Every lookup checks
// the value's type first: the JSON library throws on a member of a non-object or on text
// read from a number, and no exception may leave the tool.
#ifndef OKL_JSON_ANALYZ_H
#define OKL_JSON_ANALYZ_H

#include <string>

#include <json/json.h>

#include "okl_cfgtool.h"

typedef int (*okl_json_block_fn)(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);

struct OBJ_JSON_BLOCK_HANDLE {
    const char *block;
    okl_json_block_fn handle;
};

struct json_data_t {
    const char *key;
    Json::ValueType valuetype;
    s8 set_flag;
};

extern const OBJ_JSON_BLOCK_HANDLE m_okl_json_main_block_list[5];
extern const OBJ_JSON_BLOCK_HANDLE m_okl_json_data_block_list[5];
extern const OBJ_JSON_BLOCK_HANDLE m_okl_json_comm_block_list[2];
extern const OBJ_JSON_BLOCK_HANDLE m_okl_json_switch_block_list[2];

// An integer within 32 signed bits (the only integers the tool takes).
inline bool okl_json_is_int(const Json::Value &v) { return v.type() == Json::intValue && v.isInt(); }

inline bool okl_json_is_type(const Json::Value &v, Json::ValueType t)
{
    return t == Json::intValue ? okl_json_is_int(v) : v.type() == t;
}

// The member, or null when v is not an object or has no such member.
inline const Json::Value *okl_json_member(const Json::Value &v, const std::string &key)
{
    if (!v.isObject())
        return nullptr;
    return v.find(key.data(), key.data() + key.size());
}

// The member when present with the type: 0; `missing` when absent (or v not an object
// and `missing` wanted), `bad` for another type.
int okl_json_need(const Json::Value &v, const std::string &key, Json::ValueType t, int missing, int bad,
                  const Json::Value **out);

// -9, -11, -10, -12, -5 or 0 (remote, then local; missing before type).
int okl_json_check_key(const Json::Value &local, const Json::Value &remote, const std::string &key,
                       Json::ValueType type);

int okl_json_block_header(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);
int okl_json_block_data(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);
int okl_json_block_communication(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);
int okl_json_block_switch(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);

// Text of v cut at n bytes ("" when v is not text).
std::string okl_json_text(const Json::Value &v, size_t n);
// ASCII upper case.
std::string okl_json_upper(std::string s);
// Debug line to syslog.
void okl_json_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
