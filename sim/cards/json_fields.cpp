/*
 * Turns members of a JSON object into typed values, reporting failure through a false result and a
 * message in err. json_to_int does the conversion for read_int, on which the header's read_num
 * template is built. The readers write out only after their checks pass, so a default placed there
 * beforehand survives both an absent and a bad member. An absent member counts as success;
 * misspelt names are caught by check_members instead.
 */
#include "json_fields.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace oklsim {

// The stored type picks the branch. 2.5, a boolean or an array gives false and leaves out alone.
bool json_to_int(const Json::Value &v, long long &out)
{
    if (v.isInt64()) {
        out = v.asInt64();
        return true;
    }
    if (v.isUInt64()) {
        // Above INT64_MAX the cast below would turn the number negative.
        if (v.asUInt64() > static_cast<unsigned long long>(INT64_MAX)) {
            return false;
        }
        out = static_cast<long long>(v.asUInt64());
        return true;
    }
    if (v.isDouble()) {
        double d = v.asDouble();
        if (d != static_cast<double>(static_cast<long long>(d))) {
            return false;
        }
        out = static_cast<long long>(d);
        return true;
    }
    if (v.isString()) {
        const std::string s = v.asString();
        // strtoll would read an empty string as 0 and stop at its terminator, which the check
        // below would accept.
        if (s.empty()) {
            return false;
        }
        errno = 0;
        char *end = nullptr;
        // Base 0 takes the base from the prefix: "0x10" gives 16, "16" gives 16 and "010" gives 8.
        // errno is cleared first because strtoll sets it on overflow but never resets it; "12ab"
        // fails because end stops at the 'a'.
        long long r = std::strtoll(s.c_str(), &end, 0);
        if (errno != 0 || end == nullptr || *end != '\0') {
            return false;
        }
        out = r;
        return true;
    }
    return false;
}

bool read_int(const Json::Value &obj, const char *key, long long lo, long long hi, long long &out, std::string &err)
{
    if (!obj.isMember(key)) {
        return true;
    }
    // A local takes the value so that out is untouched if the range check fails. Both lo and hi
    // are allowed values.
    long long v = 0;
    if (!json_to_int(obj[key], v)) {
        err = std::string("\"") + key + "\" must be an integer";
        return false;
    }
    if (v < lo || v > hi) {
        err = std::string("\"") + key + "\" must lie in " + std::to_string(lo) + ".." + std::to_string(hi);
        return false;
    }
    out = v;
    return true;
}

bool read_bool(const Json::Value &obj, const char *key, bool &out, std::string &err)
{
    if (!obj.isMember(key)) {
        return true;
    }
    const Json::Value &v = obj[key];
    if (v.isBool()) {
        out = v.asBool();
        return true;
    }
    // The numbers 0 and 1 also count as booleans; 2 or the string "true" is an error.
    if (v.isIntegral() && (v.asInt64() == 0 || v.asInt64() == 1)) {
        out = v.asInt64() == 1;
        return true;
    }
    err = std::string("\"") + key + "\" must be true or false";
    return false;
}

bool read_double(const Json::Value &obj, const char *key, double lo, double hi, double &out, std::string &err)
{
    if (!obj.isMember(key)) {
        return true;
    }
    const Json::Value &v = obj[key];
    if (!v.isNumeric()) {
        err = std::string("\"") + key + "\" must be a number";
        return false;
    }
    double d = v.asDouble();
    // Written as a negated test so that NaN, which fails both comparisons, is refused too.
    if (!(d >= lo && d <= hi)) {
        err = std::string("\"") + key + "\" must lie in " + std::to_string(lo) + ".." + std::to_string(hi);
        return false;
    }
    out = d;
    return true;
}

bool read_string(const Json::Value &obj, const char *key, std::string &out, std::string &err)
{
    if (!obj.isMember(key)) {
        return true;
    }
    if (!obj[key].isString()) {
        err = std::string("\"") + key + "\" must be a string";
        return false;
    }
    out = obj[key].asString();
    return true;
}

bool check_members(const Json::Value &obj, const std::vector<const char *> &allowed, const std::string &where,
                   std::string &err)
{
    if (!obj.isObject()) {
        err = where + " must be an object";
        return false;
    }
    for (const std::string &name : obj.getMemberNames()) {
        // An empty name has no first character to test, so it goes through the search like other
        // names.
        if (!name.empty() && name[0] == '_') {
            continue;
        }
        bool known = false;
        for (const char *a : allowed) {
            if (name == a) {
                known = true;
                break;
            }
        }
        if (!known) {
            err = where + ": unknown member \"" + name + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace oklsim
