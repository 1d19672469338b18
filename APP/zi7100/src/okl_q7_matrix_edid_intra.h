// Pieces the EDID command units share (inside the library).
#ifndef OKL_Q7_MATRIX_EDID_INTRA_H
#define OKL_Q7_MATRIX_EDID_INTRA_H

#include <string>
#include <vector>

#include "okl_cmdset_params.h"

namespace oklq7 {

// A destination bitmap (hex digits after "0X"): 1..10 digits, not 0, ports 1..34 only.
// normalised: an even number of upper-case digits; bit p-1 of bits selects port p.
bool edid_bitmap(const std::string &text, std::string &normalised, u64 &bits);

}  // namespace oklq7

#endif
