/* Card segments card_<slot>_cfg.segment: type, name, firmware, link mode and the card's
 * own network interface; network members are updated in place. */
#ifndef OKL_SEGMENT_CARD_H
#define OKL_SEGMENT_CARD_H

#include <cstdio>
#include <string>

#include "okl_basemmap.h"

/* Declares how the per-slot card segments are created, built, updated in place, written to a file
   and destroyed, and numbers the network values an update can pick. Updates take an optional note
   for the notification text. Selectors are plain ints, so the compiler does not tell this list
   from the matrix one: 1 is em_seg_update_card_eth0_ip here but em_seg_update_matrix_name there. */
typedef enum EM_SEGMENT_UPDATE_CARD {
    em_seg_update_card_eth0_mac = 0,
    em_seg_update_card_eth0_ip,
    em_seg_update_card_eth0_mask,
    em_seg_update_card_eth0_gateway,
    em_seg_update_card_eth0_tcpport,
    em_seg_update_card_eth0_udpport,
    em_seg_update_card_eth0_eth
} EM_SEGMENT_UPDATE_CARD;

/* Both arrays have seven entries, as many as the enum has values (0 to 6). */
extern const char *const okl_c_cfgf_update_cfgfile_card_Ethernet_name[7];
extern const char *const okl_c_cfgf_update_cfgfile_card_Ethernet_q7cmd[7];

int okl_segment_card_create(void);
void okl_segment_card_destroy(void);
int okl_segment_card_config_build(void);
int okl_segment_card_config_build_slot(u32 slot);
int okl_segment_card_update(u32 slot, std::string *note);
/* The notification's length (0 without note); negative on failure. */
int okl_segment_card_update_network(u32 slot, int selector, std::string *note);
int okl_segment_card_writefile(FILE *fp, u32 slot);
int okl_mmapjson_card_ethnet_get_string(char *data, const char *key, char **place);
int okl_cfgf_build_cfgfile_card(std::string *out, u32 slot);
int okl_cfgf_bulid_cfgfile_card(std::string *out, u32 slot);
int okl_cfgf_bulid_cfgfile_errorcard(std::string *out, u32 slot, int error_code);
int okl_cfgf_build_cfgfile_card_network(std::string *out, u32 slot);
int okl_segment_card_update_comm_ethnet(u32 slot, int selector, std::string *note);
int okl_segment_card_update_card_ethnet(u32 slot, std::string *note);

#endif
