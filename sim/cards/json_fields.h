// Checked reads of card-description members: a wrong type or a value out of range is an
// error with the member's name, never an exception or a silent default.
#ifndef OKL_SIM_JSON_FIELDS_H
#define OKL_SIM_JSON_FIELDS_H

#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

namespace oklsim {

// Each returns false with err set when the member is present but malformed; an absent
// member leaves `out` unchanged.
bool read_int(const Json::Value &obj, const char *key, long long lo, long long hi, long long &out, std::string &err);
bool read_bool(const Json::Value &obj, const char *key, bool &out, std::string &err);
bool read_double(const Json::Value &obj, const char *key, double lo, double hi, double &out, std::string &err);
bool read_string(const Json::Value &obj, const char *key, std::string &out, std::string &err);

template <typename T>
bool read_num(const Json::Value &obj, const char *key, long long lo, long long hi, T &out, std::string &err)
{
    long long v = static_cast<long long>(out);
    if (!read_int(obj, key, lo, hi, v, err)) {
        return false;
    }
    out = static_cast<T>(v);
    return true;
}

// Integer value of a JSON number or of a "0x.." / decimal string.
bool json_to_int(const Json::Value &v, long long &out);

// Rejects members outside `allowed` (members starting with '_' are comments).
bool check_members(const Json::Value &obj, const std::vector<const char *> &allowed, const std::string &where,
                   std::string &err);

}  // namespace oklsim

#endif
