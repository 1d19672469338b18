// tabdevice: the device row (dev_id 0) of okl_hub.db.
#include <syslog.h>

#include <cstring>
#include <string>

#include "okl_nlv_dbtable_intra.h"

namespace {
const char *table() { return okl_nelvordb_c_table_name[em_nlv_table_device]; }
const char *field(int f) { return okl_nelvordb_c_field_tabdevice[f]; }
bool field_ok(int f) { return f >= em_field_nlv_device_id && f <= em_field_nlv_device_busy; }
}  // namespace

int okl_nlvdb_device_class_get_version(void) { return 0x10001; }

// Meant for the numeric columns: negative results double as status codes, with -2 for a missing
// row or bad argument, -5 for a closed database and -8 for a failed query.
int okl_nlvdb_device_get_record(int dev_id, int f)
{
    if (dev_id < 0 || !field_ok(f))
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    return nlvdb::query_int(nlvdb::compose("select %s from %s where %s=%d;", field(f), table(), field(0), dev_id),
                            -2, -8);
}

int okl_nlvdb_device_get_record_string(int dev_id, int f, char *buf, int buflen)
{
    // The query callback is handed the bare buffer pointer and no length, so the minimum size has
    // to be enforced here, before the query runs.
    if (dev_id < 0 || !field_ok(f) || buf == nullptr || buflen < 64)
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    const std::string sql = nlvdb::compose("select %s from %s where %s=%d;", field(f), table(), field(0), dev_id);
    if (okl_exbdb_opt_query(&g_nelvor_dbobj, sql.c_str(), okl_nelvordb_backcall_Query_string, buf) != 1)
        return -8;
    // The count is bounded by buflen, so a missing terminator can't carry the scan past the
    // caller's buffer.
    return static_cast<int>(strnlen(buf, static_cast<size_t>(buflen)));
}

int okl_nlvdb_device_get_model(int dev_id, char *buf, int buflen)
{
    return okl_nlvdb_device_get_record_string(dev_id, em_field_nlv_device_model, buf, buflen);
}
int okl_nlvdb_device_get_sn(int dev_id, char *buf, int buflen)
{
    return okl_nlvdb_device_get_record_string(dev_id, em_field_nlv_device_sn, buf, buflen);
}
int okl_nlvdb_device_get_name(int dev_id, char *buf, int buflen)
{
    return okl_nlvdb_device_get_record_string(dev_id, em_field_nlv_device_name, buf, buflen);
}
int okl_nlvdb_device_get_type(int dev_id) { return okl_nlvdb_device_get_record(dev_id, em_field_nlv_device_type); }
int okl_nlvdb_device_get_uart_rate(int dev_id)
{
    return okl_nlvdb_device_get_record(dev_id, em_field_nlv_device_uart_rate);
}

// Eleven values go in by position, so a change to the table's columns must be matched here. The
// serial and the name are quoted to stay text, which keeps the leading zeros of the serial.
int okl_nlvdb_device_insert_record(int dev_id)
{
    if (!okl_nelvordb_is_open())
        return -5;
    return nlvdb::exec(nlvdb::compose(
        "insert into %s values(%d,'QJ-34QZ',34,'00000000000000','NELVOR_0000',115200,0,0,0,0,0);", table(), dev_id));
}

int okl_nlvdb_device_set_record(int dev_id, int f, int value)
{
    if (dev_id < 0 || !field_ok(f))
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    // A missing row reads -2 and is created with its defaults before the update changes one
    // column. The insert result is not passed on; the caller sees the result of the update.
    if (okl_nlvdb_device_get_record(dev_id, f) < -1)
        okl_nlvdb_device_insert_record(dev_id);
    return nlvdb::exec(
        nlvdb::compose("update %s set %s=%d where %s=%d;", table(), field(f), value, field(0), dev_id));
}

int okl_nlvdb_device_set_port_number(int dev_id, int medium, int direction, int number)
{
    if (medium < 0 || medium > 1 || direction < 0 || direction > 1)
        return -2;
    // First index is the medium, second the direction. Medium 1 with direction 0 picks the
    // aud_innum column, medium 0 with direction 1 the vid_outnum column. The range check above
    // keeps both indexes inside the table.
    static const int fields[2][2] = {{em_field_nlv_device_vid_innum, em_field_nlv_device_vid_outnum},
                                     {em_field_nlv_device_aud_innum, em_field_nlv_device_aud_outnum}};
    return okl_nlvdb_device_set_record(dev_id, fields[medium][direction], number);
}

// Builds the default name from the OEM host name and the tail of the serial number. It updates an
// existing row and does not insert one, so the device row has to be there beforehand.
void okl_nlvdb_device_factory_name(OBJ_OKL_XBAR_HANDLE *handle, int dev_id)
{
    if (!okl_nelvordb_is_open())
        return;
    char host[128] = {0};
    // A failed lookup may leave part of a name behind; cutting it to an empty string makes the
    // result start with the underscore.
    if (okl_xbar_get_oem_info(handle, em_oem_hostname, host, sizeof host) < 0)
        host[0] = '\0';
    char sn[64] = {0};
    const std::string sql =
        nlvdb::compose("select %s from %s where %s=%d;", field(em_field_nlv_device_sn), table(), field(0), dev_id);
    std::string name;
    if (okl_exbdb_opt_query(&g_nelvor_dbobj, sql.c_str(), okl_nelvordb_backcall_Query_string, sn) != 1) {
        name = std::string(host) + "_0000";
    } else {
        const std::string serial(sn);
        // A serial of 12345678 gives the host name plus _5678. Serials under five characters are
        // used whole, which also keeps size() - 4 from wrapping below zero.
        name = std::string(host) + "_" + (serial.size() < 5 ? serial : serial.substr(serial.size() - 4));
    }
    // The name is bound instead of formatted in: a quote inside it would end an SQL literal, and
    // the host name alone could fill most of the 128 bytes compose allows.
    const std::string update = nlvdb::compose("update %s set %s=? where %s=?;", table(),
                                              field(em_field_nlv_device_name), field(0));
    // Order matters: the first value fills the name placeholder, the second the device id.
    const OKL_BDB_VALUE params[2] = {okl_bdb_text(name), okl_bdb_int(dev_id)};
    if (okl_exbdb_exec_bind(&g_nelvor_dbobj, update.c_str(), params, 2) != 1)
        syslog(LOG_WARNING, "func=[%s]factory name %s not stored", __func__, name.c_str());
}

void okl_nlvdb_device_clearTable(void)
{
    if (okl_nelvordb_is_open())
        okl_exbdb_opt_clear_table(&g_nelvor_dbobj, table());
}
