// Fresh arguments of the restarted servers: RS-232 speed and the extra network ports.
#include <cstdlib>
#include <string>

#include "okl_devtools.h"
#include "okl_hub_text.h"
#include "okl_nlv_daemons.h"
#include "okl_nlv_dbtable.h"

// Reads the stored serial rate and network ports, replaces unusable values with defaults, and
// gives each result both as the return value and, when arg is given, as argument text ending in a
// space. The two port getters share one path: okl_daemons_get_eth_port_fromdb picks the key, and
// its negative error codes fall into the same range check as a bad port.
int okl_daemons_get_uart_param(std::string *arg)
{
    int rate = okl_nlvdb_device_get_uart_rate(0);
    if (rate <= 0)
        rate = 115200;
    if (arg)
        *arg = okl_fmt("%d ", rate);
    return rate;
}

int okl_daemons_get_netstring_fromdb(const char *key, char *buf, int buflen)
{
    if (key == nullptr || buf == nullptr)
        return -1;
    if (buflen < 64)
        return -2;
    const int rc = okl_ifcfg_get("eth0", key, buf, buflen);
    if (rc == -3)
        return -3;
    if (rc < 0)
        return -4;
    return 0;
}

int okl_daemons_get_eth_port_fromdb(int tcp)
{
    char buf[64] = {0};
    const int rc = okl_daemons_get_netstring_fromdb(tcp == 1 ? "TCP_PORT" : "UDP_PORT", buf, sizeof buf);
    if (rc < 0)
        return rc;
    return atoi(buf);
}

int okl_daemons_get_udp_param(std::string *arg)
{
    int port = okl_daemons_get_eth_port_fromdb(0);
    if (port < 1 || port > 65535)
        port = 50000;
    // The default port is given as 0. A failed read of -4 therefore becomes 50000 and then 0,
    // while a stored 4001 stays 4001.
    if (port == 50000)
        port = 0;
    if (arg)
        *arg = okl_fmt("%d ", port);
    return port;
}

int okl_daemons_get_tcp_param(std::string *arg)
{
    int port = okl_daemons_get_eth_port_fromdb(1);
    if (port < 1 || port > 65535)
        port = 5000;
    if (port == 5000 || port == 6000)
        port = 0;
    if (arg)
        *arg = okl_fmt("%d ", port);
    return port;
}
