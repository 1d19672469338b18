/* taboutputdisplay: the display seen at each output port; key phy_index, rows for ports
 * 1 to the device type. */
#ifndef OKL_DBTABLEOUTDISPLAY_H
#define OKL_DBTABLEOUTDISPLAY_H

#ifdef __cplusplus
extern "C" {
#endif

/* Positions used both as index into the column names and as order of the inserted values. The
   spelling hasdispaly is part of the identifier and is used in the source file too. */
typedef enum OKL_ENUM_SERVERDB_FIELD_TABOUTDISPLAY {
    em_field_outdisplay_phy_index = 0,
    em_field_outdisplay_hasdispaly = 1,
    em_field_outdisplay_hdcpver = 2,
    em_field_outdisplay_signal_ability = 3,
    em_field_outdisplay_cs_ability = 4,
    em_field_outdisplay_cd_ability = 5
} OKL_ENUM_SERVERDB_FIELD_TABOUTDISPLAY;

int okl_db_outdisplay_class_get_version(void);
void okl_db_outdisplay_clearTable(void);
int okl_db_outdisplay_insert_record(int pipe_id);
int okl_db_outdisplay_get_record(int pipe_id, int field_id);
/* Can write columns 1 to 5 only, and without the lower limits that the typed setters apply. */
int okl_db_outdisplay_set_record(int pipe_id, int field_id, int field_value);

/* The word is pasted into both function names, so searching for a full name does not find its
   declaration here. */
#define OKL_DB_OUTDISPLAY_TYPED(word)                        \
    int okl_db_outdisplay_get_##word(int pipe_id);           \
    int okl_db_outdisplay_set_##word(int pipe_id, int value);
/* Covers the five columns after the key, in enum order. */
OKL_DB_OUTDISPLAY_TYPED(status)
OKL_DB_OUTDISPLAY_TYPED(hdcp)
OKL_DB_OUTDISPLAY_TYPED(signal_ability)
OKL_DB_OUTDISPLAY_TYPED(colorspace_ability)
OKL_DB_OUTDISPLAY_TYPED(colordepth_ability)
#undef OKL_DB_OUTDISPLAY_TYPED

#ifdef __cplusplus
}
#endif

#endif
