/* One-shot timer events: a job runs once, in a thread of its own, after a delay measured
 * on the monotonic clock, and is freed afterwards. */
#ifndef OKL_EVENT_H
#define OKL_EVENT_H

#include <signal.h>
#include <stddef.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The job's argument: val points to heap data (malloc) of len bytes, or is null. */
typedef struct okl_event_param {
    void *val;
    size_t len;
} okl_event_param_t;

/* One job, allocated with malloc or calloc by the caller. */
typedef struct okl_event {
    timer_t timerid;            /* filled by okl_event_create */
    struct timespec timecount;  /* delay until the job runs */
    okl_event_param_t param;
    void (*func)(okl_event_param_t *param);
} okl_event_t;

/* The value okl_event_create returns when the job could not be armed. */
#define OKL_EVENT_INVALID ((timer_t)(long)-1)

/* Arms the job once. From this call on the job and its data belong to the module, which
 * frees both after the job has run, or at once when the timer cannot be created or armed
 * (logged; OKL_EVENT_INVALID is returned). Returns the timer id. */
timer_t okl_event_create(okl_event_t *event);
/* Expiry routine: runs the job, deletes its timer, frees its data and the job record. */
void okl_event_handle(union sigval value);
/* Milliseconds until an armed job runs (at least 1), or -1 when no such job is armed. */
long okl_event_state(timer_t timerid);
/* Deletes an armed job that has not started (its data is freed, it never runs): 0, or -1
 * when no such job is armed. */
int okl_event_destroy(timer_t timerid);
/* Deletes every armed job and waits until the jobs already running have returned. */
void okl_event_destroy_all(void);

#ifdef __cplusplus
}
#endif

#endif
