// Card control ports, IP type and port operation.
#include <syslog.h>
#include <unistd.h>

#include "okl_dbTableCardNetwork.h"
#include "okl_xbar_card_net_intra.h"

using namespace okl_xbar::cardnet;

// Changes a card's control port, IP type or port state, each with one configure frame through
// send_item. Only the port is compared with the database first, stored afterwards and announced to
// the hardware server; the other two calls just pass on the card's result.
int okl_xbar_set_card_net_port(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_NET_PORT_TYPE type, u16 port)
{
    if (bad_slot(h, slot_id) || (type != em_matrix_net_tcp && type != em_matrix_net_udp))
        return -2;
    const int slot = static_cast<int>(slot_id);
    const bool tcp = type == em_matrix_net_tcp;
    // Both ports are read whichever is being set: one serves the test for an unchanged value, the
    // other the clash test.
    const int tcp_now = okl_db_cardnet_get_tcpport(slot);
    const int udp_now = okl_db_cardnet_get_udpport(slot);
    // A failed read is negative and equals no u16 port, so the change then goes on to the card.
    if ((tcp ? tcp_now : udp_now) == port) {
        syslog(LOG_DEBUG, tcp ? "func=[%s]TCP same value with now;\n" : "func=[%s]UDP same value with now;\n",
               __func__);
        return 0;
    }
    if ((tcp ? udp_now : tcp_now) == port) {
        syslog(LOG_ERR, tcp ? "func=[%s]TCP same value with UDP;\n" : "func=[%s]UDP same value with TCP;\n",
               __func__);
        return -2;
    }
    // The port travels high byte first: 5000 is 0x1388 and goes out as 0x13, 0x88.
    const u8 data[4] = {0, static_cast<u8>(type), static_cast<u8>(port >> 8), static_cast<u8>(port & 0xFF)};
    const int rc = send_item(h, slot_id, kItemPort, data, sizeof(data), __func__);
    // A refused port is neither stored nor announced, so a repeated call is not mistaken for an
    // unchanged value.
    if (rc != 0)
        return rc;
    if (tcp)
        okl_db_cardnet_set_tcpport(slot, port);
    else
        okl_db_cardnet_set_udpport(slot, port);
    okl_xbar_dlltoServer_innersignal_card_network(h, slot_id,
                                                  tcp ? em_matrix_card_param_irq_tcp : em_matrix_card_param_irq_udp);
    return 0;
}

int okl_xbar_set_card_ip_type(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_IP_TYPE type)
{
    if (bad_slot(h, slot_id) || (type != em_matrix_ip_v4 && type != em_matrix_ip_v6))
        return -2;
    const u8 raw = static_cast<u8>(type);
    // Length 0: the type travels as one raw byte.
    return send_item(h, slot_id, kItemIpType, &raw, 0, __func__);
}

int okl_xbar_card_net_operate(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id, EM_MATRIX_NET_PORT_OPERATION op)
{
    // The range test relies on close being the lowest operation and reset the highest.
    if (bad_slot(h, slot_id) || op < em_matrix_net_port_close || op > em_matrix_net_port_reset)
        return -2;
    const u8 raw = static_cast<u8>(op);
    // Length 0 here too: the operation is sent as a single raw byte.
    return send_item(h, slot_id, kItemOperate, &raw, 0, __func__);
}

void okl_xbar_dlltoServer_innersignal_card_network(OBJ_OKL_XBAR_HANDLE *h, u32 slot_id,
                                                   EM_MATRIX_CARD_PARAM_IRQ_TYPE type)
{
    if (h == nullptr)
        return;
    // The event names the type, slot and process but not the new value: TCP (5) on slot 3 with pid
    // 0x1234 packs to 0x05031234.
    okl_xbar_dlltoServer_innersignal(h, OKL_XBAR_ISIG_CARD_PARAM,
                                     OKL_XBAR_ISIG_PACK(static_cast<u32>(type), slot_id, h->pid));
}
