/*
 * Passes bytes to a protocol session through its function table and tells when an outside line
 * must wait.
 */
#include "okl_srv_prtl.h"

int okl_srv_prtl_feed(const OBJ_OKL_PTRL_FRAME *obj, void *session, const u8 *bytes, size_t n, PORT_WRITE writer)
{
    if (obj == nullptr || session == nullptr || bytes == nullptr)
        return 0;
    int handled = 0;
    for (size_t i = 0; i < n; ++i) {
        // One byte at a time, so a completed command is handled before the next byte reaches the
        // session.
        if (obj->unpacks(session, bytes + i, 1) == 0) {
            obj->handle_packs(session, writer);
            ++handled;
        }
    }
    return handled;
}

int okl_srv_prtl_line_held(const OBJ_OKL_PTRL_FRAME *obj, void *session)
{
    if (obj == nullptr || session == nullptr)
        return 0;
    const int st = obj->stat(session);
    if (st == 1 || st == 3)
        return 1;
    return obj->get_mode != nullptr && obj->get_mode(session) == 1;
}
