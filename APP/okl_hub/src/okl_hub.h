/* okl_hub's program frame: start-up, the 20 ms main loop with its once-a-second
 * supervision tick, the reboot flag, the key-test hook, the command FIFO and the stop. */
#ifndef OKL_HUB_H
#define OKL_HUB_H

#include "okl_types.h"

#define OKL_HUB_CMD_FIFO "/var/run/okl_hub.stdin"
#define OKL_HUB_REBOOT_FLAG "/tmp/okl_q7_reboot.flag"
#define OKL_HUB_KBTEST_FLAG "/tmp/test_kb.flag"
#define OKL_HUB_KBTEST_RECORD "/tmp/test_kb.record"

int okl_hub_main(void);
void okl_hub_init(void);
int sys_init(void);
void sys_update_version(void);
void sys_initbroadcast(void);
void sys_delay(u16 ms);
void sys_destroy(void);
int okl_xbar_irq_check_reset(void);
int okl_xbar_check_kb_testing(void);
void okl_xbar_loop_stdin(void);

#endif
