// Statement helpers shared by the table units.
#include "okl_dbAccess.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "okl_serverDB.h"

namespace okl_dbx {

// Turns statements into okl_bdb calls and maps their outcome to the result numbers. Integer reads
// return the value and the error codes through the same int, so a stored -2 looks like a missing
// row. The one-key helpers check the key first, then the connection, and build their text with
// fmt().
std::string fmt(const char *f, ...)
{
    va_list ap;
    va_start(ap, f);
    va_list ap2;
    // The measuring call consumes ap, so the writing call needs its own copy, taken beforehand.
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, f, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        // One extra byte for the terminator vsnprintf writes, cut off again afterwards: for "abc"
        // n is 3, the buffer 4, the result 3.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), f, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}

bool is_open() { return okl_bdb_IsValid() != 0; }

int exec(const std::string &sql) { return okl_bdb_exeSQL(sql.c_str()) ? kOk : kFailed; }

int exec_bind(const std::string &sql, const std::vector<OKL_BDB_VALUE> &params)
{
    return okl_bdb_exec_bind(sql.c_str(), params) ? kOk : kFailed;
}

int query_int(const std::string &sql)
{
    int32_t v = kBadKey;
    if (!okl_bdb_opt_query(sql.c_str(), okl_serverdb_backcall_Query_integer, &v))
        return kFailed;
    return v;
}

int query_int_bind(const std::string &sql, const std::vector<OKL_BDB_VALUE> &params)
{
    int32_t v = kBadKey;
    if (!okl_bdb_query_bind(sql.c_str(), params, okl_serverdb_backcall_Query_integer, &v))
        return kFailed;
    return v;
}

namespace {
// A NULL column leaves the target as it was, which is empty because query_text clears it first.
int text_row(void *obj, int n, char **values, char **)
{
    if (obj == nullptr || n != 1)
        return -1;
    if (values != nullptr && values[0] != nullptr)
        *static_cast<std::string *>(obj) = values[0];
    return 0;
}
}  // namespace

bool query_text(const std::string &sql, std::string &out)
{
    out.clear();
    return okl_bdb_opt_query(sql.c_str(), text_row, &out) != 0;
}

int get_by_key(const char *table, const char *keycol, int key, const char *col)
{
    if (key < 1)
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    return query_int(fmt("select %s from %s where %s=%d;", col, table, keycol, key));
}

int set_by_key_upsert(const char *table, const char *keycol, int key, const char *col, int value,
                      int (*insert_default)(int key))
{
    if (key < 1)
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    // Both -2 (no row) and -8 (failed read) lead to the insert, while a stored -1 counts as an
    // existing row. The insert's result is dropped; the update's result is what the caller gets.
    if (get_by_key(table, keycol, key, col) < -1)
        insert_default(key);
    return exec(fmt("update %s set %s=%d where %s=%d;", table, col, value, keycol, key));
}

int set_by_key_plain(const char *table, const char *keycol, int key, const char *col, int value)
{
    if (key < 1)
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    return exec(fmt("update %s set %s=%d where %s=%d;", table, col, value, keycol, key));
}

Transaction::Transaction() { okl_bdb_opt_mode_transaction(1); }
Transaction::~Transaction()
{
    if (open_)
        okl_bdb_opt_mode_transaction(0);
}

void Transaction::rollback()
{
    // The wrapper takes no statement shorter than ten characters: the long form.
    if (open_ && okl_bdb_exeSQL("rollback transaction;") == 0)
        syslog(LOG_ERR, "func=[%s]rollback failed", __func__);
    // Cleared even when the rollback statement failed, so the destructor does not commit
    // afterwards.
    open_ = false;
}

std::string to_hex(const unsigned char *data, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // High nibble first: 0x3C gives digits[3] and digits[12], "3C".
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 0xF]);
    }
    return s;
}

// Reads two characters without a length check, so both must be readable. "3c" gives 3 << 4 | 12 =
// 0x3C. The error value 0xFF is also what "FF" yields, so a caller cannot tell them apart.
unsigned char hex_pair(const char *two)
{
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    const int hi = nib(two[0]);
    const int lo = nib(two[1]);
    if (hi < 0 || lo < 0)
        return 0xFF;
    return static_cast<unsigned char>(hi << 4 | lo);
}

}  // namespace okl_dbx
