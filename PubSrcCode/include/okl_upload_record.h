/* The upload record on flash and its running mark. A LOAD leaves its record (the command's
 * parameters and the uploading connection) before its installer starts, so that an
 * installer that restarts the device can still be answered after the restart. The running
 * mark, made before the record, stays until the installer has ended or has asked for its
 * restart: a record still marked after a restart belongs to an install that a restart it
 * did not ask for (a crash, a power cut) cut short, and is never answered as a success. */
#ifndef OKL_UPLOAD_RECORD_H
#define OKL_UPLOAD_RECORD_H

#define OKL_UPLOAD_RECORD "/nandflash/config/okl_ferry.upfile.infor"
#define OKL_UPLOAD_RUNNING "/nandflash/config/okl_ferry.upfile.run"

/* Makes the running mark (on flash before it returns); 0, or -1 when it cannot. */
int okl_upload_mark_running(void);
/* The installer ended or asked for its restart: its record stands as it is. */
void okl_upload_mark_ended(void);
/* 1 while the running mark is there. */
int okl_upload_marked_running(void);
/* Removes the record and its mark. */
void okl_upload_record_remove(void);

#endif
