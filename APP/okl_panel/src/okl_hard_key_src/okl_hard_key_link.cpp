// The link's port: opening, closing, the run flag and the one frame writer.
#include <syslog.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "okl_baseuart.h"
#include "okl_hard_key.h"
#include "okl_hard_key_intra.h"

namespace {

std::atomic<int> uartfid{-1};
std::atomic<int> g_okl_uart_runflag{0};
// Frames share the port with every sending thread; one frame goes out whole.
std::mutex m_send_lock;

}  // namespace

namespace okl_hard_key {

int uart_fd() { return uartfid.load(); }

int write_frame(u8 type, const u8 *payload, size_t len, u8 tail)
{
    if (payload == nullptr || len == 0 || len > OKL_KB_MAX_LEN)
        return 1;
    std::vector<u8> frame;
    frame.reserve(len + 5);
    frame.push_back(OKL_KB_FRAME_HEAD);
    frame.push_back(OKL_KB_FRAME_ADDR);
    frame.push_back(type);
    frame.push_back(static_cast<u8>(len));
    frame.insert(frame.end(), payload, payload + len);
    frame.push_back(tail);
    std::lock_guard<std::mutex> lk(m_send_lock);
    const int fd = uartfid.load();
    if (fd < 0)
        return 1;
    okl_buart_write_bytes(fd, frame.data(), static_cast<int>(frame.size()));
    return 0;
}

}  // namespace okl_hard_key

int okl_inituart(const char *settings, int id)
{
    int fd = -1;
    if (okl_buart_open(id, &fd) != 0 || fd < 0)
        return 1;
    if (okl_buart_set_param_string(fd, settings) != 0) {
        okl_buart_close(fd);
        return 2;
    }
    std::lock_guard<std::mutex> lk(m_send_lock);
    uartfid = fd;
    return 0;
}

void okl_uartclose(void)
{
    std::lock_guard<std::mutex> lk(m_send_lock);
    const int fd = uartfid.exchange(-1);
    if (fd >= 0)
        okl_buart_close(fd);
}

void okl_hardkey_init(void)
{
    // The descriptor stays negative until the port is opened, so nothing is sent to
    // another descriptor before that.
    {
        std::lock_guard<std::mutex> lk(m_send_lock);
        uartfid = -1;
    }
    okl_hard_key::reset_receive_state();
    g_okl_uart_runflag = 0;
}

void set_uart_runflag(void) { g_okl_uart_runflag = 1; }
void clear_uart_runflag(void) { g_okl_uart_runflag = 0; }
int okl_get_uart_runflag(void) { return g_okl_uart_runflag.load(); }
