#include "okl_basefifo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

/* Position of the highest set bit, 1-based; 0 for 0. */
int fls32(u32 x)
{
    return x ? 32 - __builtin_clz(x) : 0;
}

u32 rounddown_pow_of_two(u32 n)
{
    return n ? (1u << (fls32(n) - 1)) : 0;
}

/* 0 when the result does not fit 32 bits. */
u32 roundup_pow_of_two(u32 n)
{
    if (n <= 1)
        return n;
    int bits = fls32(n - 1);
    return bits >= 32 ? 0 : (1u << bits);
}

} // namespace

int fifo_init(struct __fifo *fifo, void *buffer, u32 size, u32 esize)
{
    if (!fifo)
        return -1;
    memset(fifo, 0, sizeof(*fifo));
    if (esize == 0)
        return -1;
    u32 n = size / esize;
    /* A caller's buffer holds only size bytes: round down so nothing is written past it.
     * Storage we allocate ourselves may round up. */
    u32 cap = buffer ? rounddown_pow_of_two(n) : roundup_pow_of_two(n);
    if (cap < 2)
        return -1;
    fifo->esize = esize;
    if (buffer) {
        fifo->data = buffer;
        fifo->alloc = false;
    } else {
        /* Positions are scaled to bytes in 32 bits. */
        if (static_cast<unsigned long long>(cap) * esize > UINT32_MAX)
            return -1;
        fifo->data = calloc(cap, esize);
        if (!fifo->data) {
            fifo->esize = 0;
            return -1;
        }
        fifo->alloc = true;
    }
    fifo->mask = cap - 1;
    return 0;
}

void fifo_free(struct __fifo *fifo)
{
    if (!fifo)
        return;
    if (fifo->alloc)
        free(fifo->data);
    memset(fifo, 0, sizeof(*fifo));
}

u32 fifo_unused(struct __fifo *fifo)
{
    if (!fifo || !fifo->data)
        return 0;
    return (fifo->mask + 1) - (fifo->in - fifo->out);
}

namespace {

// Where len elements at element position off lie in the buffer, in bytes: from off, len
// bytes in all, first of them before the end of the buffer (the rest from its start).
struct Span {
    u32 off;
    u32 len;
    u32 first;
};

Span fifo_span(const struct __fifo *fifo, u32 len, u32 off)
{
    u32 size = fifo->mask + 1;
    const u32 esize = fifo->esize;
    off &= fifo->mask;
    if (esize != 1) {
        off *= esize;
        size *= esize;
        len *= esize;
    }
    return {off, len, std::min(len, size - off)};
}

} // namespace

void fifo_copy_in(struct __fifo *fifo, const void *src, u32 len, u32 off)
{
    const Span sp = fifo_span(fifo, len, off);
    auto *data = static_cast<unsigned char *>(fifo->data);
    memcpy(data + sp.off, src, sp.first);
    memcpy(data, static_cast<const unsigned char *>(src) + sp.first, sp.len - sp.first);
}

void fifo_copy_out(struct __fifo *fifo, void *dst, u32 len, u32 off)
{
    const Span sp = fifo_span(fifo, len, off);
    const auto *data = static_cast<const unsigned char *>(fifo->data);
    memcpy(dst, data + sp.off, sp.first);
    memcpy(static_cast<unsigned char *>(dst) + sp.first, data, sp.len - sp.first);
}

u32 fifo_in(struct __fifo *fifo, const void *buf, u32 len)
{
    if (!fifo || !fifo->data || !buf)
        return 0;
    len = std::min(len, fifo_unused(fifo));
    if (len == 0)
        return 0;
    fifo_copy_in(fifo, buf, len, fifo->in);
    fifo->in += len;
    return len;
}

u32 fifo_out_peek(struct __fifo *fifo, void *buf, u32 len)
{
    if (!fifo || !fifo->data || !buf)
        return 0;
    len = std::min(len, fifo->in - fifo->out);
    if (len == 0)
        return 0;
    fifo_copy_out(fifo, buf, len, fifo->out);
    return len;
}

u32 fifo_out(struct __fifo *fifo, void *buf, u32 len)
{
    len = fifo_out_peek(fifo, buf, len);
    if (len)
        fifo->out += len;
    return len;
}
