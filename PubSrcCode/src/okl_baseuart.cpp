/* Serial ports: opening, framing and writing. The speed and the reads are in their own
 * files, so that a program can bring its own variants of those two and still link this. */
#include "okl_baseuart.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "okl_baseuart_attr.h"
#include "okl_root.h"

using okl_uart::apply_attr;
using okl_uart::get_attr;

int okl_buart_class_get_version(void)
{
    return 0x10004;
}

// Ports count from 1 and devices from 0, so port 1 is /dev/ttyPSC0. okl_buart_open uses the same
// mapping; keep the two in step.
int okl_buart_port_path(int icommid, char *buf, int buflen)
{
    if (icommid < 1 || !buf || buflen <= 0)
        return -1;
    std::string dev = "/dev/ttyPSC" + std::to_string(icommid - 1);
    return okl_root_path_buf(dev.c_str(), buf, static_cast<size_t>(buflen));
}

int okl_buart_open(int icommid, int *puartfid)
{
    // The result is preset to -1, so after a failed open the caller does not hold a stale
    // descriptor.
    if (!puartfid)
        return -1;
    *puartfid = -1;
    if (icommid < 1)
        return -1;
    std::string path = okl_root_path("/dev/ttyPSC" + std::to_string(icommid - 1));
    // O_NOCTTY keeps the port from becoming the process's controlling terminal, O_NONBLOCK keeps
    // the open from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of programs
    // started later. The descriptor stays non-blocking until okl_buart_set_block changes it.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_SYNC | O_CLOEXEC);
    if (fd < 0)
        return -2;
    *puartfid = fd;
    return 0;
}

int okl_buart_close(int uartfid)
{
    if (uartfid < 0)
        return -1;
    // Output that is not yet sent is dropped here, so the close does not wait for it to drain. A
    // caller that needs its last bytes on the line must wait before closing.
    tcflush(uartfid, TCIOFLUSH);
    close(uartfid);
    return 0;
}

// Returns -1 for a bad descriptor, -2 for an unknown parity and -3 when the settings cannot be
// read or applied. As in the other setters, applying discards the bytes pending in both
// directions.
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
        // PARENB turns parity on and PARODD selects odd, so the even case has to clear PARODD
        // explicitly.
        opt.c_cflag |= PARENB | PARODD;
        opt.c_iflag |= INPCK;
        break;
    case em_uart_param_parity_E:
        opt.c_cflag |= PARENB;
        opt.c_cflag &= ~PARODD;
        opt.c_iflag |= INPCK;
        break;
    case em_uart_param_parity_S:
        // This case has no parity bit and also forces one stop bit. In okl_buart_set_param it runs
        // after the stop bits are set, so it overrides a request for two.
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
    // CSIZE is a mask of several bits: the old size must be cleared first, or its bits would mix
    // with the new ones.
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

// Turns off the terminal processing, so that binary data passes unchanged.
int okl_buart_set_other(int uartfid)
{
    if (uartfid < 0)
        return -1;
    termios opt;
    if (!get_attr(uartfid, &opt))
        return -3;
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    opt.c_cflag |= CLOCAL | CREAD;
    // With ICRNL a received 0x0D would arrive as 0x0A, and with IXON the bytes 0x11 and 0x13 would
    // be taken as flow control.
    opt.c_iflag &= ~(BRKINT | INPCK | ICRNL | IXON | IXOFF | IXANY);
    opt.c_oflag &= ~OPOST;
    // Without ICANON input is available byte by byte instead of by line; without ISIG no received
    // byte raises a signal.
    opt.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG | IEXTEN);
    return apply_attr(uartfid, &opt);
}

// The negative result tells which step failed, -1 for the speed to -5 for the rest. Steps already
// done stay in effect, so the port may be left partly set.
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

// Takes "speed;parity;databits;stopbits", for example "9600;N;8;1". Problems with the text or the
// arguments return 1 to 5, while negative results come from okl_buart_set_param.
int okl_buart_set_param_string(int uartfid, const char *strparam)
{
    if (!strparam || uartfid < 0)
        return 1;
    /* Work on a copy: callers pass literals and keep their text. */
    std::string text(strparam);
    std::string field[4];
    size_t pos = 0;
    int found = 0;
    for (; found < 4; ++found) {
        // A position past the end means the last field has been taken. A trailing separator still
        // yields an empty field: "9600;" counts as two fields and returns 4. Text after a fourth
        // separator is ignored.
        if (pos > text.size())
            break;
        size_t semi = text.find(';', pos);
        if (semi == std::string::npos) {
            field[found] = text.substr(pos);
            pos = text.size() + 1;
        } else {
            field[found] = text.substr(pos, semi - pos);
            pos = semi + 1;
        }
    }
    // Empty text counts as one field in the loop, so it is tested first to get its own code.
    if (text.empty())
        return 2;
    if (found < 2)
        return 3;
    if (found < 3)
        return 4;
    if (found < 4)
        return 5;

    OKL_STRUCT_UART_PARAM p;
    p.speed = strtol(field[0].c_str(), nullptr, 10);
    // Only the first letter counts, and anything else, even an empty field, means no parity.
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
    // Fallbacks, not errors: a field that does not start with 8 selects 7 data bits, and one that
    // does not start with 1 selects 2 stop bits.
    p.em_databits = (!field[2].empty() && field[2][0] == '8') ? em_uart_param_databits_8 : em_uart_param_databits_7;
    p.em_stopbits = (!field[3].empty() && field[3][0] == '1') ? em_uart_param_stopbits_1 : em_uart_param_stopbits_2;
    return okl_buart_set_param(uartfid, p);
}

int okl_buart_set_block(int uartfid, bool_t block)
{
    int flags = fcntl(uartfid, F_GETFL);
    if (flags >= 0) {
        flags = block ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
        fcntl(uartfid, F_SETFL, flags);
    }
    termios opt;
    get_attr(uartfid, &opt);
    // O_NONBLOCK and VMIN are changed together. With VMIN 1 and VTIME 0 a blocking read waits for
    // the first byte without a time limit; with both 0 it returns at once.
    opt.c_cc[VMIN] = block ? 1 : 0;
    opt.c_cc[VTIME] = 0;
    tcflush(uartfid, TCIOFLUSH);
    return tcsetattr(uartfid, TCSANOW, &opt) == 0 ? 0 : -1;
}

int okl_buart_write_bytes(int uartfid, const u8 *pbuffer, int ibuflen)
{
    if (uartfid < 0 || !pbuffer || ibuflen < 0)
        return -1;
    // May return less than ibuflen, above all on a non-blocking port with a full output queue;
    // callers must compare the count.
    return static_cast<int>(write(uartfid, pbuffer, static_cast<size_t>(ibuflen)));
}

int okl_buart_blockwrite_bytes(int uartfid, const u8 *pbuffer, int ibuflen, int timeout_ms)
{
    return okl_buart_write_bytes(uartfid, pbuffer, ibuflen);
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
