// One-shot timer events.
//
// Armed jobs are kept in a registry keyed by a job number, and the timer carries that
// number rather than the job's address: an expiry that races with a destroy then finds
// nothing instead of a freed job.
#include "okl_event.h"

#include <syslog.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex m;
    std::condition_variable idle;
    std::map<std::uintptr_t, okl_event_t *> armed;
    std::uintptr_t next_id = 0;
    int running = 0;
};

Registry &registry()
{
    static Registry r;
    return r;
}

void free_job(okl_event_t *job)
{
    std::free(job->param.val);
    std::free(job);
}

long remaining_ms(timer_t timerid)
{
    struct itimerspec left;
    if (timer_gettime(timerid, &left) != 0)
        return -1;
    const long ms = static_cast<long>(left.it_value.tv_sec) * 1000 + left.it_value.tv_nsec / 1000000;
    return ms > 0 ? ms : 1;
}

}  // namespace

timer_t okl_event_create(okl_event_t *event)
{
    if (event == nullptr)
        return OKL_EVENT_INVALID;
    if (event->func == nullptr) {
        syslog(LOG_ERR, "func=[%s]job without a function", __func__);
        free_job(event);
        return OKL_EVENT_INVALID;
    }
    Registry &r = registry();
    // Held until the timer is armed, so that an early expiry finds the job registered.
    std::lock_guard<std::mutex> lk(r.m);
    const std::uintptr_t id = ++r.next_id;

    struct sigevent sev;
    std::memset(&sev, 0, sizeof(sev));
    sev.sigev_notify = SIGEV_THREAD;
    sev.sigev_notify_function = okl_event_handle;
    sev.sigev_value.sival_ptr = reinterpret_cast<void *>(id);
    timer_t timerid;
    if (timer_create(CLOCK_MONOTONIC, &sev, &timerid) != 0) {
        syslog(LOG_ERR, "func=[%s]timer_create:%s", __func__, strerror(errno));
        free_job(event);
        return OKL_EVENT_INVALID;
    }
    event->timerid = timerid;

    struct itimerspec its;
    std::memset(&its, 0, sizeof(its));
    its.it_value = event->timecount;
    // An all-zero value would disarm the timer instead of running the job at once.
    if (its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0)
        its.it_value.tv_nsec = 1;
    r.armed[id] = event;
    if (timer_settime(timerid, 0, &its, nullptr) != 0) {
        syslog(LOG_ERR, "func=[%s]timer_settime:%s", __func__, strerror(errno));
        r.armed.erase(id);
        timer_delete(timerid);
        free_job(event);
        return OKL_EVENT_INVALID;
    }
    return timerid;
}

void okl_event_handle(union sigval value)
{
    const auto id = reinterpret_cast<std::uintptr_t>(value.sival_ptr);
    Registry &r = registry();
    okl_event_t *job = nullptr;
    {
        std::lock_guard<std::mutex> lk(r.m);
        auto it = r.armed.find(id);
        if (it == r.armed.end())
            return;  // destroyed before it could run
        job = it->second;
        r.armed.erase(it);
        ++r.running;
    }
    job->func(&job->param);
    timer_delete(job->timerid);
    free_job(job);
    std::lock_guard<std::mutex> lk(r.m);
    --r.running;
    r.idle.notify_all();
}

long okl_event_state(timer_t timerid)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    for (const auto &entry : r.armed)
        if (entry.second->timerid == timerid)
            return remaining_ms(timerid);
    return -1;
}

int okl_event_destroy(timer_t timerid)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lk(r.m);
    for (auto it = r.armed.begin(); it != r.armed.end(); ++it) {
        if (it->second->timerid != timerid)
            continue;
        okl_event_t *job = it->second;
        r.armed.erase(it);
        timer_delete(job->timerid);
        free_job(job);
        return 0;
    }
    return -1;
}

void okl_event_destroy_all(void)
{
    Registry &r = registry();
    std::unique_lock<std::mutex> lk(r.m);
    for (auto &entry : r.armed) {
        timer_delete(entry.second->timerid);
        free_job(entry.second);
    }
    r.armed.clear();
    r.idle.wait(lk, [&r] { return r.running == 0; });
}
