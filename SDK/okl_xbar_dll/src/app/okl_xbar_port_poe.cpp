// PoE state of a port, as its card reports it in the PoE parameter.
#include "okl_xbar_group.h"
#include "okl_xbar_port_param.h"

int okl_xbar_get_port_poe(OBJ_OKL_XBAR_HANDLE *handle, u32 port_id)
{
    u32 value = 0;
    u16 count = 0;
    const int rc = okl_xbar_get_port_parameter_value(handle, port_id, em_poe_status, &value, 1, &count);
    if (rc < 0)
        return rc;
    // Only bit 0 says "on"; the card keeps other state in the higher bits.
    return static_cast<int>(value & 1u);
}
