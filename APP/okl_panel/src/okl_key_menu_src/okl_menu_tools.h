/* Outside tools and files the panel reaches: okl_version, okl_ifcfg and the EDID scripts
 * (run with argument lists, never through a shell), and the reboot flag. */
#ifndef OKL_MENU_TOOLS_H
#define OKL_MENU_TOOLS_H

#include "okl_types.h"

/* Runs the program and copies the first line it prints into buf: at most len - 1
 * characters, the line end included when it fits, always terminated. 0, or -1 when the
 * program cannot be started or prints nothing (buf is then left as it was). */
int myokl_btool_system(const char *const argv[], char *buf, int len);
int my_version_okl_btool_system(const char *const argv[], char *buf, int len);
/* Runs the program and waits; its output is not used. */
void okl_menu_run_tool(const char *const argv[]);
/* Writes "1\n" (reset) or "2\n" (factory) as the whole content of /tmp/okl_q7_reboot.flag;
 * 0 or -1. */
int okl_menu_write_reboot_flag(int option);

#endif
