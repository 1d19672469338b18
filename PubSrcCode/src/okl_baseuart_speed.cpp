/* Port speed: the termios rates, any other through the serial driver's custom divisor. */
#include <errno.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <termios.h>

#include <cstring>

#include "okl_baseuart.h"
#include "okl_baseuart_attr.h"

using okl_uart::get_attr;

namespace {

// Pairs a rate in bits per second with its termios constant, since the constants are codes and
// need not equal the rate.
struct speed_map {
    speed_t speed;
    long value;
};

const speed_map m_buart_speed_map[] = {
    {B0, 0},         {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
    {B150, 150},     {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},
    {B1800, 1800},   {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400}, {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
    {B921600, 921600},
};

/* A rate outside the termios table: 38400 in termios, then the serial driver's custom divisor. */
int set_custom_speed(int uartfid, termios *opt, long lspeed)
{
    // The serial driver uses the custom divisor only while the termios rate is 38400, so this rate
    // must be in place first.
    cfsetispeed(opt, B38400);
    cfsetospeed(opt, B38400);
    if (tcsetattr(uartfid, TCSANOW, opt) != 0) {
        syslog(LOG_ERR, "func=[%s]set 38400 error(%d): %s\n", __func__, errno, strerror(errno));
        return -142;
    }
    serial_struct ss;
    memset(&ss, 0, sizeof(ss));
    // The driver's present settings are read first: they supply baud_base, and the fields not
    // changed below go back as they were.
    if (ioctl(uartfid, TIOCGSERIAL, &ss) != 0) {
        syslog(LOG_ERR, "func=[%s]ioctl  Get configurations  error(%d): %s\n", __func__, errno, strerror(errno));
        return -150;
    }
    ss.flags = ASYNC_SPD_CUST;
    syslog(LOG_INFO, "func=[%s]Serial.baud_base =%d\n", __func__, ss.baud_base);
    // Whole-number division, so the real rate can differ from the requested one: a base of 1500000
    // and a rate of 250000 give exactly 6, but a rate of 400000 gives 3, which is 500000. The test
    // also avoids dividing by zero.
    ss.custom_divisor = lspeed > 0 ? static_cast<int>(ss.baud_base / lspeed) : 0;
    syslog(LOG_INFO, "func=[%s]divisor is %x\n", __func__, ss.custom_divisor);
    if (ioctl(uartfid, TIOCSSERIAL, &ss) != 0) {
        syslog(LOG_ERR, "func=[%s]ioctl  Set configurations  error(%d): %s\n", __func__, errno, strerror(errno));
        return -163;
    }
    return 0;
}

} // namespace

// Returns 0, or a negative code that tells which step failed; the codes from -133 down are also
// logged.
int okl_buart_set_speed(int uartfid, long lspeed)
{
    if (uartfid < 0)
        return -1;
    termios opt;
    if (!get_attr(uartfid, &opt))
        return -3;
    const speed_map *row = nullptr;
    for (const speed_map &m : m_buart_speed_map)
        if (m.value == lspeed)
            row = &m;
    // Only an exact match uses the table; 250000, for example, has no row and takes the custom
    // divisor.
    if (row) {
        tcflush(uartfid, TCIOFLUSH);
        cfsetispeed(&opt, row->speed);
        cfsetospeed(&opt, row->speed);
        if (tcsetattr(uartfid, TCSANOW, &opt) != 0) {
            syslog(LOG_ERR, "func=[%s]set_speed(%d) error: %s(errno = %d) setattr\n", __func__, uartfid,
                   strerror(errno), errno);
            return -133;
        }
    } else {
        int r = set_custom_speed(uartfid, &opt, lspeed);
        if (r != 0)
            return r;
    }
    // Drops what arrived during the change, as it may have been sampled at the wrong rate.
    tcflush(uartfid, TCIOFLUSH);
    return 0;
}
