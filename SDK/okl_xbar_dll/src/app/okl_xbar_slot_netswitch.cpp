// VLAN of the network-switch port that a slot's card is wired to.
#include <syslog.h>

#include "okl_xbar_port_param.h"
#include "okl_xbar_slot.h"

// Slot (101 and 102: the controller's own ports) to network-switch port.
const OKL_XBAR_OBJ_PORT2NETSWITCH m_matrix_port2netswitch_port[OKL_XBAR_NETSWITCH_ROWS] = {
    {101, 11}, {102, 10}, {1, 9},   {2, 8},   {3, 7},   {4, 6},   {5, 5},   {6, 4},   {7, 2},   {8, 1},
    {9, 3},    {10, 23},  {11, 24}, {12, 22}, {13, 21}, {14, 20}, {15, 19}, {16, 18}, {17, 17}, {0, 0}};

namespace {
// Pseudo-ports of the network-switch board's parameters: 500 + switch port.
constexpr u32 kNetswitchPseudoPort = 500;
}  // namespace

// Finds the switch port by slot, then stores one value for it through the port-parameter service.
// Slot 7 is wired to switch port 2, so its value goes to pseudo-port 502.
int okl_xbar_set_netswitch_vlan(OBJ_OKL_XBAR_HANDLE *handle, u16 objslotid, const u8 *vlanlist, u16 datalen)
{
    if (handle == nullptr || vlanlist == nullptr)
        return -2;
    u8 sw_port = 0;
    for (const OKL_XBAR_OBJ_PORT2NETSWITCH &row : m_matrix_port2netswitch_port) {
        if (row.slot_id == objslotid) {
            sw_port = row.netswitch_port;
            break;
        }
    }
    // Covers a slot that is not in the table and also objslotid 0, which matches the closing row
    // {0, 0} and so yields port 0.
    if (sw_port == 0)
        return -2;
    u32 value = 0;
    // The list is reduced to one number: the bytes 1 and 2 give 3, and an empty list gives 0,
    // which is still sent.
    for (u16 i = 0; i < datalen; ++i)
        value += vlanlist[i];
    const int rc = okl_xbar_set_port_parameter_value(handle, kNetswitchPseudoPort + sw_port, em_netswitch_port_vlan,
                                                     value);
    // A failure is only logged, one line per list byte, so an empty list logs nothing; the return
    // value stays datalen.
    if (rc < 0) {
        for (u16 i = 0; i < datalen; ++i)
            syslog(LOG_INFO, "func=[%s]set netswitch port %d vlan %d res %d", __func__, sw_port, vlanlist[i], rc);
    }
    return datalen;
}

int okl_xbar_get_netswitch_vlan(OBJ_OKL_XBAR_HANDLE *handle, u16 objslotid, u8 *vlanlist, u16 bufflen)
{
    (void)handle;
    (void)objslotid;
    (void)vlanlist;
    (void)bufflen;
    return 0;
}
