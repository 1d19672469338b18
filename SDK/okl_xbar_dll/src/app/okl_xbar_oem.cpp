// OEM information from the provided OEM database (its own SQLite connection, values
// bound).
#include <sqlite3.h>
#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "okl_intra_matrix_dll.h"
#include "okl_root.h"

namespace {
// Reads one text column of the OEM row that the current_oem_id record selects, or stores a
// requested id in the changeto_oem_id record. Each call opens its own connection and prepares one
// statement on it, and a failure in either leaves a null statement that the caller tests once.
// Text that is read passes through line-break removal, a length check and, for the device name,
// template expansion before it is copied out. The two records are separate, so a set does not by
// itself change what a get returns.
const char kOemDb[] = "/nandflash/database/matrix_oem_info.db";
constexpr size_t kMaxText = 127;

// The result is spliced into the SQL text, since a column name cannot be bound, so only fixed
// literals may be returned here.
const char *oem_column(EM_MATRIX_OEM_INFO info)
{
    switch (info) {
    case em_oem_id:
        return "oem_id";
    case em_oem_name:
        return "oem_name";
    case em_oem_devname:
        return "dev_name";
    case em_oem_hostname:
        return "localhost";
    }
    return nullptr;
}

// One connection for one call.
class OemDb {
public:
    explicit OemDb(int flags)
    {
        const std::string path = okl_root_path(kOemDb);
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            syslog(LOG_ERR, "func=[%s]open %s:%s", __func__, path.c_str(), db_ ? sqlite3_errmsg(db_) : "");
            // SQLite can hand back a connection even when the open fails, so it is closed here and
            // nulled to keep the destructor from closing it twice.
            sqlite3_close(db_);
            db_ = nullptr;
        } else {
            sqlite3_busy_timeout(db_, 500);
        }
    }
    ~OemDb() { sqlite3_close(db_); }
    OemDb(const OemDb &) = delete;
    OemDb &operator=(const OemDb &) = delete;
    sqlite3 *get() const { return db_; }

private:
    sqlite3 *db_ = nullptr;
};

class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
    {
        // A null connection skips the prepare and leaves st_ null.
        if (db != nullptr && sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) {
            syslog(LOG_ERR, "func=[%s]%s:%s", __func__, sql, sqlite3_errmsg(db));
            st_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(st_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return st_; }

private:
    sqlite3_stmt *st_ = nullptr;
};

// The text of a value with every CR and LF removed.
std::string clean(const unsigned char *v)
{
    std::string s;
    for (const unsigned char *p = v; p && *p; ++p)
        if (*p != '\r' && *p != '\n')
            s.push_back(static_cast<char>(*p));
    return s;
}

// A device-name template: the first "%d" becomes the port count.
std::string expand_devname(const std::string &t, u32 devtype)
{
    // Replaced by hand, not through printf, so other percent signs in the database text stay as
    // they are: "A%dB%d" with 36 gives "A36B%d".
    const size_t at = t.find("%d");
    if (at == std::string::npos)
        return t;
    return t.substr(0, at) + std::to_string(devtype) + t.substr(at + 2);
}
}  // namespace

int okl_xbar_get_oem_info(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_OEM_INFO info, char *buf, size_t buflen)
{
    const char *column = oem_column(info);
    if (column == nullptr || buf == nullptr || buflen == 0)
        return -1;
    OemDb db(SQLITE_OPEN_READONLY);
    const std::string sql = std::string("select ") + column +
                            " from tabname where oem_id=(select val from tabrecord where lab='current_oem_id');";
    // Declared after db so that it is finalized first; sqlite3_close refuses a connection that
    // still has a statement.
    Statement st(db.get(), sql.c_str());
    if (st.get() == nullptr || sqlite3_step(st.get()) != SQLITE_ROW)
        return -1;
    // The column pointer dies with the statement, so the text is copied; an SQL NULL becomes an
    // empty string and ends in -1.
    std::string text = clean(sqlite3_column_text(st.get(), 0));
    if (text.empty() || text.size() > kMaxText)
        return -1;
    if (info == em_oem_devname)
        text = expand_devname(text, handle != nullptr ? handle->devtype : 0);
    // Longer text is cut without an error: 10 characters into a buflen of 8 copy 7 and return 7.
    const size_t n = std::min(text.size(), buflen - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

int okl_xbar_set_oem_info(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_OEM_INFO info, char *data, size_t datalen)
{
    (void)handle;
    (void)datalen;
    if (info != em_oem_id || data == nullptr)
        return -2;
    OemDb db(SQLITE_OPEN_READWRITE);
    Statement st(db.get(), "update tabrecord set val=? where lab='changeto_oem_id';");
    if (st.get() == nullptr)
        return 1;
    // Length -1 reads up to the terminating zero, so data must be terminated whatever datalen
    // says.
    sqlite3_bind_text(st.get(), 1, data, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st.get()) != SQLITE_DONE) {
        syslog(LOG_ERR, "func=[%s]update oem id:%s", __func__, sqlite3_errmsg(db.get()));
        return 1;
    }
    // An update that matches no row also ends in SQLITE_DONE; the change count tells that case
    // apart and returns 1.
    return sqlite3_changes(db.get()) > 0 ? 0 : 1;
}
