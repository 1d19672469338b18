// Numbers from outside the library (card bytes, message fields, stored rows) become enum
// values only when the enum has them; anything else would not fit the enum type.
#ifndef OKL_XBAR_ENUM_MAP_H
#define OKL_XBAR_ENUM_MAP_H

namespace okl_xbar {

// v when lo <= v <= hi, else the enum's unknown value.
template <typename E>
E enum_or(int v, E lo, E hi, E unknown)
{
    return (v >= static_cast<int>(lo) && v <= static_cast<int>(hi)) ? static_cast<E>(v) : unknown;
}

}  // namespace okl_xbar

#endif
