// The device row of okl_hub.db (tabdevice, dev_id 0): column get and set, model, name,
// serial number and serial speed.
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_xbar_app_device_info.h"
#include "okl_xbar_app_hub_db.h"
#include "okl_xbar_app_spawn.h"

// Reads and writes single columns of the row with dev_id 0. The named getters and setters pick an
// index and pass it to okl_xbar_app_get_from_app_db or okl_xbar_app_set_to_app_db, which check it,
// build the statement from this table and open a HubDb for that one call. The table is indexed by
// EM_DEV_INFO_INDEX, so its order must match that enum. The generic calls give 0 on failure, while
// okl_xbar_app_get_baud gives 0 on success and -1 on failure.
const char *const m_okl_xbar_app_devtable_head[em_dev_index_max] = {
    "model",          "type",           "sn",             "name",           "uart_rate",
    "vid_in_number",  "vid_out_number", "aud_in_number",  "aud_out_number", "busy_stat",
};

namespace {

// Statements name a column from the fixed table only; values are bound.
std::string select_sql(int index)
{
    // A column name cannot be bound to a placeholder, so it is joined in here. The index is not
    // checked at this point; callers run valid_index first.
    return std::string("SELECT ") + m_okl_xbar_app_devtable_head[index] + " FROM tabdevice WHERE dev_id=0";
}

std::string update_sql(int index)
{
    return std::string("UPDATE tabdevice SET ") + m_okl_xbar_app_devtable_head[index] + "=? WHERE dev_id=0";
}

bool valid_index(int index) { return index >= 0 && index < em_dev_index_max; }
// Relies on order: indexes up to em_dev_index_name are stored as text, later ones as integers. A
// new column has to go on the right side of that border.
bool text_column(int index) { return index <= em_dev_index_name; }

// A decimal number, optionally surrounded by blanks and line ends.
bool parse_number(const std::string &s, long long &out)
{
    const char *p = s.c_str();
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an old value would look like a
    // range error.
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || errno != 0)
        return false;
    // "9600\r\n" passes as 9600, while "9600 8" fails at the 8.
    for (; *end; ++end)
        if (*end != ' ' && *end != '\t' && *end != '\r' && *end != '\n')
            return false;
    out = v;
    return true;
}

}  // namespace

// Returns the bytes copied without the terminator. 0 stands for a failure and also for an empty
// value; on a failure getbuff is left untouched.
int okl_xbar_app_get_from_app_db(EM_DEV_INFO_INDEX index, char *getbuff, int bufflen)
{
    if (!valid_index(index) || getbuff == nullptr || bufflen < 1)
        return 0;
    okl_app::HubDb db(__func__);
    std::string value;
    bool found = false;
    // Only the first non-NULL value is kept. Integer columns arrive here as text too.
    if (!db.query(select_sql(index).c_str(), {}, [&](sqlite3_stmt *st) {
            if (!found)
                found = okl_app::column_text(st, 0, value);
        }))
        return 0;
    if (!found) {
        syslog(LOG_ERR, "func=[%s]no value of %s", __func__, m_okl_xbar_app_devtable_head[index]);
        return 0;
    }
    // The explicit length 3 makes the NUL part of the search set. A stored "ABC\r\n" is cut to 3
    // bytes.
    size_t n = value.find_first_of(std::string("\r\n\0", 3));
    if (n == std::string::npos)
        n = value.size();
    // One byte is kept for the terminator: bufflen 4 turns "ABCDE" into "ABC" and the result is 3.
    if (n > static_cast<size_t>(bufflen) - 1)
        n = static_cast<size_t>(bufflen) - 1;
    std::memcpy(getbuff, value.data(), n);
    getbuff[n] = '\0';
    return static_cast<int>(n);
}

// Returns 1 when a row was updated, else 0. datalen is an upper limit, as the text ends earlier at
// a NUL.
int okl_xbar_app_set_to_app_db(EM_DEV_INFO_INDEX index, const char *setbuff, int datalen)
{
    if (!valid_index(index) || setbuff == nullptr || datalen <= 0)
        return 0;
    const std::string text(setbuff, strnlen(setbuff, static_cast<size_t>(datalen)));
    okl_app::HubDb db(__func__);
    int changes = 0;
    bool done;
    if (text_column(index)) {
        done = db.exec(update_sql(index).c_str(), {text}, &changes);
    } else {
        long long v = 0;
        if (!parse_number(text, v)) {
            syslog(LOG_ERR, "func=[%s]%s is not a number", __func__, m_okl_xbar_app_devtable_head[index]);
            return 0;
        }
        done = db.exec(update_sql(index).c_str(), {v}, &changes);
    }
    // An UPDATE that matches no row still succeeds in SQLite, so the change count is what reveals
    // a missing row. Failed statements were already logged by HubDb.
    if (done && changes == 0)
        syslog(LOG_ERR, "func=[%s]no device row for %s", __func__, m_okl_xbar_app_devtable_head[index]);
    return done && changes > 0 ? 1 : 0;
}

int okl_xbar_app_get_model(OKL_XBAR_APP_DEV_INFO *, char *buffer, int bufflen)
{
    return okl_xbar_app_get_from_app_db(em_dev_index_model, buffer, bufflen);
}

int okl_xbar_app_get_name(OKL_XBAR_APP_DEV_INFO *, char *buffer, int bufflen)
{
    return okl_xbar_app_get_from_app_db(em_dev_index_name, buffer, bufflen);
}

int okl_xbar_app_get_sn(OKL_XBAR_APP_DEV_INFO *, char *buffer, int bufflen)
{
    return okl_xbar_app_get_from_app_db(em_dev_index_sn, buffer, bufflen);
}

int okl_xbar_app_set_model(OKL_XBAR_APP_DEV_INFO *, const char *text, int datalen)
{
    return okl_xbar_app_set_to_app_db(em_dev_index_model, text, datalen);
}

int okl_xbar_app_set_sn(OKL_XBAR_APP_DEV_INFO *, const char *text, int datalen)
{
    return okl_xbar_app_set_to_app_db(em_dev_index_sn, text, datalen);
}

int okl_xbar_app_set_name(OKL_XBAR_APP_DEV_INFO *, const char *name, int datalen)
{
    if (name == nullptr || datalen <= 0)
        return 0;
    const std::string text(name, strnlen(name, static_cast<size_t>(datalen)));
    // A script that does not start is only logged. The name is stored anyway, and the result
    // speaks for the database write alone.
    if (okl_app::start_detached("/nandflash/script/dns-name", {"-s", text}) < 0)
        syslog(LOG_ERR, "func=[%s]dns-name not started", __func__);
    return okl_xbar_app_set_to_app_db(em_dev_index_name, text.c_str(), static_cast<int>(text.size()));
}

void okl_xbar_app_set_model_default(OKL_XBAR_APP_DEV_INFO *) {}

int okl_xbar_app_get_baud(OKL_XBAR_APP_DEV_INFO *, long *baud)
{
    if (baud == nullptr)
        return -1;
    char text[32];
    // An empty column counts as a failure here, since it also gives 0. *baud is written only after
    // the text has parsed.
    if (okl_xbar_app_get_from_app_db(em_dev_index_uart_rate, text, sizeof(text)) <= 0)
        return -1;
    long long v = 0;
    if (!parse_number(text, v))
        return -1;
    *baud = static_cast<long>(v);
    return 0;
}

int okl_xbar_app_set_baud(OKL_XBAR_APP_DEV_INFO *, long baud)
{
    char text[32];
    const int n = std::snprintf(text, sizeof(text), "%ld", baud);
    // The rate goes through text because the generic setter takes text; it parses it back and
    // binds an integer. Success is 1 here, not the 0 of okl_xbar_app_get_baud.
    return okl_xbar_app_set_to_app_db(em_dev_index_uart_rate, text, n);
}
