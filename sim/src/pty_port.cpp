/*
 * Opens a pseudo-terminal pair, puts the slave end in raw mode at 19200 baud and hands both ends
 * and the slave's path to the caller. The rate is later read back through the master, so a program
 * that reconfigures the slave is noticed without telling anyone.
 */
#include "pty_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

namespace oklsim {

namespace {

struct Speed {
    speed_t code;
    long baud;
};

// On Linux the B constants are codes, not rates, so turning one into a number needs this table.
const Speed kSpeeds[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
                         {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
                         {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                         {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                         {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};

}  // namespace

bool open_pty(PtyPort &p, std::string &err)
{
    Fd m(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!m.valid() || grantpt(m.get()) != 0 || unlockpt(m.get()) != 0) {
        err = std::string("cannot open a pseudo-terminal: ") + strerror(errno);
        return false;
    }
    char name[128];
    if (ptsname_r(m.get(), name, sizeof(name)) != 0) {
        err = std::string("ptsname: ") + strerror(errno);
        return false;
    }
    Fd s(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!s.valid()) {
        err = std::string("cannot open ") + name + ": " + strerror(errno);
        return false;
    }
    termios t;
    // A failure here is not reported: the pair is then used with the settings it came with.
    if (tcgetattr(s.get(), &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cflag &= ~(CSTOPB | PARENB);
        cfsetspeed(&t, B19200);
        tcsetattr(s.get(), TCSANOW, &t);
    }
    // p is filled in only once every step that can fail has succeeded.
    p.master = std::move(m);
    p.slave = std::move(s);
    p.slave_path = name;
    return true;
}

long pty_baud(const PtyPort &p)
{
    termios t;
    // On Linux the master reports the slave's settings.
    if (!p.master.valid() || tcgetattr(p.master.get(), &t) != 0)
        return 0;
    speed_t code = cfgetospeed(&t);
    for (const auto &s : kSpeeds)
        if (s.code == code)
            return s.baud;
    // B0 or a rate outside the table gives 0, as an unopened port does.
    return 0;
}

}  // namespace oklsim
