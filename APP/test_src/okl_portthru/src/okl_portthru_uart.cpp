/* The tool's own serial-port speed and reads; the rest of the serial-port and EPLD access is
 * the base library's. Unlike the base library it knows only twelve speeds (others are
 * refused, the port keeps its speed) and hands a read's result on unchanged (-1 when
 * nothing is waiting). */
#include <termios.h>
#include <unistd.h>

#include "okl_baseuart_attr.h"
#include "okl_portthru.h"

namespace {

const long m_buart_c_spname_arr[] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1800, 1200, 600, 300, 200};
const speed_t m_buart_c_speed_arr[] = {B115200, B57600, B38400, B19200, B9600, B4800,
                                       B2400,   B1800,  B1200,  B600,   B300,  B200};

}  // namespace

int okl_buart_set_speed(int uartfid, long lspeed)
{
    if (uartfid < 0)
        return -1;
    termios opt;
    if (!okl_uart::get_attr(uartfid, &opt))
        return -3;
    for (size_t i = 0; i < sizeof(m_buart_c_spname_arr) / sizeof(m_buart_c_spname_arr[0]); ++i) {
        if (m_buart_c_spname_arr[i] != lspeed)
            continue;
        cfsetispeed(&opt, m_buart_c_speed_arr[i]);
        cfsetospeed(&opt, m_buart_c_speed_arr[i]);
        return okl_uart::apply_attr(uartfid, &opt);
    }
    return -2;
}

int okl_buart_read_bytes(int uartfid, u8 *pbuffer, int ibuflen)
{
    if (uartfid < 0 || pbuffer == nullptr || ibuflen < 0)
        return -1;
    return static_cast<int>(read(uartfid, pbuffer, static_cast<size_t>(ibuflen)));
}
