// tabcardnetwork accessors.
#include "okl_dbTableCardNetwork.h"

#include <algorithm>
#include <string>

#include "okl_dbAccess.h"
#include "okl_serverDB.h"

using namespace okl_dbx;

namespace {
const char *table() { return okl_serverdb_c_table_name[em_tab_cardnetwork]; }
// The field number is used directly as an array index with no range check, so public functions
// test it with text_field or int_field before calling this.
const char *col(int f) { return okl_serverdb_c_field_tabcardnetwork[f]; }
// Columns 1 to 4, which hold bytes as hexadecimal text and go through the string functions.
bool text_field(int f) { return f >= em_field_net_mac && f <= em_field_net_gate; }
bool int_field(int f) { return f >= em_field_net_slot_id && f <= em_field_net_udp; }
// Separates a successful query that gave no usable text from a query that failed.
constexpr int kNoText = -9;
}  // namespace

int okl_db_cardnet_class_get_version(void) { return 0x10000; }

void okl_db_cardnet_clearTable(void)
{
    // There is no return value, so on a closed database the call does nothing and the caller is
    // not told.
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

int okl_db_cardnet_insert_record(int slot_id)
{
    if (!is_open())
        return kNotOpen;
    // The values are positional, so they must follow the column order slot, mac, ip, mask,
    // gateway, tcp, udp. The text defaults have two digits per byte: 12 digits for a 6-byte MAC, 8
    // digits for a 4-byte address.
    return exec(fmt("insert into %s values(%d,'000000000000','00000000','FFFFFFFF','FFFFFFFF',0,0);", table(),
                    slot_id));
}

int okl_db_cardnet_reset_record(int slot_id)
{
    if (!is_open())
        return kNotOpen;
    // Writes the same defaults as okl_db_cardnet_insert_record, so a change to one list must be
    // made in the other too. As an update it does not create a missing row.
    return exec(fmt("update %s set %s='000000000000',%s='00000000',%s='FFFFFFFF',%s='FFFFFFFF',%s=0,%s=0 "
                    "where %s=%d;",
                    table(), col(1), col(2), col(3), col(4), col(5), col(6), col(0), slot_id));
}

int okl_db_cardnet_set_string_record(int slot_id, int field_id, const u8 *set_value_buffer, int data_len)
{
    // Arguments are tested before the database state, so a bad argument gives kBadKey even when
    // the database is closed.
    if (slot_id < 1 || set_value_buffer == nullptr || data_len < 1 || !text_field(field_id))
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    // At most 8 bytes are stored, that is 16 digits; further input is dropped without an error.
    // The length is not compared with the column, so the caller must pass 6 bytes for a MAC and 4
    // for an address.
    const std::string hex = to_hex(set_value_buffer, static_cast<size_t>(std::min(data_len, 8)));
    // The value is bound to the placeholder, while table and column names are formatted in because
    // SQL parameters cannot stand for identifiers.
    return exec_bind(fmt("update %s set %s=? where %s=%d;", table(), col(field_id), col(0), slot_id),
                     {okl_bdb_text(hex)});
}

int okl_db_cardnet_get_string_record(int slot_id, int field_id, u8 *get_value_buffer, int buf_len)
{
    if (slot_id < 1 || get_value_buffer == nullptr || buf_len < 1 || !text_field(field_id))
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    std::string text;
    if (!query_text(fmt("select %s from %s where %s=%d;", col(field_id), table(), col(0), slot_id), text))
        return kFailed;
    // After this cut at most 31 whole bytes can be decoded, since 63 / 2 is 31.
    if (text.size() > 63)
        text.resize(63);  // the text buffer of the row callback
    if (text.size() < 2)
        return kNoText;
    // An odd last digit is ignored, and a short buffer gets only the leading bytes. The text
    // C0A8010A gives 4 bytes in a buffer of 6, but 3 bytes in a buffer of 3; buffer bytes past the
    // returned count are left untouched.
    const int n = std::min(static_cast<int>(text.size() / 2), buf_len);
    for (int i = 0; i < n; ++i)
        get_value_buffer[i] = hex_pair(&text[static_cast<size_t>(2 * i)]);
    return n;
}

int okl_db_cardnet_get_string_record_number(int field_id, const u8 *check_value_buffer, int buf_len)
{
    if (check_value_buffer == nullptr || buf_len < 1 || !text_field(field_id))
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    // Uses the same conversion and the same 8-byte limit as the setter, because the comparison is
    // between texts. The bytes 192, 168, 1, 10 are looked up as C0A8010A. Looking for four zero
    // bytes in the ip column also counts the rows still at their default.
    const std::string hex = to_hex(check_value_buffer, static_cast<size_t>(std::min(buf_len, 8)));
    // The text is made of hex digits only, so it may stand in the condition.
    return okl_bdb_opt_query_record_number(table(), fmt("%s='%s'", col(field_id), hex.c_str()).c_str());
}

int okl_db_cardnet_get_record(int slot_id, int field_id)
{
    if (!int_field(field_id))
        return kBadKey;
    return get_by_key(table(), col(0), slot_id, col(field_id));
}

int okl_db_cardnet_set_record(int slot_id, int field_id, int field_value)
{
    // The key is refused here because overwriting it would move the row to another slot.
    if (!int_field(field_id) || field_id == em_field_net_slot_id)
        return kBadKey;
    return set_by_key_plain(table(), col(0), slot_id, col(field_id), field_value);
}

// The address wrappers from here on only fix the column. A getter's len is the buffer capacity in
// bytes and its positive result is the number of bytes decoded, not of digits.
int okl_db_cardnet_get_mac(int slot_id, u8 *buf, int len)
{
    return okl_db_cardnet_get_string_record(slot_id, em_field_net_mac, buf, len);
}
int okl_db_cardnet_set_mac(int slot_id, const u8 *buf, int len)
{
    return okl_db_cardnet_set_string_record(slot_id, em_field_net_mac, buf, len);
}
int okl_db_cardnet_get_ip(int slot_id, u8 *buf, int len)
{
    return okl_db_cardnet_get_string_record(slot_id, em_field_net_ip, buf, len);
}
int okl_db_cardnet_set_ip(int slot_id, const u8 *buf, int len)
{
    return okl_db_cardnet_set_string_record(slot_id, em_field_net_ip, buf, len);
}
int okl_db_cardnet_get_mask(int slot_id, u8 *buf, int len)
{
    return okl_db_cardnet_get_string_record(slot_id, em_field_net_mask, buf, len);
}
int okl_db_cardnet_set_mask(int slot_id, const u8 *buf, int len)
{
    return okl_db_cardnet_set_string_record(slot_id, em_field_net_mask, buf, len);
}
int okl_db_cardnet_get_gateway(int slot_id, u8 *buf, int len)
{
    return okl_db_cardnet_get_string_record(slot_id, em_field_net_gate, buf, len);
}
int okl_db_cardnet_set_gateway(int slot_id, const u8 *buf, int len)
{
    return okl_db_cardnet_set_string_record(slot_id, em_field_net_gate, buf, len);
}
// The count includes the row of the slot that already holds this MAC, so a caller looking for
// duplicates has to allow for its own row.
int okl_db_cardnet_get_mac_record_number(const u8 *buf, int len)
{
    return okl_db_cardnet_get_string_record_number(em_field_net_mac, buf, len);
}
int okl_db_cardnet_get_ip_record_number(const u8 *buf, int len)
{
    return okl_db_cardnet_get_string_record_number(em_field_net_ip, buf, len);
}
int okl_db_cardnet_get_tcpport(int slot_id) { return okl_db_cardnet_get_record(slot_id, em_field_net_tcp); }
int okl_db_cardnet_set_tcpport(int slot_id, int port)
{
    return okl_db_cardnet_set_record(slot_id, em_field_net_tcp, port);
}
int okl_db_cardnet_get_udpport(int slot_id) { return okl_db_cardnet_get_record(slot_id, em_field_net_udp); }
int okl_db_cardnet_set_udpport(int slot_id, int port)
{
    return okl_db_cardnet_set_record(slot_id, em_field_net_udp, port);
}
