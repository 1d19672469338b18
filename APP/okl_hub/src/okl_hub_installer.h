/* The watch of a running installer. The firmware upload tool announces its start and its
 * end with the upload-progress event; the device is busy in between. A tool that is killed
 * or crashes never announces its end, so the supervision tick watches its process: once it
 * is gone and every event it sent has been handled, its upload ends as a failed one. A
 * live tool keeps the device busy for as long as it runs.
 * The watch follows the installer that runs: the device's upload (hold) names the tool an
 * upload was handed to by its whole pid and start time; a tool started by hand is found by
 * its single-instance lock. Each call takes the upload as it stands (null: none known).
 * All on the main thread, but for okl_hub_installer_is_probe (event thread). */
#ifndef OKL_HUB_INSTALLER_H
#define OKL_HUB_INSTALLER_H

#include "okl_xbar_dll.h"

/* Upload-progress values of the watch's own probe events: this bit and a 7-bit sequence
 * number (the tool's own values are small). */
#define OKL_HUB_INSTALLER_PROBE 0x80u
#define OKL_HUB_INSTALLER_PROBE_SEQ(v) ((v)&0x7Fu)

/* The start of the tool with the low 16 bits pid16 was announced (by its starter as soon as
 * it runs, then by the tool itself). 1 when that tool is watched now; 0 when the
 * announcement starts nothing: a tool that is not running and that no upload names, a late
 * announcement of a tool whose end was handled, or another tool while a live one is
 * watched. */
int okl_hub_installer_started(u32 pid16, const OBJ_OKL_XBAR_UPLOAD *hold);
/* A tool with the low 16 bits pid16 reported its end (done, failed, or a restart to
 * follow). Ends the watch only when it is that tool's. 1 when the report stands; 0 when it
 * comes from another process while a live tool is watched (nothing of it may touch the
 * running upload). */
int okl_hub_installer_ended(u32 pid16);
/* Supervision tick: follows the upload's installer and looks at the watched tool's
 * process. */
void okl_hub_installer_check(const OBJ_OKL_XBAR_UPLOAD *hold);
/* An upload-progress event carrying a probe came back from the bus. */
void okl_hub_installer_probe_back(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev, const OBJ_OKL_XBAR_UPLOAD *hold);
/* 1 when ev is one of this process's probes. */
int okl_hub_installer_is_probe(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
/* 1 while a tool is watched. */
int okl_hub_installer_running(void);
/* Forgets the watch and what it remembered, the probe numbers start again (tests). */
void okl_hub_installer_reset(void);
/* Moves the moment the watched tool was seen gone ms back (tests of the events limit). */
void okl_hub_installer_backdate(unsigned ms);

#endif
