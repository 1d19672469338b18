/* Wrappers of the outside tools okl_version (versions) and okl_ifcfg (host network
 * settings), both run without a shell through the base library's device-tool calls. */
#ifndef OKL_BASESHELLTOOL_H
#define OKL_BASESHELLTOOL_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum EM_OKL_SHELL_IFCFG_ETH { em_shell_ifcfg_eth0 = 0, em_shell_ifcfg_eth1 = 1 } EM_OKL_SHELL_IFCFG_ETH;

typedef enum EM_OKL_SHELL_IFCFG_FLAG {
    em_shell_ifcfg_eth_MAC = 0,
    em_shell_ifcfg_eth_IP = 1,
    em_shell_ifcfg_eth_MASK = 2,
    em_shell_ifcfg_eth_GATE = 3,
    em_shell_ifcfg_eth_TCPPORT = 4,
    em_shell_ifcfg_eth_UDPPORT = 5,
    em_shell_ifcfg_eth_DHCP = 6
} EM_OKL_SHELL_IFCFG_FLAG;

extern const char *const okl_c_ifcfg_param_name[7];

/* 0; -1 a null argument; -2 the tool cannot be started; -3 it printed nothing. */
int okl_shell_get_version(const char *name, int *major, int *minor, int *build);
void okl_shell_set_version(const char *name, int major, int minor, int build);
/* The length of the text read; -1 null buffer; -2 buffer under 64 bytes or eth1 with a
 * value above 3; -3 the tool cannot be started; -4 it printed nothing. */
int okl_shell_get_ifcfg(int eth, int flag, char *buf, int buflen);
/* 0; -1 null text; -2 eth1 with a value above 3. */
int okl_shell_set_ifcfg(int eth, int flag, const char *value);

#ifdef __cplusplus
}
#endif

#endif
