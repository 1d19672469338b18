/* Supervisor of the six control servers: the child table, its state machine, the start
 * of a child on its FIFO pair, reaping by pid, restart commands and the line writer that
 * puts notification and query lines on the children's standard input. */
#ifndef OKL_NLV_DAEMONS_H
#define OKL_NLV_DAEMONS_H

#include <sys/types.h>

#include <chrono>
#include <string>

#include "okl_types.h"

typedef enum EM_OKL_NLV_PROC_PORT_TYPE {
    em_okl_nlv_proc_port_none = 0,
    em_okl_nlv_proc_port_ir = 1,
    em_okl_nlv_proc_port_uart = 2,
    em_okl_nlv_proc_port_usb = 3,
    em_okl_nlv_proc_port_udp = 4,
    em_okl_nlv_proc_port_tcp = 5,
    em_okl_nlv_proc_port_client_udp = 6,
    em_okl_nlv_proc_port_client_tcp = 7
} EM_OKL_NLV_PROC_PORT_TYPE;

typedef enum EM_OKL_NLV_PROC_STAT {
    em_okl_nlv_proc_stat_have_stop = -1,
    em_okl_nlv_proc_stat_will_run = 0,
    em_okl_nlv_proc_stat_run = 1,
    em_okl_nlv_proc_stat_exit_0 = 2,
    em_okl_nlv_proc_stat_exit_1 = 3,
    em_okl_nlv_proc_stat_exit_2 = 4,
    em_okl_nlv_proc_stat_will_update = 5,
    em_okl_nlv_proc_stat_exit_other = 6
} EM_OKL_NLV_PROC_STAT;

#define OKL_NLV_DAEMONS_NUMBER 6
/* Longest line from "#" to CR (the servers' line parsers hold 256 bytes). */
#define OKL_NLV_LINE_MAX 256

typedef struct OBJ_OKL_NLV_DAEMONS_PROCESS {
    pid_t id;
    EM_OKL_NLV_PROC_PORT_TYPE comm_port_type;
    const char *name;
    const char *argv[10];
    const char *std_pipin;
    const char *std_pipout;
    int stdinfd;
    int stdoutfd;
    int exit_value;
    EM_OKL_NLV_PROC_STAT stat;
    /* start-up back-off of a child that fails again right after its start */
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point not_before;
    int quick_failures;
    bool restart_requested;
    bool held_logged;
} OBJ_OKL_NLV_DAEMONS_PROCESS;

typedef struct OBJ_OKL_NLV_DAEMONS_STAT_HANDLE {
    EM_OKL_NLV_PROC_STAT stat;
    EM_OKL_NLV_PROC_STAT (*stat_handle)(OBJ_OKL_NLV_DAEMONS_PROCESS *proc);
} OBJ_OKL_NLV_DAEMONS_STAT_HANDLE;

extern OBJ_OKL_NLV_DAEMONS_PROCESS m_okl_nlv_daemons_process_list[OKL_NLV_DAEMONS_NUMBER];

/* Installs the SIGCHLD handler (it only records that a child ended). */
void okl_nlv_daemons_init(void);
/* One supervision pass; bit map of running children (row 0 in bit 5 .. row 5 in bit 0). */
int okl_nlv_daemons_polling_stat(void);
/* Collects the children that ended (by their pids); the main loop calls it when the
 * SIGCHLD handler recorded one and in every supervision pass. */
void okl_nlv_daemons_reap(void);
bool okl_nlv_daemons_child_ended(void);
/* Writes every complete line of text ("#" .. CR) to every running child; the rest of the
 * text (an unfinished line) is returned through tail when given, else dropped. */
void okl_nlv_daemons_send_msg2son(pid_t mask_pid, const char *text, int len, const u32 *thread_id,
                                  std::string *tail = nullptr);
void okl_nlv_daemons_destory(void);

int okl_daemons_get_uart_param(std::string *arg);
int okl_daemons_get_udp_param(std::string *arg);
int okl_daemons_get_tcp_param(std::string *arg);
int okl_daemons_get_eth_port_fromdb(int tcp);
int okl_daemons_get_netstring_fromdb(const char *key, char *buf, int buflen);
void okl_xbar_irq_sys_reset_uart(void);
void okl_xbar_irq_sys_reset_ethport(int udp);

#endif
