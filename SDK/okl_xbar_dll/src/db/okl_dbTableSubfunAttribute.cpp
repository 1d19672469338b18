// tabsubfunattribute accessors.
#include "okl_dbTableSubfunAttribute.h"

#include "okl_dbAccess.h"
#include "okl_serverDB.h"

using namespace okl_dbx;

namespace {
// Looks up attributes of card parameters in tabsubfunattribute and never writes to it. Two general
// readers, one for integers and one for text, select one column where another equals a number. The
// named getters only fix those two columns: most search by subfun_enum, while
// okl_db_subfun_get_enumID searches by codeid.
const char *table() { return okl_serverdb_c_table_name[em_tab_subfunattribute]; }
// Guards col(), which indexes an array of 13 names without a check of its own.
bool field_ok(int f) { return f >= em_field_subfunattr_enum && f <= em_field_subfunattr_supper_card; }
const char *col(int f) { return okl_serverdb_c_field_tabsubfunattr[f]; }
}  // namespace

int okl_db_subfun_class_get_version(void) { return 0x10000; }

// Both column numbers are checked before any SQL is built, so a bad one gives kBadKey even when
// the connection is closed.
int okl_db_subfun_get_record_integer(int qt_field_id, int where_field_id, int where_value)
{
    if (!field_ok(qt_field_id) || !field_ok(where_field_id))
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    return query_int(
        fmt("select %s from %s where %s=%d;", col(qt_field_id), table(), col(where_field_id), where_value));
}

// The callback writes up to 63 characters and a terminator, and fills the unused part with zeros.
// Without a matching row it does not run and kOk can still come back, so preset the buffer to tell
// the two cases apart.
int okl_db_subfun_get_record_string(int qt_field_id, int where_field_id, int where_value, char *value)
{
    if (!field_ok(qt_field_id) || !field_ok(where_field_id) || value == nullptr)
        return kBadKey;
    if (!is_open())
        return kNotOpen;
    return okl_bdb_opt_query(fmt("select %s from %s where %s=%d;", col(qt_field_id), table(), col(where_field_id),
                                 where_value)
                                 .c_str(),
                             okl_serverdb_backcall_Query_string, value)
               ? kOk
               : kFailed;
}

int okl_db_subfun_get_para_name(int subfun_enum, char *name)
{
    return okl_db_subfun_get_record_string(em_field_subfunattr_name, em_field_subfunattr_enum, subfun_enum, name);
}

// Generates one integer getter per column; errors from okl_db_subfun_get_record_integer reach the
// caller unchanged, mixed into the same int as the value.
#define OKL_DB_SUBFUN_GETTER(word, field)                                                        \
    int okl_db_subfun_get_para_##word(int subfun_enum)                                           \
    {                                                                                            \
        return okl_db_subfun_get_record_integer(field, em_field_subfunattr_enum, subfun_enum);   \
    }
OKL_DB_SUBFUN_GETTER(ability, em_field_subfunattr_ability)
OKL_DB_SUBFUN_GETTER(attr_type, em_field_subfunattr_type)
OKL_DB_SUBFUN_GETTER(relevance, em_field_subfunattr_relevance)
OKL_DB_SUBFUN_GETTER(occupied_byte, em_field_subfunattr_occupied_byte)
OKL_DB_SUBFUN_GETTER(max, em_field_subfunattr_max)
OKL_DB_SUBFUN_GETTER(min, em_field_subfunattr_min)
OKL_DB_SUBFUN_GETTER(adjust_step, em_field_subfunattr_adjust_step)
OKL_DB_SUBFUN_GETTER(start_value, em_field_subfunattr_start_value)
OKL_DB_SUBFUN_GETTER(def_value, em_field_subfunattr_def_value)

int okl_db_subfun_get_codeID(int subfun_enum)
{
    return okl_db_subfun_get_record_integer(em_field_subfunattr_codeid, em_field_subfunattr_enum, subfun_enum);
}

// The reverse of okl_db_subfun_get_codeID: it searches by codeid and returns subfun_enum.
int okl_db_subfun_get_enumID(int codeID)
{
    return okl_db_subfun_get_record_integer(em_field_subfunattr_enum, em_field_subfunattr_codeid, codeID);
}
