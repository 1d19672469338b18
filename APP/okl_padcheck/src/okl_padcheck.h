/* okl_padcheck: the front-panel key test. It takes the key-board link over, lights every
 * key LED, enables every key and reports each press and release on the LCD, on the LEDs
 * and in the record file that the main application forwards to the clients. */
#ifndef OKL_PADCHECK_H
#define OKL_PADCHECK_H

#include <stddef.h>

#include "okl_types.h"

#ifdef __cplusplus
#include <vector>
extern "C" {
#endif

#define OKL_PADCHECK_UART_ID 4
#define OKL_PADCHECK_UART_PARAM "19200;N;8;1;"
#define OKL_PADCHECK_RECORD "/tmp/test_kb.record"
#define OKL_PADCHECK_TITLE "KEYBOARD - BUTTON TESTING MODE"
#define OKL_PADCHECK_ALL_UP "BUTTON: ALL,UP"
/* Receive buffer of one frame. */
#define OKL_PADCHECK_FRAME_MAX 128

/* Opens the key-board link into *uartfid and applies its settings; 0, or 1 (logged). */
int okl_system_init(int *uartfid);

/* Handles one complete received frame (frame points at its 0xEB, len bytes). */
void okl_kbbutton_analyse(const u8 *frame, int len);

/* Replaces the record file with the text (len bytes, no terminator); 0 or -1. */
int okl_kbbutton_set_record(const char *text, int len);

/* SIGINT and SIGTERM: ask the receive loop to end. */
void signal_handle(int sig);

#ifdef __cplusplus
}

namespace padcheck {

/* Where the frames go; the program sends them to the key-board link. */
using Sender = void (*)(const std::vector<u8> &frame);
void set_sender(Sender s);

/* The key text of a report's mask, or nullptr for a mask that names no single key. */
const char *key_text(u32 mask);

/* Frames sent to the key board. */
std::vector<u8> frame_version_query();
std::vector<u8> frame_leds_lit(u8 m1, u8 m2, u8 m3);
std::vector<u8> frame_keys_enabled();
std::vector<u8> frame_lcd_row(u8 row, const char *text);

/* Frame assembly from received bytes: a 0xEB always starts a new frame; a complete frame
 * goes to okl_kbbutton_analyse. */
class Receiver {
public:
    void feed(const u8 *bytes, size_t n);

private:
    u8 buf_[OKL_PADCHECK_FRAME_MAX] = {};
    size_t have_ = 0;
    bool active_ = false;
};

/* True after the key board answered the version query. */
bool handshake_done();
/* Back to the start state (waiting for the answer, all LEDs lit). */
void reset_state();

}  // namespace padcheck
#endif

#endif
