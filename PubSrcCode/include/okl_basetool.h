/* Tool unit: clock, millisecond tick, CRC-16, hex text, small text edits, nibble split,
 * process helpers, shell and argv runners, network-argument checks. No state. */
#ifndef OKL_BASETOOL_H
#define OKL_BASETOOL_H

#include <stdio.h>
#include <sys/time.h>
#include <linux/rtc.h>
#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int okl_bstool_class_get_version(void);

/* clock, tick, CRC-16 */
/* /dev/rtc0 and the file of okl_btool_file_crc16 are device paths, mapped under the root
 * here (a path already under the root is taken as it is). A regular file at <root>/dev/rtc0
 * is a simulated clock (set and read like the device's; a date the driver would refuse
 * fails); without it the clock cannot be opened (-1). */
int okl_btool_get_rc(struct rtc_time *tm);
int okl_btool_set_rc(const struct rtc_time *tm);
int okl_btool_set_rc2s(void);
int okl_btool_set_s2rc(void);
u32 okl_btool_get_runtime(void);
u32 okl_btool_passtime(u32 start_time_value);
u32 okl_btool_timestep(const struct timeval *time_start, const struct timeval *time_end);
void okl_btool_printtimer(void);
u16 okl_btool_do_crc16(u16 crc_val, const u8 *message, u32 len);
long okl_btool_get_file_size(int fd);
u16 okl_btool_file_crc16(const char *path);
double okl_btool_get_variance(const double *array, int len);
double okl_btool_get_average(const double *array, int len);

/* hex dumps */
void okl_btool_print_buffer(const u8 *buffer, int buflen);
void okl_btool_print_buffer_noCaption(const u8 *buffer, int buflen);
void okl_btool_fprint_buffer_noCaption(FILE *fp, const u8 *buffer, int buflen);

/* hex text */
u8 okl_btool_strhex2Dec(char strhex);
u8 okl_btool_oneByteHEXStringToByte(const char *hex_string);
u16 okl_btool_oneByteHEXStringToInteger(const char *hex_string);
u16 okl_btool_HEXStringToUINT16(const char *hex_string);
int okl_btool_getHexCmd_fromHexString(const char *strbuffer, u8 *get_cmd_buffer, int cmdbufferLen);
int okl_btool_scanef_hex_array(const char *sor_char_buffer, const char *interval_flag, u8 *des_data_buffer,
                               int des_data_buf_len, int *get_des_data_len);
int okl_btool_sprintf_hex_array(char *des_char_buffer, int char_buf_len, const u8 *sor_data_buffer,
                                int sor_data_len, const char *interval_flag);
int okl_btool_is_HEX_string(const char *pstrbuffer, int strlen);
int okl_btool_is_Number_string(const char *pstrbuffer, int strlen);
int okl_btool_is_valid_number_string(const char *pstrbuffer, int strlen, const char *special_char_buffer,
                                     int specharlen);

/* text edits, in place */
void okl_btool_change_WebMark(char *str);
int okl_btool_strB2b(char *str, int len);
int okl_btool_delete_lineflag(char *strLine);
void okl_btool_delete_SPChar(char *str);
void okl_btool_del_str_0A0D(char *str);
int okl_btool_get_SPChar_place(const char *str, u16 *spchar_place_buffer, int buflen);
void okl_btool_rollback(u8 *buffer, int datalen);
int okl_btool_strcmp(const char *st1, const char *st2);

/* nibble split of card-link payloads */
int okl_btool_split_high_and_low(const u8 *src_str, int src_len, u8 *dest_str, int dest_buf_len);
int okl_btool_combine_high_and_low(const u8 *src_str, int src_len, u8 *dest_str, int dest_buf_len);

/* process and shell. okl_btool_system, _system_sh and _get_shell_back run fixed command
 * texts only; commands that carry outside text go through the argv runners below. */
char *okl_btool_get_self_special_file(const char *prefix, char *buff, int bufflen);
int okl_btool_system(const char *shcmd);
int okl_btool_system_sh(const char *shcmd, int cnt);
int okl_btool_get_shell_back(const char *shcmd, char *back, int backbufflen);

/* argv runners (no shell). argv[0] is looked up on PATH unless it holds a '/'. The child's
 * standard input is /dev/null and its signals start unblocked at their default actions.
 * While a runner waits for its child, SIGCHLD is at its default action (as with
 * okl_btool_system), so neither an ignored SIGCHLD nor a reaping handler takes the status.
 * okl_btool_run_argv waits and returns the exit status (0..255), 128 + signal for a
 * killed child, or -1 when the program cannot be started.
 * okl_btool_run_argv_bg starts the program without waiting (the child is reaped by
 * whoever reaps the caller's children); returns the child's pid or -1.
 * okl_btool_run_argv_back waits and gathers standard output like okl_btool_get_shell_back:
 * at most backbufflen - 1 characters, always terminated; returns the length, or -1 when
 * the program cannot be started. *status (when not null) gets the exit status. */
int okl_btool_run_argv(const char *const argv[]);
int okl_btool_run_argv_bg(const char *const argv[]);
int okl_btool_run_argv_back(const char *const argv[], char *back, int backbufflen, int *status);
/* For fuzz harnesses that play a program in-process: while a player is set,
 * okl_btool_run_argv_back starts nothing and calls it with argv and the write end of its
 * output pipe; what the player writes there (at most the pipe's size, 64 KiB unless the
 * player enlarges it) is read as the program's output and its return is the exit status.
 * Null puts the real runner back. */
typedef int (*OKL_BTOOL_PLAYER)(const char *const argv[], int out_fd);
void okl_btool_set_player(OKL_BTOOL_PLAYER player);

/* network arguments */
int okl_btool_check_net_arg(int set_type, const int *int32_arg_buff);
int okl_btool_check_net_arg_str(int set_type, const char *str, const char *sp);

/* time text and backtrace twin */
int okl_btool_get_time_str(char *buff, int bufflen);
void okl_btool_DebugBacktrace(void);

#ifdef __cplusplus
}
#endif

#endif
