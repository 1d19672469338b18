/* The tool's own serial-port access. Unlike the base library it knows only twelve speeds
 * (others are refused, the port keeps its speed) and hands a read's result on unchanged
 * (-1 when nothing is waiting). */
#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "okl_portthru.h"
#include "okl_root.h"

namespace {

const long m_buart_c_spname_arr[] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1800, 1200, 600, 300, 200};
const speed_t m_buart_c_speed_arr[] = {B115200, B57600, B38400, B19200, B9600, B4800,
                                       B2400,   B1800,  B1200,  B600,   B300,  B200};

bool get_attr(int fd, termios *opt) { return tcgetattr(fd, opt) == 0; }

int apply_attr(int fd, const termios *opt)
{
    tcflush(fd, TCIOFLUSH);
    return tcsetattr(fd, TCSANOW, opt) == 0 ? 0 : -3;
}

}  // namespace

int okl_buart_class_get_version(void) { return 0x10004; }

int okl_buart_open(int icommid, int *puartfid)
{
    if (puartfid == nullptr)
        return -1;
    *puartfid = -1;
    if (icommid < 1)
        return -1;
    const std::string path = okl_root_path("/dev/ttyPSC" + std::to_string(icommid - 1));
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_SYNC | O_CLOEXEC);
    if (fd < 0)
        return -2;
    *puartfid = fd;
    return 0;
}

int okl_buart_close(int uartfid)
{
    if (uartfid < 0)
        return -1;
    tcflush(uartfid, TCIOFLUSH);
    close(uartfid);
    return 0;
}

int okl_buart_set_speed(int uartfid, long lspeed)
{
    if (uartfid < 0)
        return -1;
    termios opt;
    if (!get_attr(uartfid, &opt))
        return -3;
    for (size_t i = 0; i < sizeof(m_buart_c_spname_arr) / sizeof(m_buart_c_spname_arr[0]); ++i) {
        if (m_buart_c_spname_arr[i] != lspeed)
            continue;
        cfsetispeed(&opt, m_buart_c_speed_arr[i]);
        cfsetospeed(&opt, m_buart_c_speed_arr[i]);
        return apply_attr(uartfid, &opt);
    }
    return -2;
}

int okl_buart_set_parity(int uartfid, OKL_ENUM_UART_PARAM_PARITY emparity)
{
    if (uartfid < 0)
        return -1;
    termios opt;
    if (!get_attr(uartfid, &opt))
        return -3;
    switch (emparity) {
    case em_uart_param_parity_N:
        opt.c_cflag &= ~PARENB;
        opt.c_iflag &= ~INPCK;
        break;
    case em_uart_param_parity_O:
        opt.c_cflag |= PARENB | PARODD;
        opt.c_iflag |= INPCK;
        break;
    case em_uart_param_parity_E:
        opt.c_cflag |= PARENB;
        opt.c_cflag &= ~PARODD;
        opt.c_iflag |= INPCK;
        break;
    case em_uart_param_parity_S:
        opt.c_cflag &= ~(PARENB | CSTOPB);
        opt.c_iflag |= INPCK;
        break;
    default:
        return -2;
    }
    return apply_attr(uartfid, &opt);
}

int okl_buart_set_databits(int uartfid, OKL_ENUM_UART_PARAM_DATABITS emdatabits)
{
    if (uartfid < 0)
        return -1;
    tcflag_t size;
    switch (emdatabits) {
    case em_uart_param_databits_7:
        size = CS7;
        break;
    case em_uart_param_databits_8:
        size = CS8;
        break;
    default:
        return -2;
    }
    termios opt;
    if (!get_attr(uartfid, &opt))
        return -3;
    opt.c_cflag = (opt.c_cflag & ~CSIZE) | size;
    return apply_attr(uartfid, &opt);
}

int okl_buart_set_stopbits(int uartfid, OKL_ENUM_UART_PARAM_STOPBITS emstopbits)
{
    if (uartfid < 0)
        return -1;
    if (emstopbits != em_uart_param_stopbits_1 && emstopbits != em_uart_param_stopbits_2)
        return -2;
    termios opt;
    if (!get_attr(uartfid, &opt))
        return -3;
    if (emstopbits == em_uart_param_stopbits_1)
        opt.c_cflag &= ~CSTOPB;
    else
        opt.c_cflag |= CSTOPB;
    return apply_attr(uartfid, &opt);
}

int okl_buart_set_other(int uartfid)
{
    if (uartfid < 0)
        return -1;
    termios opt;
    if (!get_attr(uartfid, &opt))
        return -3;
    opt.c_cflag |= CLOCAL | CREAD;
    opt.c_iflag &= ~(BRKINT | INPCK | ICRNL | IXON | IXOFF | IXANY);
    opt.c_oflag &= ~OPOST;
    opt.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG | IEXTEN);
    return apply_attr(uartfid, &opt);
}

int okl_buart_set_param(int uartfid, OKL_STRUCT_UART_PARAM stuparam)
{
    if (okl_buart_set_speed(uartfid, stuparam.speed) != 0)
        return -1;
    if (okl_buart_set_databits(uartfid, stuparam.em_databits) != 0)
        return -2;
    if (okl_buart_set_stopbits(uartfid, stuparam.em_stopbits) != 0)
        return -3;
    if (okl_buart_set_parity(uartfid, stuparam.em_parity) != 0)
        return -4;
    if (okl_buart_set_other(uartfid) != 0)
        return -5;
    return 0;
}

int okl_buart_set_param_string(int uartfid, const char *strparam)
{
    if (strparam == nullptr || uartfid < 0)
        return 1;
    const std::string text(strparam);
    std::string field[4];
    size_t pos = 0;
    int found = 0;
    for (; found < 4 && pos <= text.size(); ++found) {
        const size_t semi = text.find(';', pos);
        field[found] = text.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
        pos = semi == std::string::npos ? text.size() + 1 : semi + 1;
    }
    if (text.empty())
        return 2;
    if (found < 2)
        return 3;
    if (found < 3)
        return 4;
    if (found < 4)
        return 5;
    OKL_STRUCT_UART_PARAM p;
    p.speed = std::strtol(field[0].c_str(), nullptr, 10);
    switch (field[1].empty() ? '\0' : field[1][0]) {
    case 'O':
    case 'o':
        p.em_parity = em_uart_param_parity_O;
        break;
    case 'E':
    case 'e':
        p.em_parity = em_uart_param_parity_E;
        break;
    case 'S':
    case 's':
        p.em_parity = em_uart_param_parity_S;
        break;
    default:
        p.em_parity = em_uart_param_parity_N;
        break;
    }
    p.em_databits = (!field[2].empty() && field[2][0] == '8') ? em_uart_param_databits_8 : em_uart_param_databits_7;
    p.em_stopbits = (!field[3].empty() && field[3][0] == '1') ? em_uart_param_stopbits_1 : em_uart_param_stopbits_2;
    return okl_buart_set_param(uartfid, p);
}

int okl_buart_read_bytes(int uartfid, u8 *pbuffer, int ibuflen)
{
    if (uartfid < 0 || pbuffer == nullptr || ibuflen < 0)
        return -1;
    return static_cast<int>(read(uartfid, pbuffer, static_cast<size_t>(ibuflen)));
}

int okl_buart_write_bytes(int uartfid, const u8 *pbuffer, int ibuflen)
{
    if (uartfid < 0 || pbuffer == nullptr || ibuflen < 0)
        return -1;
    return static_cast<int>(write(uartfid, pbuffer, static_cast<size_t>(ibuflen)));
}

void okl_buart_empty_read(int uartfid)
{
    if (uartfid >= 0)
        tcflush(uartfid, TCIFLUSH);
}

void okl_buart_empty_write(int uartfid)
{
    if (uartfid >= 0)
        tcflush(uartfid, TCOFLUSH);
}

void okl_buart_empty_wr(int uartfid)
{
    if (uartfid >= 0)
        tcflush(uartfid, TCIOFLUSH);
}
