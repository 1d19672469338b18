// What the handlers share: the frame's fields, the two addressing forms and the device's
// counts.
#ifndef OKL_BINCMD_INTRA_H
#define OKL_BINCMD_INTRA_H

#include "okl_bincmd.h"

namespace oklq6 {

inline u8 b1(const OBJ_Q6_MSG *s) { return s->cmdbuff[0]; }
inline u8 b2(const OBJ_Q6_MSG *s) { return s->cmdbuff[1]; }
inline u8 b3(const OBJ_Q6_MSG *s) { return s->cmdbuff[2]; }
inline u8 b4(const OBJ_Q6_MSG *s) { return s->cmdbuff[3]; }
// The operands without their marker bit.
inline int opx(const OBJ_Q6_MSG *s) { return b2(s) & 0x7F; }
inline int opy(const OBJ_Q6_MSG *s) { return b3(s) & 0x7F; }

constexpr u8 kMark = 0x80;
constexpr u8 kAllMachines = 0x40;

// The address byte names this machine (replies go out only then).
inline bool addressed(const OBJ_Q6_MSG *s) { return (b4(s) & 0x1F) == oq_prtl_q6_machine_number; }
inline bool to_all(const OBJ_Q6_MSG *s) { return (b4(s) & kAllMachines) != 0; }
// Form A: acts when addressed or for all machines.
inline bool form_a_acts(const OBJ_Q6_MSG *s) { return addressed(s) || to_all(s); }
// Form B: the address byte must be exactly this machine's.
inline bool form_b_ok(const OBJ_Q6_MSG *s) { return b4(s) == (oq_prtl_q6_machine_number | kMark); }

// The matrix library session of the bound device-information record (NULL when unbound).
OBJ_OKL_XBAR_HANDLE *dll(const OBJ_Q6_MSG *s);
// The chassis port count N (0 without a library session).
int ports(const OBJ_Q6_MSG *s);
// The preset count P (0 when the application database cannot be read).
int presets();

}  // namespace oklq6

#endif
