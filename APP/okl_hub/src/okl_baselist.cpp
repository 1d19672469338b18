// The event queue.
#include "okl_baselist.h"

#include <syslog.h>

// A bounded queue of event records whose operations each take the list's own mutex, so one thread
// can append while another pops. Records are copied in and out, and the caller keeps its own. The
// list must outlive its users, as the mutex lives inside it.
std::unique_ptr<OKL_LIST_OBJ> okl_blist_create(void) { return std::make_unique<OKL_LIST_OBJ>(); }

int okl_blist_add_tailer(OKL_LIST_OBJ *list, const OKL_XBAR_OBJ_SIGNAL_FLAG *record)
{
    if (list == nullptr || record == nullptr)
        return -1;
    std::lock_guard<std::recursive_mutex> lk(list->opt_wr_mutex);
    // The drop count is tested before it is raised, so the first drop is logged as 1 and the next
    // line comes at 1001.
    if (list->events.size() >= OKL_BLIST_MAX) {
        // One line per thousand drops keeps the log readable under a flood.
        if (list->dropped++ % 1000 == 0)
            syslog(LOG_ERR, "func=[%s]event queue full (%d), event 0x%X dropped (%lu so far)", __func__,
                   OKL_BLIST_MAX, record->sig_bit_map, list->dropped);
        return -2;
    }
    list->events.push_back(*record);
    return static_cast<int>(list->events.size());
}

bool okl_blist_get_header(OKL_LIST_OBJ *list, OKL_XBAR_OBJ_SIGNAL_FLAG *record)
{
    if (list == nullptr || record == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> lk(list->opt_wr_mutex);
    if (list->events.empty())
        return false;
    *record = list->events.front();
    list->events.pop_front();
    syslog(LOG_DEBUG, "func=[%s]list_obj count = %d", __func__, static_cast<int>(list->events.size()));
    return true;
}

int okl_blist_count(OKL_LIST_OBJ *list)
{
    if (list == nullptr)
        return 0;
    std::lock_guard<std::recursive_mutex> lk(list->opt_wr_mutex);
    return static_cast<int>(list->events.size());
}

// Leaves the caller's pointer null, so a second call does nothing.
void okl_blist_destory(std::unique_ptr<OKL_LIST_OBJ> &list) { list.reset(); }
