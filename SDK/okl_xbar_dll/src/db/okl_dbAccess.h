// Statement helpers shared by the table units: composing statements from integers and
// fixed names, the generic one-column read and the upsert write. Outside text never goes
// through fmt(): it is bound.
#ifndef OKL_DBACCESS_H
#define OKL_DBACCESS_H

#include <string>
#include <vector>

#include "okl_baseDB.h"

namespace okl_dbx {

// Result numbers of the accessors.
constexpr int kOk = 0;
constexpr int kBadKey = -2;
constexpr int kNotOpen = -5;
constexpr int kFailed = -8;

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
bool is_open();

// Runs a statement: 0 or -8.
int exec(const std::string &sql);
int exec_bind(const std::string &sql, const std::vector<OKL_BDB_VALUE> &params);

// Reads one integer column: the value, -2 when no row (preset), -8 when the query failed.
int query_int(const std::string &sql);
int query_int_bind(const std::string &sql, const std::vector<OKL_BDB_VALUE> &params);
// Reads one text column into out (empty when no row); true unless the query failed.
bool query_text(const std::string &sql, std::string &out);

// "select col from table where keycol=key;" with the checks of every one-key read.
int get_by_key(const char *table, const char *keycol, int key, const char *col);
// The upsert rule for one-key tables: read, insert the default row when the read gave a
// value below -1, then update.
int set_by_key_upsert(const char *table, const char *keycol, int key, const char *col, int value,
                      int (*insert_default)(int key));
// A plain update (no row created): 0, -2, -5, -8.
int set_by_key_plain(const char *table, const char *keycol, int key, const char *col, int value);

// Begin at construction, commit at destruction (results ignored, as everywhere), unless
// rolled back before.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    // Undoes every statement since the begin; the destruction then commits nothing.
    void rollback();

private:
    bool open_ = true;
};

// Hexadecimal text of bytes ("%02X" each) and back (a pair that is not hexadecimal gives
// 0xFF).
std::string to_hex(const unsigned char *data, size_t n);
unsigned char hex_pair(const char *two);

}  // namespace okl_dbx

#endif
