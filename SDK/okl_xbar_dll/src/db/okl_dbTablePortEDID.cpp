// tabportedid accessors.
#include "okl_dbTablePortEDID.h"

#include <syslog.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "okl_dbAccess.h"
#include "okl_serverDB.h"

using namespace okl_dbx;

namespace {
// Stores and reads back EDID data as fixed-length hexadecimal text in tabportedid. Writing goes
// through okl_db_portedid_set_edid, which inserts or updates depending on whether the port has a
// row; both paths build the text with edid_text, so they store the same form. Reading fetches the
// text through a row callback into a local buffer and decodes it two digits at a time.
const char *table() { return okl_serverdb_c_table_name[em_tab_portedid]; }
const char *col(int f) { return okl_serverdb_c_field_tabportedid[f]; }
constexpr int kEdidBytes = 256;
// Holds the 512 digits and their terminator, with a few bytes to spare.
constexpr int kTextBuffer = 520;
constexpr int kNoRow = -3;

// The stored text: the first min(len, 256) bytes, padded with FF to 256 bytes.
std::string edid_text(const u8 *data, int len)
{
    // Input beyond 256 bytes is cut off. A 128-byte EDID gives 256 digits, and the loop adds 128
    // times "FF" to reach 512.
    const int n = std::min(len, kEdidBytes);
    std::string s = to_hex(data, static_cast<size_t>(n));
    for (int i = n; i < kEdidBytes; ++i)
        s += "FF";
    return s;
}

int row_count(int port_id)
{
    return okl_bdb_opt_query_record_number(table(), fmt("%s=%d", col(0), port_id).c_str());
}
}  // namespace

int okl_db_portedid_class_get_version(void) { return 0x10000; }

void okl_db_portedid_clearTable(void)
{
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

int okl_db_portedid_backcall_Query_string(void *strvalue_obj, int field_number, char **field_value,
                                          char **field_name)
{
    (void)field_name;
    if (strvalue_obj == nullptr || field_number != 1)
        return -1;
    char *out = static_cast<char *>(strvalue_obj);
    if (field_value != nullptr && field_value[0] != nullptr) {
        // strncpy zero-fills the rest of the 519 bytes, so the target must really be kTextBuffer
        // bytes long, even for short text. A NULL column leaves it untouched.
        std::strncpy(out, field_value[0], kTextBuffer - 1);
        out[kTextBuffer - 1] = '\0';
    }
    return 0;
}

int okl_db_portedid_get_edid(int port_id, u8 *get_edid_buffer, int get_buf_len)
{
    if (port_id < 1 || get_edid_buffer == nullptr || get_buf_len < kEdidBytes)
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    // Zeroed because the callback does not run when no row matches; the empty text then leads to
    // kNoRow below.
    char text[kTextBuffer] = {0};
    if (!okl_bdb_opt_query(fmt("select %s from %s where %s=%d;", col(1), table(), col(0), port_id).c_str(),
                           okl_db_portedid_backcall_Query_string, text))
        return kFailed;
    const int len = static_cast<int>(std::strlen(text));
    // Text shorter than 512 digits is also reported as no row, so a partial EDID is never decoded.
    if (len < 2 * kEdidBytes)
        return kNoRow;
    // Bytes of a larger buffer past the decoded data read as FF, like the stored padding.
    std::memset(get_edid_buffer, 0xFF, static_cast<size_t>(get_buf_len));
    const int n = std::min(len / 2, get_buf_len);
    for (int i = 0; i < n; ++i)
        get_edid_buffer[i] = hex_pair(&text[2 * i]);
    return n;
}

// Does not check the port or the buffer itself; okl_db_portedid_set_edid does that before calling.
int okl_db_portedid_insert_record(int port_id, const u8 *set_edid_buffer, int set_data_len)
{
    if (!is_open())
        return kNotOpen;
    return exec_bind(fmt("insert into %s values(%d,?);", table(), port_id),
                     {okl_bdb_text(edid_text(set_edid_buffer, set_data_len))});
}

int okl_db_portedid_set_string_record(int port_id, const u8 *set_value_buffer, int data_len)
{
    if (port_id < 1 || set_value_buffer == nullptr || data_len < 1)
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    return exec_bind(fmt("update %s set %s=? where %s=%d;", table(), col(1), col(0), port_id),
                     {okl_bdb_text(edid_text(set_value_buffer, data_len))});
}

int okl_db_portedid_set_edid(int port_id, const u8 *set_edid_buffer, int set_data_len)
{
    // 128 bytes is one EDID block, the smallest complete EDID.
    if (port_id < 1 || set_edid_buffer == nullptr || set_data_len < 128)
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    // An update would match nothing for a port without a row, hence the choice here.
    if (row_count(port_id) < 1)
        return okl_db_portedid_insert_record(port_id, set_edid_buffer, set_data_len);
    return okl_db_portedid_set_string_record(port_id, set_edid_buffer, set_data_len);
}

void okl_db_portedid_delete_record(int port_id)
{
    if (port_id < 1 || !is_open())
        return;
    // Deleting a port that has no row is a quiet no-op and logs nothing.
    if (row_count(port_id) < 1)
        return;
    if (!okl_bdb_opt_delete_notsql(table(), fmt("%s=%d", col(0), port_id).c_str()))
        syslog(LOG_ERR, "func=[%s]Port[%d] failed!", __func__, port_id);
}
