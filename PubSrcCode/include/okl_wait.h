/* The library's fixed pauses between exchanges with the chassis (a card's settling time,
 * the gap a card needs between orders, a database retry). On the device and in every
 * program they last exactly what the caller asks. A build for fuzzing (OKL_WAIT_SCALE_ENV)
 * also reads OKL_FUZZ_WAIT_SCALE once, a factor for every pause (0: none), so that a
 * harness driving the library in its own process is not held up by them; nothing else
 * sets it. */
#ifndef OKL_WAIT_H
#define OKL_WAIT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Pauses the calling thread for us microseconds (scaled as above); a signal ends it early, as usleep. */
void okl_wait_us(unsigned long us);
/* Pauses for ms milliseconds (scaled), the whole time even when signals come. */
void okl_wait_ms(unsigned long ms);
/* A pause taken as a poll's time limit (waiting for bytes that may still come, where none
 * are expected): ms scaled as above, rounded down. */
int okl_wait_poll_ms(int ms);

#ifdef __cplusplus
}
#endif

#endif
