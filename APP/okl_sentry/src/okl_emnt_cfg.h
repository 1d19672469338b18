/* The temperature tuning file /nandflash/config/temperature_check.cfg: four values, of
 * which temp_retain_time paces the fan-level rule; created, read and watched. */
#ifndef OKL_EMNT_CFG_H
#define OKL_EMNT_CFG_H

#include <cstddef>
#include <string>

typedef struct OKL_EMNT_POLL_FD_INFO_OBJ {
    int nfds;
    int fd;
    int watch_fd;
} OKL_EMNT_POLL_FD_INFO_OBJ;

extern OKL_EMNT_POLL_FD_INFO_OBJ fd_info;
extern int okl_emnt_temp_base_val;
extern int okl_emnt_temp_retain_time;
extern int okl_emnt_temp_set_fanlevel_step;
extern int okl_emnt_variance_threshold;

/* Scans text as the file's four lines into values[4]; returns how many leading values
 * were found (4 for a whole file). A number out of int range ends the scan. */
int okl_emnt_cfg_scan(const char *text, size_t len, int values[4]);
/* The file text of four values. */
std::string okl_emnt_cfg_text(int base, int retain, int step, int variance);

void okl_emnt_emonitor_cfg_init();
int sys_read_emonitor_cfg();
int sys_creat_emonitor_cfg();
void sys_check_emonitor_cfg();
void handle_events(int fd, int watch, int count, unsigned mask);
void okl_emnt_emonitor_cfg_close();

#endif
