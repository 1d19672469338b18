// Preset rows of okl_hub.db: count, layer state, used flag, used list.
#include "okl_xbar_app_preset_db.h"

#include <sqlite3.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_xbar_app_device_info.h"
#include "okl_xbar_app_hub_db.h"
#include "okl_wait.h"

namespace okl_app {

// Both ends count: 1 and OKL_XBAR_APP_PRESET_MAX pass, 0 and negative numbers fail. The functions
// here that take a preset number test it with this before they touch the database.
bool preset_in_range(int preset) { return preset >= 1 && preset <= OKL_XBAR_APP_PRESET_MAX; }

namespace {

// Ten tries have nine waits between them, so a failing write sleeps 0.9 s in the calling thread
// before it gives up, on top of the time the tries themselves take.
constexpr int kWriteTries = 10;
constexpr useconds_t kWriteRetryUs = 100 * 1000;

// The used flag as a number; false for NULL, a blob or text that is not a whole number.
bool used_value(sqlite3_stmt *st, long long &out)
{
    // SQLite types each value, not the column, so the stored type is asked first and decides how
    // the value is read.
    switch (sqlite3_column_type(st, 0)) {
    case SQLITE_INTEGER:
        out = sqlite3_column_int64(st, 0);
        return true;
    case SQLITE_FLOAT:
        // The cast drops the fraction: 0.5 becomes 0 and the preset then reads as unused.
        out = static_cast<long long>(sqlite3_column_double(st, 0));
        return true;
    case SQLITE_TEXT: {
        std::string t;
        column_text(st, 0, t);
        const char *p = t.c_str();
        char *end = nullptr;
        errno = 0;
        const long long v = std::strtoll(p, &end, 10);
        // Three ways to fail: no digits at all (empty text), something after the number ("1x"), or
        // a value outside long long, which sets errno. This is why errno is cleared before the
        // call.
        if (end == p || *end != '\0' || errno != 0)
            return false;
        out = v;
        return true;
    }
    default:
        return false;
    }
}

// A tabmacro write, tried up to ten times 100 ms apart while the database is locked or
// fails; a write that finds no row fails at once. 0 or -1.
int write_macro(const char *func, const char *sql, std::initializer_list<DbValue> params)
{
    for (int i = 0; i < kWriteTries; ++i) {
        if (i > 0)
            okl_wait_us(kWriteRetryUs);
        // A new HubDb for each try; the old one is destroyed at the end of its turn, so it does
        // not live through the wait.
        HubDb db(func);
        int changes = 0;
        if (!db.exec(sql, params, &changes))
            continue;
        // An UPDATE that matches no row is no SQL error, so the change count is the only sign of a
        // missing preset. Trying again would not make the row appear.
        if (changes > 0)
            return 0;
        syslog(LOG_ERR, "func=[%s]no such preset", func);
        return -1;
    }
    syslog(LOG_ERR, "func=[%s]write failed %d times", func, kWriteTries);
    return -1;
}

}  // namespace

LayerRead read_layer(int preset, char layer, std::string &text)
{
    text.clear();
    if (!preset_in_range(preset))
        return LayerRead::NoRow;
    // A column name cannot be a bound parameter, hence two fixed statements. Any letter other than
    // 'a' reads vid.
    const char *sql = layer == 'a' ? "SELECT used, aud FROM tabmacro WHERE tab_id=?"
                                   : "SELECT used, vid FROM tabmacro WHERE tab_id=?";
    HubDb db(__func__);
    bool row = false, used_ok = false;
    long long used = 0;
    // A failed query can also leave row false, so its result is tested first; otherwise a database
    // error would pass for a missing preset.
    if (!db.query(sql, {preset}, [&](sqlite3_stmt *st) {
            if (row)
                return;
            row = true;
            used_ok = used_value(st, used);
            // The text is fetched whatever the used flag says, so callers may rely on it only when
            // the result is Ok.
            column_text(st, 1, text);
        }))
        return LayerRead::Unreadable;
    if (!row)
        return LayerRead::NoRow;
    if (!used_ok)
        return LayerRead::BadUsed;
    if (used == 0)
        return LayerRead::Unused;
    return LayerRead::Ok;
}

}  // namespace okl_app

using okl_app::LayerRead;

// Counts rows and does not look for the highest tab_id. A failed query leaves n at 0, so it gives
// the same log line and the same 0 as an empty table.
int okl_xbar_app_get_preset_max(void)
{
    okl_app::HubDb db(__func__);
    long long n = 0;
    db.query("SELECT count(tab_id) FROM tabmacro", {}, [&](sqlite3_stmt *st) { n = sqlite3_column_int64(st, 0); });
    if (n <= 0)
        syslog(LOG_ERR, "func=[%s]get error macro max num %d", __func__, static_cast<int>(n));
    return n > 0 ? static_cast<int>(n) : 0;
}

namespace {

// The state as hex text; false when it does not fit (it would erase the stored preset).
bool state_text(const char *func, int preset, const u8 *buff, int datalen, std::string &out)
{
    if (2 * static_cast<long>(datalen) > OKL_XBAR_APP_PRESET_TEXT_MAX) {
        syslog(LOG_ERR, "func=[%s]preset %d state of %d bytes is too long", func, preset, datalen);
        return false;
    }
    // Two digits per byte plus the closing NUL. With datalen 0 only the NUL is there, and the
    // state becomes an empty text.
    std::vector<char> text(2 * static_cast<size_t>(datalen) + 1, '\0');
    if (datalen > 0 &&
        okl_btool_sprintf_hex_array(text.data(), static_cast<int>(text.size()), buff, datalen, nullptr) != 0)
        return false;
    out = text.data();
    return true;
}

}  // namespace

// Returns -2 for an unknown layer letter, tested first, and -1 for every other failure. The used
// flag is left as it is.
int okl_xbar_app_set_preset_state(int preset, char a_or_v, const u8 *buff, int datalen)
{
    if (a_or_v != 'a' && a_or_v != 'v')
        return -2;
    if (!okl_app::preset_in_range(preset) || datalen < 0 || (buff == nullptr && datalen > 0))
        return -1;
    std::string text;
    if (!state_text(__func__, preset, buff, datalen, text))
        return -1;
    const char *sql = a_or_v == 'a' ? "UPDATE tabmacro SET aud=? WHERE tab_id=?"
                                    : "UPDATE tabmacro SET vid=? WHERE tab_id=?";
    return okl_app::write_macro(__func__, sql, {text, preset});
}

// Both texts are made before the statement runs, so one layer that does not fit keeps the other
// from being written too.
int okl_app::write_preset_layers(int preset, const std::vector<u8> &vid, const std::vector<u8> &aud)
{
    if (!preset_in_range(preset))
        return -1;
    std::string v, a;
    if (!state_text(__func__, preset, vid.data(), static_cast<int>(vid.size()), v) ||
        !state_text(__func__, preset, aud.data(), static_cast<int>(aud.size()), a))
        return -1;
    return write_macro(__func__, "UPDATE tabmacro SET vid=?, aud=? WHERE tab_id=?", {v, a, preset});
}

// Returns the number of bytes decoded. -2 means an unknown letter or an unused preset, -1 a used
// flag that is not a number; 0 covers no buffer, no row, an unreadable database, an empty state
// and text that does not decode.
int okl_xbar_app_get_preset_state(int preset, char a_or_v, u8 *buffer, int buflen)
{
    if (a_or_v != 'a' && a_or_v != 'v')
        return -2;
    if (buffer == nullptr || buflen < 1)
        return 0;
    std::string text;
    switch (okl_app::read_layer(preset, a_or_v, text)) {
    case LayerRead::NoRow:
    case LayerRead::Unreadable:
        return 0;
    case LayerRead::Unused:
        return -2;
    case LayerRead::BadUsed:
        return -1;
    case LayerRead::Ok:
        break;
    }
    int n = 0;
    if (text.empty() || okl_btool_scanef_hex_array(text.c_str(), nullptr, buffer, buflen, &n) != 0)
        return 0;
    return n;
}

int okl_xbar_app_set_preset_used(int preset, int flag)
{
    if (!okl_app::preset_in_range(preset))
        return -1;
    // Any nonzero flag is stored as 1, because the used list selects used=1 exactly while
    // read_layer takes every nonzero number as used.
    return okl_app::write_macro(__func__, "UPDATE tabmacro SET used=? WHERE tab_id=?", {flag ? 1 : 0, preset});
}

// Fills buff with the numbers of the used presets and returns how many. The query sets no order,
// and presets beyond buflen are dropped without a sign. A failed query gives 0 even if some
// entries were already written.
int okl_xbar_app_get_preset_used(s8 *buff, int buflen)
{
    if (buff == nullptr || buflen < 1)
        return 0;
    okl_app::HubDb db(__func__);
    int n = 0;
    if (!db.query("SELECT tab_id FROM tabmacro WHERE used=1", {}, [&](sqlite3_stmt *st) {
            if (n < buflen)
                buff[n++] = static_cast<s8>(sqlite3_column_int(st, 0));
        }))
        return 0;
    return n;
}
