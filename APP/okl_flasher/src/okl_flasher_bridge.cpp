/* Bridge mode of okl_flasher: every card slot off, the card UART routed to the slot, the
 * slot powered (at once or after the wait, and again while no card answers present), and
 * bytes copied both ways. The loop sleeps in poll() on both ports and the power-retry
 * time, so bytes pass at once and an idle bridge costs nothing. */
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "okl_exfunction.h"
#include "okl_flasher.h"

namespace {

/* Bound of one write's wait for room on a port: a stalled port loses bytes rather than
 * stopping the other direction. */
constexpr int kWriteWaitMs = 100;

long long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void open_port(OBJ_OKL_FLASHER_COM_DEV *dev)
{
    dev->fd = -1;
    if (okl_buart_open(dev->devid, &dev->fd) != 0) {
        syslog(LOG_ERR, "func=[%s]okl_buart_open err:%s", __func__, strerror(errno));
        dev->fd = -1;
        return;
    }
    const int rc = okl_buart_set_param(dev->fd, dev->param);
    if (rc != 0)
        syslog(LOG_ERR, "func=[%s]okl_buart_set_param (%d)err:%s", __func__, rc, strerror(errno));
}

void write_all(int fd, const u8 *buf, int len)
{
    int off = 0;
    while (fd >= 0 && off < len) {
        const int n = okl_buart_write_bytes(fd, buf + off, len - off);
        if (n > 0) {
            off += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        struct pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, kWriteWaitMs) <= 0)
            return;
    }
}

/* Moves what is waiting on from to to; false when the port is gone (hang-up), so that the
 * loop stops polling it instead of waking for it again and again. */
bool copy(const OBJ_OKL_FLASHER_COM_DEV &from, const OBJ_OKL_FLASHER_COM_DEV &to, short revents)
{
    if (revents & POLLIN) {
        u8 buf[OKL_FLASHER_CHUNK];
        const int n = okl_buart_read_bytes(from.fd, buf, sizeof buf);
        if (n > 0) {
            write_all(to.fd, buf, n);
            return true;
        }
        if (n == 0 || errno == EAGAIN || errno == EINTR)
            return true;
        return false;
    }
    return !(revents & (POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

void okl_flasher_bridge_mode(int spp_fd)
{
    OBJ_OKL_FLASHER_DEV &d = m_okl_flasher_dev_info;
    okl_exf_board_power_all(spp_fd, em_exf_board_power_off);
    open_port(&d.com_dev[OKL_FLASHER_COM_CARD]);
    open_port(&d.com_dev[OKL_FLASHER_COM_CTRL]);
    if (d.power_delay == 0) {
        okl_exf_board_power(spp_fd, d.slot_id, em_exf_board_power_on);
        d.power_state = okl_exf_board_is_online(spp_fd, static_cast<u32>(d.slot_id));
    } else {
        d.power_state = 0;
    }
    okl_exf_board_uartpipe_all_close(spp_fd);
    okl_exf_board_uartpipe_open(spp_fd, d.slot_id - 1);
    syslog(LOG_DEBUG, "func=[%s]slot %d bridged, power wait %d s", __func__, d.slot_id, d.power_delay);

    OBJ_OKL_FLASHER_COM_DEV &card = d.com_dev[OKL_FLASHER_COM_CARD];
    OBJ_OKL_FLASHER_COM_DEV &ctrl = d.com_dev[OKL_FLASHER_COM_CTRL];
    int poll_ctrl = ctrl.fd, poll_card = card.fd;
    long long noted = -1;
    const long long retry_ms = (static_cast<long long>(d.power_delay) + 1) * 1000;
    for (;;) {
        int timeout = -1;
        if (d.power_state == 0) {
            if (noted < 0)
                noted = now_ms();
            const long long left = noted + retry_ms - now_ms();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        struct pollfd p[2] = {{poll_ctrl, POLLIN, 0}, {poll_card, POLLIN, 0}};
        const int r = poll(p, 2, timeout);
        if (r < 0 && errno != EINTR)
            syslog(LOG_ERR, "func=[%s]poll err:%s", __func__, strerror(errno));
        if (r > 0) {
            if (p[0].fd >= 0 && p[0].revents && !copy(ctrl, card, p[0].revents))
                poll_ctrl = -1;
            if (p[1].fd >= 0 && p[1].revents && !copy(card, ctrl, p[1].revents))
                poll_card = -1;
        }
        if (d.power_state == 0 && noted >= 0 && now_ms() - noted >= retry_ms) {
            noted = -1;
            okl_exf_board_power(spp_fd, d.slot_id, em_exf_board_power_on);
            d.power_state = okl_exf_board_is_online(spp_fd, static_cast<u32>(d.slot_id));
        }
    }
}
