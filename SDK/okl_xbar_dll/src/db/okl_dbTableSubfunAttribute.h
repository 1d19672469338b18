/* tabsubfunattribute: attribute defaults of each card parameter (read only; its rows come
 * with the file); key subfun_enum. */
#ifndef OKL_DBTABLESUBFUNATTRIBUTE_H
#define OKL_DBTABLESUBFUNATTRIBUTE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Names the columns of tabsubfunattribute by position and declares the lookups on them. The values
   index okl_serverdb_c_field_tabsubfunattr, so enum and array must keep the same order. The first
   and last entries are also the bounds of the field check in the accessors. */
typedef enum OKL_ENUM_SERVERDB_FIELD_TABSUBFUNATTR {
    em_field_subfunattr_enum = 0,
    em_field_subfunattr_name = 1,
    em_field_subfunattr_codeid = 2,
    em_field_subfunattr_ability = 3,
    em_field_subfunattr_type = 4,
    em_field_subfunattr_relevance = 5,
    em_field_subfunattr_occupied_byte = 6,
    em_field_subfunattr_max = 7,
    em_field_subfunattr_min = 8,
    em_field_subfunattr_adjust_step = 9,
    em_field_subfunattr_start_value = 10,
    em_field_subfunattr_def_value = 11,
    em_field_subfunattr_supper_card = 12
} OKL_ENUM_SERVERDB_FIELD_TABSUBFUNATTR;

int okl_db_subfun_class_get_version(void);
/* qt_field_id is the column returned and where_field_id the column compared with where_value;
   swapping them reverses the lookup. */
int okl_db_subfun_get_record_integer(int qt_field_id, int where_field_id, int where_value);
/* 0 (the buffer, at least 64 bytes, keeps what it held when there is no row), -5, -8. */
int okl_db_subfun_get_record_string(int qt_field_id, int where_field_id, int where_value, char *value);
/* Needs the same 64-byte buffer as okl_db_subfun_get_record_string, which it calls. */
int okl_db_subfun_get_para_name(int subfun_enum, char *name);
int okl_db_subfun_get_para_ability(int subfun_enum);
int okl_db_subfun_get_para_attr_type(int subfun_enum);
int okl_db_subfun_get_para_relevance(int subfun_enum);
int okl_db_subfun_get_para_occupied_byte(int subfun_enum);
int okl_db_subfun_get_para_max(int subfun_enum);
int okl_db_subfun_get_para_min(int subfun_enum);
int okl_db_subfun_get_para_adjust_step(int subfun_enum);
int okl_db_subfun_get_para_start_value(int subfun_enum);
int okl_db_subfun_get_para_def_value(int subfun_enum);
int okl_db_subfun_get_codeID(int subfun_enum);
/* Takes a codeid, not a subfun_enum as the other getters of one argument do. */
int okl_db_subfun_get_enumID(int codeID);

#ifdef __cplusplus
}
#endif

#endif
