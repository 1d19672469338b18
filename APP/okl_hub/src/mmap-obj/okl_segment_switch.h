/* Routing and preset segments: route_cfg.segment ("routing") and macro_1_cfg.segment ..
 * macro_60_cfg.segment ("id" and "value" of each preset). Notification texts are
 * appended to *note (without "#ext-echo-cmd "). */
#ifndef OKL_SEGMENT_SWITCH_H
#define OKL_SEGMENT_SWITCH_H

#include <cstdio>
#include <string>

#include "okl_basemmap.h"

#define OKL_SEGMENT_MACRO_NUMBER 60

int okl_segment_switch_create(void);
void okl_segment_switch_destroy(void);
int okl_segment_switch_config_build(void);
int okl_segment_switch_config_build_routing(void);
int okl_segment_switch_config_build_macro(int preset);
/* The notification's length (0 without note); -1 segment not valid or medium not 0/1;
 * -2 the route is not in the fragment. */
int okl_segment_routing_update(int medium, u32 output, s32 input, std::string *note);
int okl_segment_routing_reset(void);
/* The notification's length (0 without note); -1 bad preset or unmapped segment. */
int okl_segment_macro_update(int preset, std::string *note);
/* number 0: the routes, 1..60 a preset. */
int okl_segment_switch_writefile(FILE *fp, int number);
int okl_mmapjson_routing_get_string(char *data, const char *key, char **place);
/* The fragments; -1 without the library handle (route) or for a bad preset. */
int okl_cfgf_build_cfgfile_routing(std::string *out);
int okl_cfgf_build_cfgfile_macro(std::string *out, int preset);
/* Whether the route segment holds a valid fragment. */
bool okl_segment_routing_valid(void);

#endif
