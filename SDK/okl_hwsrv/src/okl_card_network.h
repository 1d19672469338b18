// Network set-up of cards with a network interface: VLAN on the network-switch board,
// MAC and addresses derived from the controller's eth1 (slot added to the last byte),
// port reset, and the card's control ports recorded.
#ifndef OKL_CARD_NETWORK_H
#define OKL_CARD_NETWORK_H

#include "okl_event.h"
#include "okl_module_card.h"

// What the set-up needs of a card. A retry job owns one: it never touches the live card
// object, whose mutex and port records stay where they are.
typedef struct OBJ_CARD_NET_SETUP {
    OBJ_OKL_XBAR_HANDLE *pmatrixDllHandle;
    u32 slot_id;
    EM_MATRIX_CARD_NETWORK network_support;
} OBJ_CARD_NET_SETUP;

OBJ_CARD_NET_SETUP okl_card_net_setup_of(CModuleCard *card);

// The whole set-up: the sum of its steps' results (0 when all succeeded; an unreadable
// eth1 value counts as a failure). 0 at once for a card without network support.
int okl_card_work_init_check_network(CModuleCard *card);
int okl_card_work_init_check_network_rec(const OBJ_CARD_NET_SETUP *rec);
// One retry of the set-up, 30 s later, as a one-shot job. 0 when armed.
int okl_card_work_schedule_network_retry(const OBJ_CARD_NET_SETUP *rec);
// The job: runs the set-up on the record the job owns.
void okl_card_work_init_network(okl_event_param_t *param);

// MAC, and address, mask and gateway, derived and sent; 0 without network support, -1
// when the eth1 value cannot be read (nothing is sent), else the send's result.
int okl_card_work_auto_set_netmac(CModuleCard *card);
int okl_card_work_auto_set_netip(CModuleCard *card);
int okl_card_work_auto_set_netmac_rec(const OBJ_CARD_NET_SETUP *rec);
int okl_card_work_auto_set_netip_rec(const OBJ_CARD_NET_SETUP *rec);

// One value of the controller's interface eth<eth> through the network-settings tool:
// the MAC as six hexadecimal bytes joined by ':', the others as four decimal numbers
// 0..255 joined by '.'. Returns the number of values on the line (at most buflen are
// stored), -1 null arguments, -3 the tool cannot be run, -4 no line, -5 a line that is
// over-long or not such numbers.
int okl_manager_get_netstring_fromdb(int eth, const char *name, u8 *buf, int buflen);
// The parsing alone, for a line already read.
int okl_manager_parse_netstring(const char *name, const char *line, u8 *buf, int buflen);

#endif
