// The receive side of the link: the receive thread, the frame parser, the key and version
// reports and the event bits the main thread reads.
#include <poll.h>
#include <pthread.h>
#include <syslog.h>
#include <time.h>

#include <atomic>
#include <cstring>

#include "okl_baseuart.h"
#include "okl_hard_key.h"
#include "okl_hard_key_intra.h"

namespace {

constexpr int kReadChunk = 255;
// How long the receive thread waits for bytes before it looks at its run flag again.
constexpr int kRunFlagPollMs = 200;

// Written by the receive thread only (and by the parser when tests feed it directly).
OKL_COM_STRUCT com;

std::atomic<u32> g_okl_event{0};
std::atomic<u32> g_okl_send_event{0};
std::atomic<u8> g_okl_keyval{OKL_KEY_NULL};
std::atomic<u8> key_main_ver{0};
std::atomic<u8> key_minor_ver{0};
std::atomic<u8> key_build_ver{0};

pthread_t g_uart_pthread_id;
bool m_uart_pthread_started = false;
// Set once the receive thread has switched the port to blocking reads. That switch flushes
// both directions, so nothing may be sent before it: a frame written then would be lost.
std::atomic<bool> m_uart_ready{false};
constexpr int kReadyWaitMs = 1000;

// Position of the first payload byte in the frame (start byte = position 1).
constexpr u8 kPosAddr = 2;
constexpr u8 kPosType = 3;
constexpr u8 kPosLen = 4;
constexpr u8 kPosPayload = 5;

void okl_a_format_sub21()
{
    const u8 kind = com.com_buf[0];
    if (kind == 0x00) {
        if (com.com_len == 6) {
            key_main_ver = com.com_buf[2];
            key_minor_ver = com.com_buf[3];
            key_build_ver = static_cast<u8>(com.com_buf[4] | com.com_buf[5]);
            okl_sethardkey_event(OKL_KB_EVENT_VERSION);
        } else {
            okl_back_err(0x00, 0xF7);
        }
        return;
    }
    if (kind == 0x07) {
        // A report too short to hold its mask is dropped like any malformed report.
        if (com.com_len < 5)
            return;
        const u32 mask = (static_cast<u32>(com.com_buf[1]) << 24) | (static_cast<u32>(com.com_buf[2]) << 16) |
                         (static_cast<u32>(com.com_buf[3]) << 8) | com.com_buf[4];
        okl_getkey(mask);
    }
}

void okl_porg_a_format()
{
    if (com.com_order == OKL_KB_FRAME_TYPE)
        okl_a_format_sub21();
}

void pause_ms(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

namespace okl_hard_key {

void reset_receive_state()
{
    g_okl_event = 0;
    g_okl_send_event = 0;
    g_okl_keyval = OKL_KEY_NULL;
    key_main_ver = 0;
    key_minor_ver = 0;
    key_build_ver = 0;
    okl_comint();
}

}  // namespace okl_hard_key

void okl_comint(void) { std::memset(&com, 0, sizeof(com)); }

OKL_COM_STRUCT okl_get_com_state(void) { return com; }

void okl_analyze_data(const u8 *data, int len)
{
    if (data == nullptr)
        return;
    for (int i = 0; i < len; ++i) {
        const u8 b = data[i];
        if (b == OKL_KB_FRAME_HEAD) {
            okl_comint();
            com.com_current = 1;
            com.com_head = b;
            continue;
        }
        if (com.com_current == 0)
            continue;  // between frames: wait for a start byte
        ++com.com_current;
        if (com.com_current == kPosAddr) {
            if (b != OKL_KB_FRAME_ADDR) {
                okl_comint();
                continue;
            }
            com.com_add = b;
            com.com_cur_rong = b;
        } else if (com.com_current == kPosType) {
            com.com_order = b;
            com.com_cur_rong = static_cast<u8>(com.com_cur_rong + b);
        } else if (com.com_current == kPosLen) {
            if (b == 0) {
                okl_comint();
                okl_back_err(0x00, 0xF7);
                continue;
            }
            if (b > OKL_KB_MAX_LEN) {
                // Longer than any frame of the link: dropped before its counter could wrap.
                okl_comint();
                continue;
            }
            com.com_len = b;
            com.com_cur_rong = static_cast<u8>(com.com_cur_rong + b);
        } else {
            const int idx = com.com_current - kPosPayload;
            if (idx < com.com_len) {
                com.com_buf[idx] = b;
                com.com_cur_rong = static_cast<u8>(com.com_cur_rong + b);
            } else {
                com.com_rong = b;
                okl_porg_a_format();
                // Bytes after a complete frame wait for the next start byte.
                com.com_current = 0;
            }
        }
    }
}

void okl_setkey(u8 code)
{
    // The key before its event bit: the main thread reads the key after seeing the bit.
    g_okl_keyval = code;
    okl_sethardkey_event(OKL_KB_EVENT_KEY);
}

void okl_getkey(u32 mask)
{
    if (mask == 0) {
        okl_setkey(OKL_KEY_NULL);
        return;
    }
    for (u8 k = 0; k <= OKL_KEY_LOCK; ++k) {
        if (mask == (1u << k)) {
            okl_setkey(k);
            return;
        }
    }
    // several bits, or a bit above the keys: no event
}

u32 okl_gethardkey_event(void) { return g_okl_event.load(); }
void okl_sethardkey_event(u32 bits) { g_okl_event.fetch_or(bits); }
void okl_clear_keyevent(u32 bits) { g_okl_event.fetch_and(~bits); }
u32 okl_gethardsend_event(void) { return g_okl_send_event.load(); }
void okl_sethardsend_event(u32 bits) { g_okl_send_event.fetch_or(bits); }
void okl_clear_sendevent(u32 bits) { g_okl_send_event.fetch_and(~bits); }

u8 okl_getkey_val(void) { return g_okl_keyval.load(); }
u8 okl_get_hardkey_main_ver(void) { return key_main_ver.load(); }
u8 okl_get_hardkey_minor_ver(void) { return key_minor_ver.load(); }
u8 okl_get_hardkey_build_ver(void) { return key_build_ver.load(); }

void *okl_uart_pthread(void *)
{
    const int fd = okl_hard_key::uart_fd();
    okl_buart_set_block(fd, true);
    okl_buart_empty_read(fd);
    m_uart_ready = true;
    u8 buf[kReadChunk];
    while (okl_get_uart_runflag()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kRunFlagPollMs) <= 0)
            continue;
        const int n = okl_buart_read_bytes(fd, buf, kReadChunk);
        if (n > 0)
            okl_analyze_data(buf, n);
        else
            pause_ms(10);  // a hung-up line reads nothing but wakes the poll at once
    }
    return nullptr;
}

int okl_uart_pthread_start(void)
{
    m_uart_ready = false;
    const int rc = pthread_create(&g_uart_pthread_id, nullptr, okl_uart_pthread, nullptr);
    m_uart_pthread_started = rc == 0;
    for (int waited = 0; rc == 0 && !m_uart_ready && waited < kReadyWaitMs; ++waited)
        pause_ms(1);
    return rc;
}

void okl_uart_pthread_stop(void)
{
    clear_uart_runflag();
    if (m_uart_pthread_started) {
        pthread_join(g_uart_pthread_id, nullptr);
        m_uart_pthread_started = false;
    }
}
