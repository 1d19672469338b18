/* The matrix and communication segment matrix_cfg.segment: device identity from
 * okl_hub.db, firmware version, host network settings and the RS-232 speed. */
#ifndef OKL_SEGMENT_MATRIX_H
#define OKL_SEGMENT_MATRIX_H

#include <cstdio>
#include <string>

#include "okl_basemmap.h"

/* Numbers the updatable parts of the matrix segment and declares the functions that build, look up
   and rewrite them. The order of the values is part of the logic: updates compare selectors by
   range and subtract em_seg_update_matrix_eth0 or em_seg_update_matrix_eth1 to get the member, so
   both groups must stay consecutive and in the same order. Callers create the segment, build it
   and then send updates. */
typedef enum EM_SEGMENT_UPDATE_MATRIX {
    em_seg_update_matrix_model = 0,
    em_seg_update_matrix_name,
    em_seg_update_matrix_sn,
    em_seg_update_matrix_serial0_baud,
    em_seg_update_matrix_eth0,
    em_seg_update_matrix_eth0_mac,
    em_seg_update_matrix_eth0_ip,
    em_seg_update_matrix_eth0_mask,
    em_seg_update_matrix_eth0_gateway,
    em_seg_update_matrix_eth0_tcpport,
    em_seg_update_matrix_eth0_udpport,
    em_seg_update_matrix_eth0_dhcp,
    em_seg_update_matrix_eth1,
    em_seg_update_matrix_eth1_mac,
    em_seg_update_matrix_eth1_ip,
    em_seg_update_matrix_eth1_mask,
    em_seg_update_matrix_eth1_gateway,
    em_seg_update_matrix_eth1_tcpport,
    em_seg_update_matrix_eth1_udpport,
    em_seg_update_matrix_eth1_dhcp
} EM_SEGMENT_UPDATE_MATRIX;

/* The marks are literal pieces of the built text, punctuation included. A blank added by a
   builder, or a changed order of the objects, would keep the lookups from finding their range. */
#define OKL_MMAPJSON_MATRIX_PART_START "\"matrix\":{"
#define OKL_MMAPJSON_MATRIX_PART_END "},\"communication\":"
#define OKL_MMAPJSON_COMM_PART_START "\"communication\":{"
#define OKL_MMAPJSON_COMM_PART_END "}}"
#define OKL_MMAPJSON_COMM_ETH_PART_START "{\"Ethernet\":["
#define OKL_MMAPJSON_COMM_ETH_PART_END "],\"serial\":["
#define OKL_MMAPJSON_COMM_UART_PART_START "],\"serial\":["
#define OKL_MMAPJSON_COMM_UART_PART_END "}}"

extern const char *const okl_c_cfgf_build_cfgfile_comm_Ethernet_name[7];
extern const char *const okl_c_cfgf_build_cfgfile_comm_Ethernet_q7cmd[7];

int okl_segment_matrix_create(void);
void okl_segment_matrix_destroy(void);
int okl_segment_matrix_config_build(void);
/* The notification's length (0 without note or when the change has none); negative on
 * failure. */
int okl_segment_matrix_update(int selector, std::string *note);
int okl_segment_matrix_writefile(FILE *fp);
bool okl_segment_matrix_valid(void);
int okl_cfgf_build_cfgfile_matrix(std::string *out);
int okl_cfgf_build_cfgfile_communication(std::string *out);
int okl_cfgf_build_cfgfile_comm_Ethernet(std::string *out);
int okl_cfgf_build_cfgfile_comm_serial(std::string *out);
int okl_mmapjson_matrix_get_string(char *data, const char *key, char **place);
int okl_mmapjson_communication_get_string(char *data, const char *key, char **place);
/* okl_segment_matrix_update picks among these three by selector: 0 to 2, then 3, then 4 to 16. */
int okl_segment_matrix_update_base(int selector, std::string *note);
int okl_segment_matrix_update_comm_serial(int selector, std::string *note);
int okl_segment_matrix_update_comm_ethnet(int selector, std::string *note);

#endif
