/* Ring buffer of fixed-size elements; capacity a power of two. No lock: callers serialise. */
#ifndef OKL_BASEFIFO_H
#define OKL_BASEFIFO_H

#include <stdbool.h>
#include "okl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Moves elements by copy between the caller's memory and the storage behind data; fifo_in and
   fifo_out work on the same struct. */
struct __fifo {
    u32 in;
    u32 out;
    /* Capacity minus one: with 8 elements, mask 7 takes position 10 to slot 2 without a division. */
    u32 mask;
    u32 esize;
    bool alloc;
    void *data;
};

int fifo_init(struct __fifo *fifo, void *buffer, u32 size, u32 esize);
void fifo_free(struct __fifo *fifo);
u32 fifo_unused(struct __fifo *fifo);
u32 fifo_in(struct __fifo *fifo, const void *buf, u32 len);
u32 fifo_out_peek(struct __fifo *fifo, void *buf, u32 len);
u32 fifo_out(struct __fifo *fifo, void *buf, u32 len);
void fifo_copy_in(struct __fifo *fifo, const void *src, u32 len, u32 off);
void fifo_copy_out(struct __fifo *fifo, void *dst, u32 len, u32 off);

#ifdef __cplusplus
}
#endif

#endif
