// Switch queue: the routes a process stashed and has not committed, as a stack.
#include <cstring>
#include <memory>
#include <new>

#include "okl_intra_matrix_dll.h"

// Keeps switch routes in two parallel arrays, inputs and outputs, whose indices move together, so
// entry i of one belongs to entry i of the other. Push appends a pair, pop returns the newest pair
// first, and clean empties the queue without giving up its memory. Nothing here locks, so callers
// sharing a queue must serialise their calls. Creation fails with null for a capacity below 2 or
// when one of the allocations fails.
OBJ_OKL_XBAR_SW_BUFF *okl_xbar_swbuff_create(u32 capacity)
{
    if (capacity < 2)
        return nullptr;
    // The queue is handed out through a C interface; okl_xbar_swbuff_free takes the three
    // allocations back.
    std::unique_ptr<OBJ_OKL_XBAR_SW_BUFF> buff(new (std::nothrow) OBJ_OKL_XBAR_SW_BUFF{});
    std::unique_ptr<OBJ_OKL_XBAR_SW_PORT[]> in(new (std::nothrow) OBJ_OKL_XBAR_SW_PORT[capacity]());
    std::unique_ptr<OBJ_OKL_XBAR_SW_PORT[]> out(new (std::nothrow) OBJ_OKL_XBAR_SW_PORT[capacity]());
    if (!buff || !in || !out)
        return nullptr;
    // Ownership leaves the smart pointers only after all allocations succeeded; the early return
    // above frees whatever had been obtained.
    buff->len = capacity;
    buff->inbuff = in.release();
    buff->outbuff = out.release();
    return buff.release();
}

void okl_xbar_swbuff_clean(OBJ_OKL_XBAR_SW_BUFF *buff)
{
    if (buff == nullptr)
        return;
    std::memset(buff->inbuff, 0, sizeof(OBJ_OKL_XBAR_SW_PORT) * buff->len);
    std::memset(buff->outbuff, 0, sizeof(OBJ_OKL_XBAR_SW_PORT) * buff->len);
    buff->in_index = 0;
    buff->out_index = 0;
}

void okl_xbar_swbuff_free(OBJ_OKL_XBAR_SW_BUFF *buff)
{
    if (buff == nullptr)
        return;
    // The array pointers are copied out before owner destroys the struct that holds them.
    std::unique_ptr<OBJ_OKL_XBAR_SW_PORT[]> in(buff->inbuff);
    std::unique_ptr<OBJ_OKL_XBAR_SW_PORT[]> out(buff->outbuff);
    std::unique_ptr<OBJ_OKL_XBAR_SW_BUFF> owner(buff);
}

namespace {
// Only port, link_mode and reserved travel through the queue.
OBJ_OKL_XBAR_SW_PORT carried(const OBJ_OKL_XBAR_SW_PORT &p)
{
    OBJ_OKL_XBAR_SW_PORT c{};
    c.port = p.port;
    c.link_mode = p.link_mode;
    c.reserved = p.reserved;
    return c;
}
}  // namespace

// A full queue or a null argument is refused with nothing changed: with capacity 2, the third push
// fails. Testing in_index alone is enough because both indices advance together.
int okl_xbar_swbuff_push(OBJ_OKL_XBAR_SW_BUFF *buff, const OBJ_OKL_XBAR_SW_PORT *in, const OBJ_OKL_XBAR_SW_PORT *out)
{
    if (buff == nullptr || in == nullptr || out == nullptr || buff->in_index >= buff->len)
        return OKL_XBAR_SWBUFF_ERR;
    buff->inbuff[buff->in_index++] = carried(*in);
    buff->outbuff[buff->out_index++] = carried(*out);
    return 0;
}

// Writes only the carried fields, so the rest of the caller's structs keeps its contents. An empty
// queue leaves both outputs untouched.
int okl_xbar_swbuff_pop(OBJ_OKL_XBAR_SW_BUFF *buff, OBJ_OKL_XBAR_SW_PORT *in, OBJ_OKL_XBAR_SW_PORT *out)
{
    if (buff == nullptr || in == nullptr || out == nullptr || buff->in_index == 0 || buff->out_index == 0)
        return OKL_XBAR_SWBUFF_ERR;
    --buff->in_index;
    --buff->out_index;
    const OBJ_OKL_XBAR_SW_PORT i = carried(buff->inbuff[buff->in_index]);
    const OBJ_OKL_XBAR_SW_PORT o = carried(buff->outbuff[buff->out_index]);
    in->port = i.port;
    in->link_mode = i.link_mode;
    in->reserved = i.reserved;
    out->port = o.port;
    out->link_mode = o.link_mode;
    out->reserved = o.reserved;
    return 0;
}
