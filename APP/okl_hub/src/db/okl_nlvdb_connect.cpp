// tabconnect: the input routed to each output, per medium.
#include "okl_nlv_dbtable_intra.h"

namespace {
const char *table() { return okl_nelvordb_c_table_name[em_nlv_table_connect]; }
const char *field(int f) { return okl_nelvordb_c_field_tabconnect[f]; }
}  // namespace

int okl_nlvdb_connect_class_get_version(void) { return 0x10000; }

// Three outcomes need telling apart: 0 or more is the routed input, -1 a row that exists but has
// no input yet, and -2 a missing row or a bad argument.
int okl_nlvdb_connect_get_input_port_id(int medium, int output)
{
    if (medium < 0 || medium > 1 || output < 1)
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    return nlvdb::query_int(nlvdb::compose("select %s from %s where %s=%d and %s=%d;",
                                           field(em_field_nlv_connect_up_pipe_id), table(),
                                           field(em_field_nlv_connect_type), medium,
                                           field(em_field_nlv_connect_down_pipe_id), output),
                            -2, -8);
}

// The input column starts at -1, which marks the output as present but unrouted until the update
// in the setter fills it.
int okl_nlvdb_connect_insert_record(int medium, int output)
{
    if (!okl_nelvordb_is_open())
        return -5;
    return nlvdb::exec(nlvdb::compose("insert into %s(%s,%s,%s) values(%d,-1,%d);", table(),
                                      field(em_field_nlv_connect_type), field(em_field_nlv_connect_up_pipe_id),
                                      field(em_field_nlv_connect_down_pipe_id), medium, output));
}

int okl_nlvdb_connect_set_input_port_id(int medium, int output, int input)
{
    // Inputs may start at 0 while outputs start at 1, and a port can't feed itself. Refusing
    // negative inputs keeps -1 reserved for the freshly inserted row.
    if (medium < 0 || medium > 1 || output < 1 || input < 0 || input == output)
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    // Output 4 without a row reads -2, so (medium,-1,4) is inserted and the update below finds
    // something to change. A row still at -1 is left for the update alone.
    if (okl_nlvdb_connect_get_input_port_id(medium, output) < -1)
        okl_nlvdb_connect_insert_record(medium, output);
    return nlvdb::exec(nlvdb::compose("update %s set %s=%d where %s=%d and %s=%d;", table(),
                                      field(em_field_nlv_connect_up_pipe_id), input,
                                      field(em_field_nlv_connect_type), medium,
                                      field(em_field_nlv_connect_down_pipe_id), output));
}

// One input can feed several outputs, so this is the reverse lookup and yields a count. A closed
// database or an unusable buffer gives 0 too, the same as an input with no outputs.
int okl_nlvdb_connect_get_all_output_port_Id(int medium, int input, s32 *buf, int buflen)
{
    if (!okl_nelvordb_is_open() || buf == nullptr || buflen < 1)
        return 0;
    // The callback gets the caller's array, its capacity and a running count through this one
    // object; the count is the return value.
    CVNLDBConnect q{buf, buflen, 0};
    const std::string sql = nlvdb::compose(
        "select %s from %s where %s=%d and %s=%d;", field(em_field_nlv_connect_down_pipe_id), table(),
        field(em_field_nlv_connect_type), medium, field(em_field_nlv_connect_up_pipe_id), input);
    okl_exbdb_opt_query(&g_nelvor_dbobj, sql.c_str(), okl_nlvdb_connect_parseDBQuery_Array, &q);
    return q.downPipeID_getLength;
}

// Removing the whole row makes a later lookup of this output return -2 instead of the -1 of an
// unrouted row.
int okl_nlvdb_connect_delete_by_output_port_id(int medium, int output)
{
    if (medium < 0 || medium > 1 || output < 1)
        return -2;
    if (!okl_nelvordb_is_open())
        return -5;
    return nlvdb::exec(nlvdb::compose("delete from %s where %s=%d and %s=%d;", table(),
                                      field(em_field_nlv_connect_type), medium,
                                      field(em_field_nlv_connect_down_pipe_id), output));
}

void okl_nlvdb_connect_clearTable(void)
{
    if (okl_nelvordb_is_open())
        okl_exbdb_opt_clear_table(&g_nelvor_dbobj, table());
}
