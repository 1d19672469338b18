/* The watch of a running installer. The firmware upload tool announces its start and its
 * end with the upload-progress event; the device is busy in between. A tool that is killed
 * or crashes never announces its end, so the supervision tick watches its process: once it
 * is gone and every event it sent has been handled, its upload ends as a failed one. A
 * live tool keeps the device busy for as long as it runs. All on the main thread, but for
 * okl_hub_installer_is_probe (event thread). */
#ifndef OKL_HUB_INSTALLER_H
#define OKL_HUB_INSTALLER_H

#include "okl_xbar_dll.h"

/* Upload-progress value of the watch's own probe event (no value of the tool). */
#define OKL_HUB_INSTALLER_PROBE 0xFF

/* The start of the tool with the low 16 bits pid16 was announced (by its starter as soon as
 * it runs, then by the tool itself). 0: the announcement is a late one of a tool whose end
 * was already handled, and starts nothing. */
int okl_hub_installer_started(u32 pid16);
/* The tool announced its end (done, failed, or a restart to follow). */
void okl_hub_installer_ended(void);
/* Supervision tick: looks at the watched tool's process. */
void okl_hub_installer_check(void);
/* An upload-progress event carrying the probe value came back from the bus. */
void okl_hub_installer_probe_back(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);
/* 1 when ev is this process's probe. */
int okl_hub_installer_is_probe(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev);

#endif
