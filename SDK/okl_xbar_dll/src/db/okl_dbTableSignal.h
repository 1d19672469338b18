/* tabsignal: the processes registered for inner signals and the bits each wants; key pid.
 * The name and the mark come from the registering process and are always bound. */
#ifndef OKL_DBTABLESIGNAL_H
#define OKL_DBTABLESIGNAL_H

#include "okl_types.h"
#include "okl_baseDB.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct obj_dbtab_signal {
    u32 pid;
    char pname[72];
    char signal_mark[40];
} OBJ_DBTAB_SIGNAL, CDBSIGNAL;

int okl_db_signal_class_get_version(void);
void okl_db_signal_clearTable(void);
int okl_db_signal_have_record(int pid);
/* 0; -2 a name of fewer than 1 or more than 64 characters, or one holding '/'; -5; -8. */
int okl_db_signal_add_record(int pid, const char *pname, const char *signal_bitmap);
int okl_db_signal_delete_record(int pid);
int okl_db_signal_get_record_number(void);
int okl_db_signal_get_record_object(int pid, char *get_signal_bitmap);
int okl_db_signal_parseDBQuery_Object(void *sql_obj, int field_number, char **field_value, char **field_name);
int okl_db_signal_get_record_all(DB_FUN_QUERY query_callback_signal, void *bitmap_mark);

#ifdef __cplusplus
}
#endif

#endif
