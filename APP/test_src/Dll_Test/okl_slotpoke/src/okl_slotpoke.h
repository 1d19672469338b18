/* okl_slotpoke SLOT MODE "value [wait]": one command to the card or board in a slot
 * through the matrix control library's pass-through, and how many bytes came back. */
#ifndef OKL_SLOTPOKE_H
#define OKL_SLOTPOKE_H

#include "okl_types.h"

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

/* Send and reply buffers. */
#define OKL_SLOTPOKE_BUFFER 1024
/* Longest wait for a reply, in ms. */
#define OKL_SLOTPOKE_WAIT_MAX 60000

/* Mode words, in index order. */
enum { em_slotpoke_okla = 0, em_slotpoke_uart = 1, em_slotpoke_uhex = 2 };
extern const char *const m_okl_opt_tag[3];

/* Slot of a letter A..T (1..20), or -1. */
int sys_get_card_ID(const char *arg);
/* Index of a mode word in m_okl_opt_tag, or -1. */
int sys_get_opt_ID(const char *arg);
/* Checks the command line, printing the help or the error text: 0 with *slot and *opt set,
 * or 1 (the exit status). */
int sys_check_paramter(int argc, char **argv, int *slot, int *opt);
/* Cuts the value at "[" when it holds "[" and a "]" after it, and returns the number
 * between them clamped to 0..OKL_SLOTPOKE_WAIT_MAX; otherwise 0 and the value unchanged. */
int sys_get_delay_time(char *value);
/* The help text. */
void okl_uass_msg(void);

#ifdef __cplusplus
}

namespace slotpoke {

/* The bytes a mode sends for a value (already cut at its wait): UART its own bytes, UHEX
 * and OKLA the hexadecimal byte pairs separated by single blanks (nothing when the value
 * does not read so). False when the value is longer than the send buffer. */
bool bytes_to_send(int opt, const std::string &value, std::vector<u8> &out);

}  // namespace slotpoke
#endif

#endif
