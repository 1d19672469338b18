/* tabinnersignallog: a log of inner signals (nothing in the system fills it). */
#ifndef OKL_DBTABLESIGNALLOG_H
#define OKL_DBTABLESIGNALLOG_H

#ifdef __cplusplus
extern "C" {
#endif

int okl_db_signallog_class_get_version(void);
void okl_db_signallog_clearTable(void);
int okl_db_signallog_get_record_number(void);
int okl_db_signallog_add_record(int src, int src_parameter, int src_bitmap);

#ifdef __cplusplus
}
#endif

#endif
