/* PoE state of every port on a working PoE-capable card. */
#ifndef OKL_EMNT_PORTPOE_H
#define OKL_EMNT_PORTPOE_H

#include <vector>

#include "okl_emnt_types.h"
#include "okl_xbar_dll_for_app.h"

extern std::vector<OKL_EMNT_BASE_OBJ> m_portpoe_obj;

/* Card types that feed power over their ports. */
bool okl_emnt_portpoe_capable(int type_id);
void okl_emnt_portpoe_init(OBJ_OKL_XBAR_HANDLE *handle, const int *count);
void okl_emnt_portpoe_destroy();
int okl_emnt_portpoe_check_oneport(OBJ_OKL_XBAR_HANDLE *handle, int port, OKL_EMNT_BASE_OBJ *rec);
void okl_emnt_portpoe_auto_check(OBJ_OKL_XBAR_HANDLE *handle);

#endif
