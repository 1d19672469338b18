// tabconnect accessors.
#include "okl_dbTableConnect.h"

#include <unistd.h>

#include <cstdlib>

#include "okl_dbAccess.h"
#include "okl_serverDB.h"
#include "okl_wait.h"

using namespace okl_dbx;

namespace {
const char *table() { return okl_serverdb_c_table_name[em_tab_connect]; }
const char *col(int f) { return okl_serverdb_c_field_tabconnect[f]; }
// Column positions.
constexpr int kType = 1, kUp = 2, kDown = 3;
bool medium_ok(int t) { return t == 0 || t == 1; }
}  // namespace

int okl_db_connect_class_get_version(void) { return 0x10000; }

void okl_db_connect_clearTable(void)
{
    if (is_open())
        okl_bdb_opt_clear_table(table());
}

int okl_db_connect_insert_record(int pipe_type, int phy_output_id)
{
    if (!is_open())
        return kNotOpen;
    // An up value of -1 marks an output with no input routed to it. Only the three named columns
    // are given; column 0 is left to the database.
    return exec(fmt("insert into %s(%s,%s,%s) values(%d,-1,%d);", table(), col(kType), col(kUp), col(kDown),
                    pipe_type, phy_output_id));
}

int okl_db_connect_get_input_port_id(int pipe_type, int phy_output_id)
{
    if (phy_output_id < 1 || !medium_ok(pipe_type))
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    const int v = query_int(fmt("select %s from %s where %s=%d and %s=%d;", col(kUp), table(), col(kType),
                                pipe_type, col(kDown), phy_output_id));
    // A failed query is turned into -1, the same value a row without a routed input holds, so the
    // caller cannot tell the two apart. Values below -1 are left for a missing row or a refused
    // call.
    return v == kFailed ? -1 : v;
}

int okl_db_connect_set_input_port_id(int pipe_type, int phy_output_id, int phy_input_id)
{
    // Input and output numbers are compared directly, so a port cannot be routed to itself. Input
    // 0 is accepted.
    if (phy_output_id < 1 || phy_input_id < 0 || phy_input_id == phy_output_id || !medium_ok(pipe_type))
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    // Read before the transaction starts, only to learn whether the row exists.
    const int current = okl_db_connect_get_input_port_id(pipe_type, phy_output_id);
    int rc = kFailed;
    {
        // The inner block ends the life of the transaction object before the result is returned;
        // insert and update both run inside it.
        Transaction tx;
        // Below -1 means there is no row yet, so one is made for the update to find. With -1 the
        // row is taken to exist and only the update runs.
        if (current < -1)
            okl_db_connect_insert_record(pipe_type, phy_output_id);
        const std::string sql = fmt("update %s set %s=%d where %s=%d and %s=%d;", table(), col(kUp), phy_input_id,
                                    col(kType), pipe_type, col(kDown), phy_output_id);
        // Up to three tries, with a 5 ms pause after each failure, the last one included, so a
        // call that fails throughout waits 15 ms within the transaction. rc keeps the result of
        // the last try.
        for (int attempt = 0; attempt < 3; ++attempt) {
            rc = exec(sql);
            if (rc == kOk)
                break;
            okl_wait_us(5 * 1000);
        }
    }
    return rc;
}

// Row callback that adds one output number per call. downPipeID_getLength is both the count so far
// and the next free index, so it must start at 0. The capacity test comes before the write: with
// room for 2, a third call returns -2 and stores nothing.
int okl_db_connect_parseDBQuery_Array(void *sql_obj, int field_number, char **field_value, char **field_name)
{
    (void)field_name;
    auto *c = static_cast<CDBConnect *>(sql_obj);
    if (c == nullptr)
        return -1;
    if (c->downPipeID_buffer == nullptr || c->downPipeID_bufLength < 1 ||
        c->downPipeID_getLength >= c->downPipeID_bufLength)
        return -2;
    if (field_number != 1)
        return -3;
    // A null column value is stored as 0 rather than passed to strtol, which needs a valid string.
    const char *v = (field_value != nullptr && field_value[0] != nullptr) ? field_value[0] : "0";
    c->downPipeID_buffer[c->downPipeID_getLength++] = static_cast<int32_t>(std::strtol(v, nullptr, 10));
    return 0;
}

int okl_db_connect_get_all_output_port_Id(int pipe_type, int phy_input_id, int32_t *get_buffer, int bufLen)
{
    // Returns 0 here, so a closed database or an unusable buffer looks the same as an input that
    // feeds no output.
    if (!is_open() || get_buffer == nullptr || bufLen < 1)
        return 0;
    // Initialised in member order: buffer, capacity in elements, count.
    CDBConnect c{get_buffer, bufLen, 0};
    okl_bdb_opt_query(fmt("select %s from %s where %s=%d and %s=%d;", col(kDown), table(), col(kType), pipe_type,
                          col(kUp), phy_input_id)
                          .c_str(),
                      okl_db_connect_parseDBQuery_Array, &c);
    // The query's own result is not looked at; the count covers the rows stored, even if the
    // buffer filled up first.
    return c.downPipeID_getLength;
}
