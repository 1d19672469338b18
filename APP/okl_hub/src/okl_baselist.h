/* The event queue between the event thread (appends) and the main loop (pops): first in,
 * first out, at most 65535 events. */
#ifndef OKL_BASELIST_H
#define OKL_BASELIST_H

#include <deque>
#include <memory>
#include <mutex>

#include "okl_xbar_dll.h"

#define OKL_BLIST_MAX 65535

typedef struct OKL_LIST_OBJ {
    std::recursive_mutex opt_wr_mutex;
    std::deque<OKL_XBAR_OBJ_SIGNAL_FLAG> events;
    unsigned long dropped = 0;
} OKL_LIST_OBJ;

std::unique_ptr<OKL_LIST_OBJ> okl_blist_create(void);
/* The new count; -1 for a null list or record; -2 when the queue is full (the event is
 * dropped and logged). */
int okl_blist_add_tailer(OKL_LIST_OBJ *list, const OKL_XBAR_OBJ_SIGNAL_FLAG *record);
/* true with the oldest event removed into *record; false when empty. */
bool okl_blist_get_header(OKL_LIST_OBJ *list, OKL_XBAR_OBJ_SIGNAL_FLAG *record);
int okl_blist_count(OKL_LIST_OBJ *list);
void okl_blist_destory(std::unique_ptr<OKL_LIST_OBJ> &list);

#endif
