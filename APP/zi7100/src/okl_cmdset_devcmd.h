/* Handlers of the network, module and environment commands and the functions they share
 * with other units (declared apart from okl_cmdset_subfunc.h, which other command families
 * extend). */
#ifndef OKL_CMDSET_DEVCMD_H
#define OKL_CMDSET_DEVCMD_H

#include "okl_cmdset.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- network ------------------------------------------------------------------------ */

/* 0 valid; 1 loopback, 2 first octet 255, 6 all zero, 7 multicast and above, 8 equal to
 * the comparison (when given), 9 an octet outside 0..255. */
int Q7100_CheckIPValid(const int *address, const int *comparison);
/* 0 valid; 1 octet out of range, 2 top bit clear, 3 not contiguous, 4 fewer than 3 or
 * more than 30 one bits. */
int Q7100_CheckMaskValid(const int *mask);
/* 0 valid; 1 equal to the address; 2 outside the address's subnet. */
int Q7100_CheckGatewayValid(const int *address, const int *mask, const int *gateway);

/* First output line of "okl_ifcfg eth<iface> <key>" without its line end: 0; -1 missing
 * key or buffer; -2 interface outside 0..1 or a buffer under 64 bytes; -3 the tool cannot
 * be started; -4 it printed nothing. */
int okl_cmdset_get_netstring_fromdb(int iface, const char *key, char *out, int outlen);
/* eth0's control port (type 1 TCP, else UDP), or the negative result of the read. */
int okl_cmdset_get_eth_port_fromdb(int type);
/* 1 when the port may be taken (type 1 TCP, else UDP), 0 when something listens on it or
 * the listening sockets cannot be listed. */
int okl_cmdset_os_pornumber_is_free(int type, int port);
/* Second output line of one ping (kept with its line end): its length, or -1 when ping
 * printed nothing. */
int okl_net_ping(const char *address, char *out, int outlen);

void okl_cmdset_get_ipv4_parameter(OBJ_Q7_MSG *session, int iface, const char *key);
void okl_cmdset_get_matrix_mac(OBJ_Q7_MSG *session, int id, int with_id);
void okl_cmdset_set_matrix_mac(OBJ_Q7_MSG *session, int id, const int *mac, int with_id);
void okl_cmdset_set_matrix_eth_port(OBJ_Q7_MSG *session, int id, int type, int port, int with_id);
void okl_cmdset_get_ext_net_cfg(OBJ_Q7_MSG *session);
void okl_cmdset_set_net_cfg(OBJ_Q7_MSG *session);

void okl_cmdset_get_net_ip(OBJ_Q7_MSG *session);
void okl_cmdset_get_net_mask(OBJ_Q7_MSG *session);
void okl_cmdset_get_net_gate(OBJ_Q7_MSG *session);
void okl_cmdset_get_net_dhcp(OBJ_Q7_MSG *session);
void okl_cmdset_get_net_mac(OBJ_Q7_MSG *session);
void okl_cmdset_get_net_cfg(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_net_mac(OBJ_Q7_MSG *session);
void okl_cmdset_get_eth_port(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_eth_port(OBJ_Q7_MSG *session);
void okl_cmdset_set_net_ip(OBJ_Q7_MSG *session);
void okl_cmdset_set_net_mask(OBJ_Q7_MSG *session);
void okl_cmdset_set_net_gate(OBJ_Q7_MSG *session);
void okl_cmdset_set_net_dhcp(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_net_cfg(OBJ_Q7_MSG *session);
void okl_cmdset_set_net_mac(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_net_mac(OBJ_Q7_MSG *session);
void okl_cmdset_set_eth_port(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_eth_port(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_ping(OBJ_Q7_MSG *session);
void okl_cmdset_force_netcfg(OBJ_Q7_MSG *session);

/* ---- modules and cards -------------------------------------------------------------- */

void okl_cmdset_module_info(OBJ_Q7_MSG *session);
void okl_cmdset_module_type(OBJ_Q7_MSG *session);
void okl_cmdset_module_ver(OBJ_Q7_MSG *session);
void okl_cmdset_module_help(OBJ_Q7_MSG *session);
void okl_cmdset_get_module_uart(OBJ_Q7_MSG *session);
void okl_cmdset_get_module_dbg(OBJ_Q7_MSG *session);
void okl_cmdset_get_module_reg(OBJ_Q7_MSG *session);
void okl_cmdset_set_module_reg(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_port_para(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_port_para(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_module_version(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_module_version_all(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_module_version(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_commit(OBJ_Q7_MSG *session);
/* The controller's kernel version: 1.0.1 for a 2018 kernel, else 1.0.0. */
void okl_cmdset_get_os_version(int *version);
/* "uname -a" into buffer (length at least 32): its length, -1. */
int okl_cmdset_get_ext_kernel_info_string(char *buffer, int length);

/* ---- environment -------------------------------------------------------------------- */

void okl_cmdset_get_fan_level(OBJ_Q7_MSG *session);
void okl_cmdset_set_fan_level(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_psu(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_psu_buzzer(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_psu_buzzer(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_poe(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_poe(OBJ_Q7_MSG *session);
void okl_cmdset_set_ext_enm_step(OBJ_Q7_MSG *session);
/* The 48 V supply line ("0,ON,OK" ...): 0 sent, -1 an error was answered. */
int okl_cmdset_get_poe_current_status(OBJ_Q7_MSG *session);
void okl_cmdset_get_hwtemp(OBJ_Q7_MSG *session);
void okl_cmdset_get_ext_power(OBJ_Q7_MSG *session);

#ifdef __cplusplus
}
#endif

#endif
