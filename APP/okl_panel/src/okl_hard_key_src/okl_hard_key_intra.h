// Shared inside the key-board link unit: the descriptor and the one frame writer.
#ifndef OKL_HARD_KEY_INTRA_H
#define OKL_HARD_KEY_INTRA_H

#include <cstddef>

#include "okl_types.h"

namespace okl_hard_key {

// Builds EB 5F type LEN payload tail and writes it whole under the send lock; 0 written,
// 1 refused (link closed, payload empty or too long). A short write is not retried.
int write_frame(u8 type, const u8 *payload, size_t len, u8 tail);

// The link descriptor, negative when closed.
int uart_fd();

// Event words 0, key OKL_KEY_NULL, version zero, parser idle.
void reset_receive_state();

}  // namespace okl_hard_key

#endif
