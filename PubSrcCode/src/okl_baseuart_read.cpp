/* Reading: what is waiting now, or what comes within a time. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <syslog.h>
#include <unistd.h>

#include "okl_baseuart.h"

int okl_buart_blockread_bytes(int uartfid, u8 *pbuffer, int ibuflen, int timeout_ms)
{
    if (uartfid < 0)
        return -1;
    pollfd pfd = {uartfid, POLLIN, 0};
    int r = poll(&pfd, 1, timeout_ms);
    if (r == 0)
        return 0;
    if (r < 0) {
        if (errno == EINTR)
            syslog(LOG_WARNING, "func=[%s]poll break by signal\n", __func__);
        else
            syslog(LOG_WARNING, "func=[%s]poll error\n", __func__);
        return -1;
    }
    /* Every process that opens the port shares its input queue, and an opener's flush can
     * empty it between the poll and the read: on a blocking descriptor that read would then
     * wait for bytes that never come, with the caller's locks held. Read without blocking. */
    const int flags = fcntl(uartfid, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK))
        return okl_buart_read_bytes(uartfid, pbuffer, ibuflen);
    fcntl(uartfid, F_SETFL, flags | O_NONBLOCK);
    const int n = okl_buart_read_bytes(uartfid, pbuffer, ibuflen);
    const int saved = errno;
    fcntl(uartfid, F_SETFL, flags);
    errno = saved;
    return n;
}

int okl_buart_read_bytes(int uartfid, u8 *pbuffer, int ibuflen)
{
    if (uartfid < 0 || !pbuffer || ibuflen < 0)
        return -1;
    ssize_t n = read(uartfid, pbuffer, static_cast<size_t>(ibuflen));
    if (n < 0)
        return errno == EAGAIN ? 0 : -1;
    return static_cast<int>(n);
}
