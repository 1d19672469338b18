/* Port segments port_<port>_cfg.segment: number, direction, audio capability, EDID and
 * the value of every card parameter of the port. */
#ifndef OKL_SEGMENT_PORT_H
#define OKL_SEGMENT_PORT_H

#include <cstdio>
#include <string>

#include "okl_basemmap.h"

/* Event codes of the port-parameter event besides the parameter ids. */
#define OKL_SEG_PORT_CODE_ALL 0
#define OKL_SEG_PORT_CODE_EDID 235
#define OKL_SEG_PORT_CODE_RESET 236
#define OKL_SEG_PORT_EDID_SID 300

int okl_segment_port_create(void);
void okl_segment_port_destroy(void);
int okl_segment_port_config_build(void);
int okl_segment_port_config_build_port(u32 port);
int okl_segment_port_reset(u32 port, std::string *note);
/* The notification's length, 0 when there is none, -1 without list or handle or for a
 * bad port. */
int okl_segment_port_update_sfun(u32 port, int id, std::string *note);
int okl_segment_port_check_subfun_relevance(u32 port, int id);
int okl_segment_port_writefile(FILE *fp, u32 port);
int okl_mmapjson_port_sfun_get_string(char *data, const char *key, char **place);
int okl_segment_port_update_edid(u32 port);
int okl_segment_port_update_subparameter(u32 port, int id, std::string *note);
int okl_segment_port_get_echo_cmd(u32 port, int id, u32 value, std::string *note);
int okl_segment_port_sfun_check_relevance(u32 port, int id);
int okl_cfgf_build_cfgfile_port(std::string *out, u32 port);

#endif
