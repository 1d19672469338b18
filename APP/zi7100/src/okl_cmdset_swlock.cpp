// The switch queues belong to the library handle that every session of a server process
// shares, and have no guard of their own: a command holds this lock from its first stash
// to its commit, so that two clients' routes never mix in one commit.
#include <mutex>

#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_intra_matrix_dll.h"

namespace {
std::recursive_mutex &switch_mutex()
{
    static std::recursive_mutex m;
    return m;
}
}  // namespace

void okl_cmdset_switch_lock(void) { switch_mutex().lock(); }

void okl_cmdset_switch_unlock(void) { switch_mutex().unlock(); }

void okl_cmdset_switch_discard(OBJ_OKL_XBAR_HANDLE *handle)
{
    if (handle == nullptr)
        return;
    okl_xbar_swbuff_clean(handle->sw_queue[0]);
    okl_xbar_swbuff_clean(handle->sw_queue[1]);
    okl_xbar_swbuff_clean(handle->seamless_sw_queue);
}

namespace oklq7 {
SwitchGuard::SwitchGuard() { okl_cmdset_switch_lock(); }
SwitchGuard::~SwitchGuard() { okl_cmdset_switch_unlock(); }
}  // namespace oklq7
