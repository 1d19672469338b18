/* The state database as a whole: opening at session open, and for the core the schema,
 * the clearing of the live tables and their default rows. Includes every table unit. */
#ifndef OKL_DBTABLE_H
#define OKL_DBTABLE_H

#include "okl_serverDB.h"
#include "okl_dbTableCard.h"
#include "okl_dbTableCardNetwork.h"
#include "okl_dbTableCardSeamless.h"
#include "okl_dbTableCmd.h"
#include "okl_dbTableConnect.h"
#include "okl_dbTableInSignal.h"
#include "okl_dbTableOutDisplay.h"
#include "okl_dbTablePipe.h"
#include "okl_dbTablePortEDID.h"
#include "okl_dbTableSignal.h"
#include "okl_dbTableSignalLog.h"
#include "okl_dbTableSubfunAttribute.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum OKL_ENUM_DB_CLEAR_TABLE {
    em_db_init_not_clear_table = 0,
    em_db_init_clear_table = 1
} OKL_ENUM_DB_CLEAR_TABLE;

/* The provided rows of tabsubfunattribute, loaded by the core when the table is empty:
 * one row a line, the 13 columns separated by '|', '#' starts a comment line. */
#define OKL_DBTABLE_SUBFUN_FILE "/nandflash/config/okl_xbar_subfunattr.conf"

/* Slots that get default card rows at core open, on either chassis. */
#define OKL_DBTABLE_DEFAULT_SLOTS 24

int okl_dbtable_class_get_version(void);
/* Opens the process's connection; with em_db_init_clear_table also creates missing
 * tables, loads the provided attribute rows, clears and writes the default rows for
 * slot_number card slots. Always 0. */
int32_t okl_dbtable_initial(int is_clear_table, int slot_number);
void okl_dbtable_clearALL(void);
void okl_dbtable_setDefault(int slot_number);
void okl_dbtable_destroy(void);
/* Creates the 13 tables where they are missing; 0 or -8 (-5 without a connection). */
int okl_dbtable_create_schema(void);
/* Loads the provided tabsubfunattribute rows from path when the table is empty: the
 * number of rows inserted, 0 when the table already has rows, -1 when the file cannot be
 * read, -5, -8. */
int okl_dbtable_load_subfun_rows(const char *path);

#ifdef __cplusplus
}
#endif

#endif
