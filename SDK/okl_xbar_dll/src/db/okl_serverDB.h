/* The state database file /tmp/db/matrix_server.db: its opening, the table and column
 * names, and the row callbacks that read one integer or one text. */
#ifndef OKL_SERVERDB_H
#define OKL_SERVERDB_H

#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OKL_SERVERDB_PATH "/tmp/db/matrix_server.db"

/* Indexes into okl_serverdb_c_table_name. */
enum {
    em_tab_card = 0,
    em_tab_pipe = 1,
    em_tab_connect = 2,
    em_tab_signal = 3,
    em_tab_version = 4,
    em_tab_innersignallog = 5,
    em_tab_inputsignal = 6,
    em_tab_outputdisplay = 7,
    em_tab_subfunattribute = 8,
    em_tab_cmd = 9,
    em_tab_cardnetwork = 10,
    em_tab_portedid = 11,
    em_tab_cardseamless = 12,
    em_tab_count = 13
};

extern const char *const okl_serverdb_c_table_name[13];
extern const char *const okl_serverdb_c_field_tabcard[21];
extern const char *const okl_serverdb_c_field_tabpipe[11];
extern const char *const okl_serverdb_c_field_tabconnect[4];
extern const char *const okl_serverdb_c_field_tabsignal[3];
extern const char *const okl_serverdb_c_field_tabversion[4];
extern const char *const okl_serverdb_c_field_tabinnersignallog[5];
extern const char *const okl_serverdb_c_field_tabinputsignal[9];
extern const char *const okl_serverdb_c_field_taboutputdisplay[6];
extern const char *const okl_serverdb_c_field_tabsubfunattr[13];
extern const char *const okl_serverdb_c_field_tabcmd[3];
extern const char *const okl_serverdb_c_field_tabcardnetwork[7];
extern const char *const okl_serverdb_c_field_tabcardseamless[6];
extern const char *const okl_serverdb_c_field_tabportedid[2];

int okl_serverdb_class_get_version(void);
/* Opens the process's connection: 0, or -2 when no connection could be opened. */
int32_t okl_serverdb_initial(void);
void okl_serverdb_destroy(void);
/* Row callbacks: exactly one column, stored into the int32 (decimal) or copied into the
 * 64-byte text buffer the user pointer addresses; anything else aborts the query. */
int okl_serverdb_backcall_Query_integer(void *intvalue_obj, int field_number, char **field_value,
                                        char **field_name);
int okl_serverdb_backcall_Query_string(void *strvalue_obj, int field_number, char **field_value,
                                       char **field_name);

#ifdef __cplusplus
}
#endif

#endif
