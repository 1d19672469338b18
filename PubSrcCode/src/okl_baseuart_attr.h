/* Reading and applying a serial port's termios settings, for the serial-port functions. */
#ifndef OKL_BASEUART_ATTR_H
#define OKL_BASEUART_ATTR_H

#include <termios.h>

#include <cstring>

namespace okl_uart {

/* Current settings of a port; false when they cannot be read (the struct is then zeroed). */
inline bool get_attr(int fd, termios *opt)
{
    std::memset(opt, 0, sizeof(*opt));
    return tcgetattr(fd, opt) == 0;
}

/* Discard what is pending and apply at once. */
inline int apply_attr(int fd, const termios *opt)
{
    tcflush(fd, TCIOFLUSH);
    return tcsetattr(fd, TCSANOW, opt) == 0 ? 0 : -3;
}

} // namespace okl_uart

#endif
