// Shared pieces of the application-database units.
#ifndef OKL_NLV_DBTABLE_INTRA_H
#define OKL_NLV_DBTABLE_INTRA_H

#include <string>

#include "okl_nlv_dbtable.h"

extern CEXDB_OBJ g_nelvor_dbobj;
extern CEXDB_OBJ m_nelvor_echocmd_dbobj;

namespace nlvdb {

// A statement composed from the name arrays and numbers (128 bytes at most).
std::string compose(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Integer read: the stored value, start when no row matches, fail when the query fails.
int query_int(const std::string &sql, int start, int fail);
// Write: 0, or -8 when the statement fails.
int exec(const std::string &sql);

}  // namespace nlvdb

#endif
