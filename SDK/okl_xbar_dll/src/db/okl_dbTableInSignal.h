/* tabinputsignal: the signal seen at each input port; key phy_index, rows for ports 1 to
 * the device type. */
#ifndef OKL_DBTABLEINSIGNAL_H
#define OKL_DBTABLEINSIGNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* The numbers index the column names and follow the order of the positional insert, so enum, name
   array and table must change together. */
typedef enum OKL_ENUM_SERVERDB_FIELD_TABINSIGNAL {
    em_field_insignal_phy_index = 0,
    em_field_insignal_hassignal = 1,
    em_field_insignal_hdcpver = 2,
    em_field_insignal_scdc = 3,
    em_field_insignal_tmds = 4,
    em_field_insignal_cs = 5,
    em_field_insignal_cd = 6,
    em_field_insignal_hactive = 7,
    em_field_insignal_vactive = 8
} OKL_ENUM_SERVERDB_FIELD_TABINSIGNAL;

int okl_db_insignal_class_get_version(void);
void okl_db_insignal_clearTable(void);
int okl_db_insignal_insert_record(int pipe_id);
int okl_db_insignal_get_record(int pipe_id, int field_id);
/* Takes an int for scdc too, although that column is stored as decimal text. */
int okl_db_insignal_set_record(int pipe_id, int field_id, int field_value);

/* Declares a getter and setter pair per word, semicolons included. The definitions come from a
   similar macro in the source file, except for scdc. */
#define OKL_DB_INSIGNAL_TYPED(word)                        \
    int okl_db_insignal_get_##word(int pipe_id);           \
    int okl_db_insignal_set_##word(int pipe_id, int value);
/* One pair for each column but the key; a word added here needs a matching definition, or its
   users fail to link. */
OKL_DB_INSIGNAL_TYPED(status)
OKL_DB_INSIGNAL_TYPED(hdcp)
OKL_DB_INSIGNAL_TYPED(scdc)
OKL_DB_INSIGNAL_TYPED(tmds)
OKL_DB_INSIGNAL_TYPED(colorspace)
OKL_DB_INSIGNAL_TYPED(colordepth)
OKL_DB_INSIGNAL_TYPED(active_hor)
OKL_DB_INSIGNAL_TYPED(active_ver)
#undef OKL_DB_INSIGNAL_TYPED

#ifdef __cplusplus
}
#endif

#endif
