// tabpipe accessors.
#include "okl_dbTablePipe.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>

#include "okl_dbAccess.h"
#include "okl_serverDB.h"
#include "okl_wait.h"

using namespace okl_dbx;

namespace {
// Reads and writes the rows of tabpipe, one per port and medium, with SQL text built from the
// shared table and column names. The typed getters and setters funnel into okl_db_pipe_get_record
// and okl_db_pipe_set_record, which check the key and the field number before a query is built.
// List queries share list_ports, whose row callback gathers port numbers in the caller's buffer.
// okl_db_pipe_set_group replaces the membership of a whole group inside one transaction. No
// accessor here runs SQL until the connection is open.
const char *table() { return okl_serverdb_c_table_name[em_tab_pipe]; }
const char *col(int f) { return okl_serverdb_c_field_tabpipe[f]; }
bool readable(int f) { return f >= em_field_pipe_tabid && f <= em_field_pipe_group_index; }
// Starts at direction (3), so tab_id, phy_index and type, which identify a row, cannot be changed
// through okl_db_pipe_set_record.
bool writable(int f) { return f >= em_field_pipe_direction && f <= em_field_pipe_group_index; }

// Returns how many ports were stored, never more than len. With room for 2 and three matching
// rows, the third callback returns -2 and the result is 2.
int list_ports(const std::string &sql, int32_t *buf, int len)
{
    CDBPipGroup c{buf, len, 0};
    // An aborted query (buffer full) still yields what was collected.
    okl_bdb_opt_query(sql.c_str(), okl_db_pipe_parseDBQuery_Array, &c);
    return c.PipeID_getLength;
}
}  // namespace

int okl_db_pipe_class_get_version(void) { return 0x10000; }

void okl_db_pipe_clearTable(void)
{
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

// Fills a new row with defaults: direction, slot_id, pid_inboard and power_status become -1, while
// output_delay, clipper_status, group_id and group_index become 0. The tab_id column is left out
// of the statement. This function does not check its key; okl_db_pipe_set_record does so before
// calling it.
int okl_db_pipe_insert_record(int phy_id, int type)
{
    if (!is_open())
        return kNotOpen;
    return exec(fmt("insert into %s(%s,%s,%s,%s,%s,%s,%s,%s,%s,%s) values(%d,%d,-1,-1,-1,-1,0,0,0,0);", table(),
                    col(1), col(2), col(3), col(4), col(5), col(6), col(7), col(8), col(9), col(10), phy_id,
                    type));
}

int okl_db_pipe_get_record(int phy_id, int pipe_type, int field_id)
{
    // The range check also keeps col() inside its 11 names, since field_id is used directly as an
    // array index.
    if (phy_id < 1 || pipe_type < 0 || !readable(field_id))
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    return query_int(fmt("select %s from %s where %s=%d and %s=%d;", col(field_id), table(), col(1), phy_id,
                         col(2), pipe_type));
}

int okl_db_pipe_set_record(int phy_id, int pipe_type, int field_id, int field_value)
{
    if (phy_id < 1 || pipe_type < 0 || !writable(field_id))
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    // -1 is a legitimate stored value, the default of several columns, so only results below -1
    // lead to an insert. The update that follows then has a row to act on.
    if (okl_db_pipe_get_record(phy_id, pipe_type, field_id) < -1)
        okl_db_pipe_insert_record(phy_id, pipe_type);
    return exec(fmt("update %s set %s=%d where %s=%d and %s=%d;", table(), col(field_id), field_value, col(1),
                    phy_id, col(2), pipe_type));
}

// Checks the port and the inclusive range lo..hi of the value, then hands over; a negative
// pipe_type is caught by okl_db_pipe_set_record. For output_delay, 15 is accepted and 16 gives
// kBadKey.
#define OKL_DB_PIPE_TYPED_SET(word, field, lo, hi)                           \
    int okl_db_pipe_set_##word(int phy_id, int pipe_type, int value)         \
    {                                                                        \
        if (phy_id < 1 || value < (lo) || value > (hi))                      \
            return kBadKey;                                                  \
        return okl_db_pipe_set_record(phy_id, pipe_type, field, value);      \
    }
#define OKL_DB_PIPE_TYPED_GET(word, field)                                   \
    int okl_db_pipe_get_##word(int phy_id, int pipe_type)                    \
    {                                                                        \
        return okl_db_pipe_get_record(phy_id, pipe_type, field);             \
    }

OKL_DB_PIPE_TYPED_GET(direction, em_field_pipe_direction)
OKL_DB_PIPE_TYPED_SET(direction, em_field_pipe_direction, 0, 3)
OKL_DB_PIPE_TYPED_GET(power_status, em_field_pipe_power_statu)
OKL_DB_PIPE_TYPED_SET(power_status, em_field_pipe_power_statu, -1, 2)
OKL_DB_PIPE_TYPED_GET(output_delay, em_field_pipe_output_delay)
OKL_DB_PIPE_TYPED_SET(output_delay, em_field_pipe_output_delay, 0, 15)
OKL_DB_PIPE_TYPED_GET(clipper_status, em_field_pipe_clipper_status)
OKL_DB_PIPE_TYPED_SET(clipper_status, em_field_pipe_clipper_status, 0, 1)
OKL_DB_PIPE_TYPED_GET(group_id, em_field_pipe_group_id)
OKL_DB_PIPE_TYPED_GET(group_index, em_field_pipe_group_index)

int okl_db_pipe_parseDBQuery_Array(void *sql_obj, int field_number, char **field_value, char **field_name)
{
    (void)field_name;
    auto *c = static_cast<CDBPipGroup *>(sql_obj);
    if (c == nullptr)
        return -1;
    // Tested before each store, so the count can never pass the buffer length. The nonzero return
    // ends the query.
    if (c->PipeID_buffer == nullptr || c->PipeID_bufLength < 1 || c->PipeID_getLength >= c->PipeID_bufLength)
        return -2;
    if (field_number != 1)
        return -3;
    // A NULL column is read as port 0 instead of being passed to strtol.
    const char *v = (field_value != nullptr && field_value[0] != nullptr) ? field_value[0] : "0";
    c->PipeID_buffer[c->PipeID_getLength++] = static_cast<int32_t>(std::strtol(v, nullptr, 10));
    return 0;
}

// The ports come back in no promised order, unlike those of a positive group. A result of 0 can
// mean no match, bad arguments or a closed connection.
int okl_db_pipe_get_all_ID_byClipper(int pipe_type, int clipper_val, int32_t *get_buffer, int bufLen)
{
    if (!is_open() || get_buffer == nullptr || bufLen < 1)
        return 0;
    return list_ports(fmt("select %s from %s where %s=%d and %s=%d;", col(1), table(), col(8), clipper_val,
                          col(2), pipe_type),
                      get_buffer, bufLen);
}

int okl_db_pipe_get_all_ID_byGroupID(int pipe_type, int group_id, int32_t *get_buffer, int bufLen)
{
    if (!is_open() || get_buffer == nullptr || bufLen < 1 || group_id < 0)
        return 0;
    // Members of a real group are returned by ascending group_index, which is the order
    // okl_db_pipe_set_group received them in.
    if (group_id > 0)
        return list_ports(fmt("select %s from %s where %s=%d and %s=%d order by %s asc;", col(1), table(), col(9),
                              group_id, col(2), pipe_type, col(10)),
                          get_buffer, bufLen);
    // Group 0 means "in no group", and here only ports whose clipper_status is 1 are listed,
    // without an order.
    return list_ports(fmt("select %s from %s where %s=%d and %s=%d and %s=1;", col(1), table(), col(9), 0, col(2),
                          pipe_type, col(8)),
                      get_buffer, bufLen);
}

namespace {

// A count gives a number even when no row matches. Any result of 0 or below counts as missing.
bool has_row(int port, int pipe_type)
{
    return query_int(fmt("select count(*) from %s where %s=%d and %s=%d;", table(), col(1), port, col(2),
                         pipe_type)) > 0;
}

}  // namespace

// For a positive group the list is the complete new membership; for group 0 it names just the
// ports to take out of their groups. One failed statement stops the loop and rolls the whole
// change back.
int okl_db_pipe_set_group(int pipe_type, int group_id, const int32_t *phy_id_buffer, int phy_id_buflen)
{
    if (phy_id_buffer == nullptr || phy_id_buflen < 1 || group_id < 0 || pipe_type < 0)
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    {
        Transaction tx;
        bool ok = true;
        // Empties the group first so that ports absent from the new list drop out. If group 2 held
        // 3 and 4 and the list is {4, 6}, port 3 goes to 0/0, port 4 gets index 1 and port 6 gets
        // index 2.
        if (group_id > 0)
            ok = exec(fmt("update %s set %s=0,%s=0 where %s=%d and %s=%d;", table(), col(9), col(10), col(9),
                          group_id, col(2), pipe_type)) == kOk;
        for (int i = 0; ok && i < phy_id_buflen; ++i) {
            const int port = phy_id_buffer[i];
            // A negative entry is skipped but still uses up its position: {5, -1, 7} gives port 5
            // index 1 and port 7 index 3.
            if (port < 0)
                continue;
            if (group_id > 0) {
                // A port without a row (no card yet) gets its default row, as every port
                // write does, so that the group is the one asked for.
                ok = has_row(port, pipe_type) || okl_db_pipe_insert_record(port, pipe_type) == kOk;
                // Overwriting group_id also moves a port out of any other group it was in. A port
                // listed twice keeps its last position.
                ok = ok && exec(fmt("update %s set %s=%d,%s=%d where %s=%d and %s=%d;", table(), col(9), group_id,
                                    col(10), i + 1, col(1), port, col(2), pipe_type)) == kOk;
            } else {
                // Leaving the groups: a port without a row is in none.
                ok = exec(fmt("update %s set %s=%d,%s=0 where %s=%d and %s=%d;", table(), col(9), 0, col(10),
                              col(1), port, col(2), pipe_type)) == kOk;
            }
        }
        if (!ok) {
            syslog(LOG_ERR, "func=[%s]group %d (type %d) not stored", __func__, group_id, pipe_type);
            tx.rollback();
            return kFailed;
        }
    }
    // Reached only on success, after the block above has ended the life of tx, so the transaction
    // object is not held during the wait.
    okl_wait_us(100 * 1000);
    return kOk;
}
