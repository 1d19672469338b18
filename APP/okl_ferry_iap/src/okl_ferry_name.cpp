/* The image package's name: free text, "[", IO, "_", TYPES, "_", VERSION, "]", SLOT. A
 * part longer than its field is refused rather than cut: a cut name could address other
 * cards than the one its sender wrote. */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_ferry.h"

namespace {

// Turns an image package's file name into the fields of IAP_CMD_INFO and then judges whether the
// target they describe makes sense. okl_analyse_iapcmd_load cuts the name at its separators,
// compares the parts in upper case and passes the type list to okl_analyse_iapcmd_type.
// okl_analyse_iapcmd_valid comes second, since it weighs slot_id, app_flag and port_number against
// one another. A refused load tells its stage by code: -1 for shape or length, -2 for direction or
// types, -3 for version, -4 for slot. It may leave info partly filled, so its fields count only
// after a return of 0.
std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Having no characters left from `from` on counts as failure, so a bare "IN" is not taken for a
// port.
bool all_digits(const std::string &s, size_t from)
{
    if (from >= s.size())
        return false;
    for (size_t i = from; i < s.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

/* A decimal number as %d reads it (leading whitespace, a sign); false when none stands
 * at p or it does not fit an int. */
bool scan_int(const char *&p, s32 *v)
{
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success; a leftover ERANGE would
    // refuse a good number.
    errno = 0;
    const long n = std::strtol(p, &end, 10);
    // long can be wider than int, so the int limits are tested apart from ERANGE.
    if (end == p || errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return false;
    *v = static_cast<s32>(n);
    // p moves only on success, and then stands on the first character after the number, which the
    // callers test next.
    p = end;
    return true;
}

/* "IN2" / "OUT2": the number behind the word; false when digits do not follow it to the
 * end of the part. */
bool io_number(const std::string &io, const char *word, s32 *n)
{
    const size_t w = std::strlen(word);
    // "OUT2" gives w = 3, digits from index 3 and the number 2; "OUTX" and "OUT2A" fail.
    if (io.compare(0, w, word) != 0 || !all_digits(io, w))
        return false;
    const char *p = io.c_str() + w;
    return scan_int(p, n);
}

bool starts_with(const std::string &s, const char *prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

/* One part from `from` to the next `stop`: its text, or false when the part is empty or
 * the stop character is missing. */
bool part(const std::string &name, size_t from, char stop, std::string *out, size_t *next)
{
    const size_t at = name.find(stop, from);
    if (at == std::string::npos || at == from)
        return false;
    *out = name.substr(from, at - from);
    *next = at + 1;
    return true;
}

}  // namespace

int okl_analyse_iapcmd_type(const char *types, IAP_CMD_INFO *info)
{
    if (!types || !info)
        return -2;
    const std::string t(types);
    if (t.empty())
        return -1;
    // An '&' at either end or a doubled one would mean an empty id, which the scan loop below does
    // not look for.
    if (t.front() == '&' || t.back() == '&' || t.find("&&") != std::string::npos)
        return -2;
    for (char c : t)
        if (c != '&' && !isdigit(static_cast<unsigned char>(c)))
            return -2;
    // Ids are gathered here first, so a refused list leaves info untouched.
    s32 ids[OKL_FERRY_TYPE_MAX];
    int count = 0;
    const char *p = t.c_str();
    while (*p) {
        s32 id = 0;
        if (!scan_int(p, &id))
            return -2;
        // Ids beyond the array are still scanned, so one too big for an int refuses the list, but
        // they are not stored.
        if (count < OKL_FERRY_TYPE_MAX)
            ids[count++] = id;
        // Only '&' or the end can follow a number after the character check above, so the loop
        // moves on with each pass. "48&53" gives count 2.
        if (*p == '&')
            ++p;
    }
    info->type_number = count;
    for (int i = 0; i < count; ++i)
        info->type_value[i] = ids[i];
    return 0;
}

int okl_analyse_iapcmd_load(const char *fname, IAP_CMD_INFO *info)
{
    if (!fname || !info)
        return -1;
    std::string name(fname);
    // A line ending passed along with the name is dropped; the image path is later rebuilt from
    // the stored name and must match the file.
    while (name.size() > 1 && (name.back() == '\r' || name.back() == '\n'))
        name.pop_back();
    // One byte stays free for the terminator; the copy into info->name at the end has no length
    // check of its own.
    if (name.size() >= OKL_FERRY_TEXT_LEN) {
        syslog(LOG_ERR, "func=[%s]file name is longer than %d;", __func__, OKL_FERRY_TEXT_LEN - 1);
        return -1;
    }
    const size_t lb = name.find('[');
    if (lb == std::string::npos) {
        syslog(LOG_ERR, "func=[%s]Don't find '[' flag;", __func__);
        return -1;
    }
    std::string io, types, version;
    size_t next = 0;
    // The search starts behind '[', so underscores in the free text do not count.
    // "FW_[APP_X_1.0.2]_206.xpka" gives io "APP", types "X", version "1.0.2" and slot "_206.xpka".
    if (!part(name, lb + 1, '_', &io, &next)) {
        syslog(LOG_ERR, "func=[%s]Don't find first '_' flag;", __func__);
        return -1;
    }
    if (!part(name, next, '_', &types, &next)) {
        syslog(LOG_ERR, "func=[%s]Don't find second '_' flag;", __func__);
        return -1;
    }
    if (!part(name, next, ']', &version, &next)) {
        syslog(LOG_ERR, "func=[%s]Don't find ']' flag;", __func__);
        return -1;
    }
    const std::string slot = name.substr(next);
    if (io.size() >= OKL_FERRY_IO_LEN || types.size() >= OKL_FERRY_TYPES_LEN ||
        version.size() >= OKL_FERRY_VERSION_LEN || slot.size() >= OKL_FERRY_SLOT_LEN) {
        syslog(LOG_ERR, "func=[%s]name part too long;", __func__);
        return -1;
    }
    // Only these working copies change case; name keeps its own, as the file is opened by it.
    io = upper(io);
    types = upper(types);
    version = upper(version);
    const std::string slot_u = upper(slot);

    // These values stay for what a package does not state: one for an internal board keeps port -1
    // and no types.
    info->app_flag = -1;
    info->port_number = -1;
    info->type_number = 0;
    s32 n = 0;
    if (io_number(io, "IN", &n) || io_number(io, "OUT", &n)) {
        info->app_flag = starts_with(io, "IN") ? 0 : 1;
        info->port_number = n;
        if (okl_analyse_iapcmd_type(types.c_str(), info) != 0)
            return -2;
    } else if (starts_with(io, "APP") || starts_with(io, "EDID")) {
        info->app_flag = 2;
        if (types != "X")
            return -2;
    } else {
        return -2;
    }

    const char *p = version.c_str();
    // Each *p++ tests for the dot and steps over it, so "1.0.2" fills 1, 0 and 2. Text after the
    // build number is not looked at.
    if (!scan_int(p, &info->ver_major) || *p++ != '.' || !scan_int(p, &info->ver_minor) || *p++ != '.' ||
        !scan_int(p, &info->ver_build))
        return -3;

    // With an empty slot part this points just past the terminator; the test for '_' comes first
    // and keeps it from being read.
    const char *s = slot_u.c_str() + 1;
    s32 slot_id = 0;
    // The scan stops at the dot of ".XPKA", so "_206.XPKA" gives 206. A slot of "N" stands for all
    // slots and is open to cards only.
    if (slot_u[0] == '_' && scan_int(s, &slot_id)) {
        info->slot_id = slot_id;
    } else if (starts_with(slot_u, "_N.XPKA") && (info->app_flag == 0 || info->app_flag == 1)) {
        info->slot_id = OKL_FERRY_SLOT_ALL;
    } else {
        return -4;
    }
    std::memset(info->name, 0, sizeof(info->name));
    std::memcpy(info->name, name.c_str(), name.size());
    return 0;
}

int okl_analyse_iapcmd_valid(const IAP_CMD_INFO *info)
{
    if (!info)
        return -4;
    const bool card = info->app_flag == 0 || info->app_flag == 1;
    // Numbers below 18 can only be card slots, and of these 1 to 17 are accepted, with port 2
    // only.
    if (info->slot_id < 18) {
        if (!card)
            return -4;
        if (info->slot_id < 1 || info->slot_id > 17) {
            syslog(LOG_ERR, "func=[%s]slot id is invalid!", __func__);
            return -4;
        }
        if (info->port_number != 2) {
            syslog(LOG_ERR, "func=[%s]port number is invalid!", __func__);
            return -5;
        }
        return 0;
    }
    if (card)
        return info->slot_id == OKL_FERRY_SLOT_ALL ? 0 : -4;
    // A range test, so it depends on the internal targets having consecutive numbers with the
    // controller lowest and the back board highest.
    if (info->app_flag == 2)
        return info->slot_id >= OKL_FERRY_TARGET_CTRL && info->slot_id <= OKL_FERRY_TARGET_BACK ? 0 : -4;
    return -4;
}
