/* The matrix control library libokl_xbar: records, enumerations, the session handle and
 * the calls of the session, the locks, the switch queues and the inner-signal bus. */
#ifndef OKL_XBAR_DLL_H
#define OKL_XBAR_DLL_H

#include <pthread.h>
#include <stddef.h>
#include <sys/types.h>

#include "okl_types.h"
#include "okl_xbar_enums.h"
#include "okl_inner_sig_system_param_change.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library version word every program passes to okl_xbar_open. */
#define OKL_XBAR_DLL_VERSION 0x0100000A

/* ---- records ---------------------------------------------------------------------- */

/* One slot's card description. The direction is reachable as io_dir and as direction. */
typedef struct obj_card {
    u32 slot_id;
    EM_MATRIX_CARD_STATE card_status;
    s16 type_id;
    s16 ver_major;
    s16 ver_minor;
    s16 ver_build;
    union {
        EM_MATRIX_IO_TYPE io_dir;
        EM_MATRIX_IO_TYPE direction;
    };
    EM_MATRIX_CARD_LINKMODE link_mode;
    EM_MATRIX_CARD_GEN gens;
    EM_MATRIX_CARD_IAP iap_support;
    EM_MATRIX_CARD_AUDIOMATRIX audiomatrix_support;
    EM_MATRIX_CARD_NETWORK network_support;
    EM_MATRIX_CARD_IRQ inner_irq_support;
    EM_MATRIX_CARD_UARTSETTING uart_set_support;
    EM_MATRIX_CARD_SYNC sync_support;
    s32 subfun_number;
    EM_MATRIX_CARD_CHIP_TYPE main_cpu_type;
} OKL_XBAR_OBJ_CARD;

typedef struct obj_signal_resolution {
    s16 active_hor;
    s16 active_ver;
} OKL_XBAR_OBJ_SIGNAL_RESOLUTION;

typedef struct obj_input_signal {
    u32 port_id;
    EM_MATRIX_INPUT_SIGNAL_STATUS signal_status;
    EM_MATRIX_HDCP_VERSION hdcp_version;
    EM_MATRIX_TMDS_RATES tmds_rates;
    EM_MATRIX_COLORSPACE_STATUS cs_status;
    EM_MATRIX_COLORDEPTH_STATUS cd_status;
    u32 scdc_value;
    OKL_XBAR_OBJ_SIGNAL_RESOLUTION signal_resolution;
} OKL_XBAR_OBJ_INPUT_SIGNAL;

typedef struct obj_output_display {
    u32 port_id;
    EM_MATRIX_OUTPUT_DISPLAY_STATUS display_status;
    EM_MATRIX_HDCP_VERSION hdcp_version;
    EM_MATRIX_SINK_SIGNAL_ABILITY ssignal_ability;
    EM_MATRIX_COLORSPACE_ABILITY cs_ability;
    EM_MATRIX_COLORDEPTH_ABILITY cd_ability;
} OKL_XBAR_OBJ_OUTPUT_DISPLAY;

/* One inner-signal event; a sender fills src_parameter and sig_bit_map. */
typedef struct sig_flag {
    EM_MATRIX_SIGNAL_SRC src;
    u32 thread_id;
    u32 src_parameter;
    matrix_sig_t sig_bit_map;
} OKL_XBAR_OBJ_SIGNAL_FLAG;

typedef struct obj_port {
    u32 port_id;
    EM_MATRIX_IO_TYPE io_dir;
    EM_MATRIX_POWER_STATE power_setting;
} OKL_XBAR_OBJ_PORT;

typedef struct obj_emnt_base {
    int slot_id;
    double std_value;
    double act_value;
    EM_MATRIX_EMNT_ALARM_TYPE act_status;
} OKL_XBAR_OBJ_EMNT_BASE;

typedef struct obj_card_voltage {
    int voltage_obj_len;
    OKL_XBAR_OBJ_EMNT_BASE *card_voltage_obj_array; /* owned by the caller after a query */
} OKL_XBAR_OBJ_CARD_VOLTAGE;

typedef struct obj_card_temperature {
    OKL_XBAR_OBJ_EMNT_BASE *card_temperature_obj; /* owned by the caller after a query */
} OKL_XBAR_OBJ_CARD_TEMPERATURE;

/* ---- session ---------------------------------------------------------------------- */

/* The inner-signal socket of a session. */
typedef struct obj_okl_xbar_mq_handle {
    int mqdes;
    char mqlink_name[128];
} OBJ_OKL_XBAR_MQ_HANDLE;

/* One datagram of the inner-signal bus. */
typedef struct obj_okl_xbar_mq_msg {
    char objname[128];
    int objnamelen;
    char date[128];
    int datelen;
} OBJ_OKL_XBAR_MQ_MSG;

/* One end of a queued route. */
typedef struct obj_okl_xbar_sw_port {
    u16 port;          /* 0 as input: disconnect */
    u8 link_mode;      /* 0 single link, 1 dual link */
    u8 hdcp_version;   /* not carried by the queue */
    u8 reserved;       /* output end: 1 = switch the crosspoint at commit */
} OBJ_OKL_XBAR_SW_PORT;

/* A route queue used as a stack. */
typedef struct obj_okl_xbar_sw_buff {
    u32 len;
    u32 in_index;
    u32 out_index;
    OBJ_OKL_XBAR_SW_PORT *inbuff;
    OBJ_OKL_XBAR_SW_PORT *outbuff;
} OBJ_OKL_XBAR_SW_BUFF;

/* The device state shared by all processes. The busy state names its holder: a holder that
 * is killed never gives the state back itself, so any process that finds the holder gone
 * (or its deadline passed) returns the device to normal. An upload's busy state is the
 * upload's own (OBJ_OKL_XBAR_UPLOAD). Every field has one width and offset on 32-bit and
 * 64-bit builds alike (checked in okl_xbar_devstat.cpp). */
typedef struct obj_okl_xbar_devstat {
    s32 stat; /* EM_MATRIX_DEVSTAT */
    pid_t last_set_prog;
    pid_t holder_pid;       /* process holding the busy state, 0 none */
    u32 holder_session;     /* 0 (the process as a whole) */
    u64 holder_start;       /* the holder's start time (/proc stat, ticks), tells a reused pid */
    u64 holder_deadline_ms; /* monotonic ms after which the busy state lapses, 0 never */
} OBJ_OKL_XBAR_DEVSTAT;

/* The upload in progress, one for the whole device (LOAD and LDEDID of every server, and
 * the installer each may start): taken when an upload command is accepted, handed from the
 * uploading session to the installer it starts, and given back only by what holds it, or
 * by the main application once it has told every client how the installer ended. A holder
 * that is killed never gives it back: the hold lapses as the stage says (see
 * EM_OKL_XBAR_UPLOAD_STAGE). Every field has one width and offset on 32-bit and 64-bit
 * builds alike (checked in okl_xbar_upload.cpp). */
typedef enum EM_OKL_XBAR_UPLOAD_STAGE {
    em_okl_xbar_upload_free = 0,
    em_okl_xbar_upload_transfer = 1, /* a session receives the file (device busy); lapses with
                                        the session's process or at its deadline */
    em_okl_xbar_upload_starting = 2, /* the session starts the installer (device busy); lapses
                                        with the session's process */
    em_okl_xbar_upload_install = 3,  /* the installer runs (device busy); ended by the watcher, or
                                        lapses once the installer is gone and no watcher lives */
    em_okl_xbar_upload_apply = 4,    /* the session applies the file itself: a configuration
                                        import, an EDID load (device normal); lapses with the
                                        session's process */
    em_okl_xbar_upload_failed = 5    /* the installer did not start; ended by the watcher once
                                        it has told the clients, or lapses at its deadline or
                                        when no watcher lives */
} EM_OKL_XBAR_UPLOAD_STAGE;

typedef struct obj_okl_xbar_upload {
    u32 stage;         /* EM_OKL_XBAR_UPLOAD_STAGE */
    s32 pid;           /* the holder: the uploading server, then the installer */
    u32 session;       /* the holder's session; 0 for an installer */
    u32 reboot_wait;   /* a reboot request held back until the upload is over (1 reset,
                          2 factory reset), 0 none */
    u64 start;         /* the holder's start time (/proc stat, ticks), 0 not known */
    u64 deadline_ms;   /* monotonic ms after which the hold lapses, 0 never */
    s32 watcher_pid;   /* the main application, which ends installers' uploads; 0 none */
    u32 reserved;
    u64 watcher_start; /* its start time */
} OBJ_OKL_XBAR_UPLOAD;

typedef struct obj_okl_xbar_handle {
    pid_t pid;
    u32 tid;
    char *name;
    int core_flag;
    u32 devtype;
    u32 slot_number;
    OBJ_OKL_XBAR_MQ_HANDLE *mq_handle;
    int sppfd;
    int comfd;
    int pidfd;
    pthread_mutex_t thread_mutex_lock;
    int log_enable;
    OBJ_OKL_XBAR_SW_BUFF *sw_queue[2];
    OBJ_OKL_XBAR_SW_BUFF *seamless_sw_queue;
    u32 inner_sig_disable_map;
    int shm_fd;
    OBJ_OKL_XBAR_DEVSTAT *devstat;
    /* Depth of the hardware lock held by the thread that owns thread_mutex_lock; the file
     * locks are taken at the outermost lock and released at the outermost unlock. */
    int lock_depth;
    /* The library's own state of the session. */
    void *priv;
} OBJ_OKL_XBAR_HANDLE;

/* Set to 0xFFFFFFFF when a session could not be built; nothing reads it. */
extern u32 m_okl_xbar_error;

OBJ_OKL_XBAR_HANDLE *okl_xbar_open(int dll_version);
int okl_xbar_close(OBJ_OKL_XBAR_HANDLE *handle);
int okl_xbar_get_version(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_VER_TYPE ver_type);
int okl_xbar_get_device_type(OBJ_OKL_XBAR_HANDLE *handle);
int okl_xbar_set_devstat(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_DEVSTAT stat);
EM_MATRIX_DEVSTAT okl_xbar_get_devstat(OBJ_OKL_XBAR_HANDLE *handle);
/* Test-and-set: stores stat only while the state is expected, in one step for every
 * thread and process. 0 set, 1 the state was another (nothing changed), -1 the object
 * cannot be locked or unlocked. */
int okl_xbar_swap_devstat(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_DEVSTAT expected, EM_MATRIX_DEVSTAT stat);

/* ---- the upload in progress (OBJ_OKL_XBAR_UPLOAD) -------------------------------------
 * Results: 0 done, 1 refused (held by another, or not the state asked for), -1 no object.
 * The device reads busy while the upload is in the transfer, starting or install stage. */
/* Takes the upload for a session of this process (transfer stage, deadline timeout_ms
 * ahead, 0 none): only while the device is normal and no upload is in progress. */
int okl_xbar_upload_claim(OBJ_OKL_XBAR_HANDLE *handle, u32 session, u32 timeout_ms);
/* Moves the deadline of the session's transfer. */
int okl_xbar_upload_renew(OBJ_OKL_XBAR_HANDLE *handle, u32 session, u32 timeout_ms);
/* Moves the session's hold to another stage of its own: starting, apply or failed. */
int okl_xbar_upload_stage(OBJ_OKL_XBAR_HANDLE *handle, u32 session, EM_OKL_XBAR_UPLOAD_STAGE stage);
/* Gives the session's hold back, whatever its stage (transfer_only: only a transfer). */
int okl_xbar_upload_release(OBJ_OKL_XBAR_HANDLE *handle, u32 session, int transfer_only);
/* Hands the upload this process is starting an installer for to that installer (pid). */
int okl_xbar_upload_handover(OBJ_OKL_XBAR_HANDLE *handle, pid_t tool);
/* The installer tool did not start: its upload, handed to it by this process, comes back
 * to this process as a failed one, for the watcher to end once the clients know. */
int okl_xbar_upload_start_failed(OBJ_OKL_XBAR_HANDLE *handle, pid_t tool);
/* An installer started by hand takes the upload for itself (install stage) unless another
 * holds it; an installer the upload was handed to finds it its own. */
int okl_xbar_upload_adopt(OBJ_OKL_XBAR_HANDLE *handle);
/* The watcher: ends the upload of the installer (or failed starter) whose pid has the low
 * 16 bits pid16, once every client has been told how it ended. */
int okl_xbar_upload_end(OBJ_OKL_XBAR_HANDLE *handle, u32 pid16);
/* The calling process becomes the watcher (on 1) or gives that up (on 0). */
int okl_xbar_upload_watch(OBJ_OKL_XBAR_HANDLE *handle, int on);
/* The upload as it stands (lapsed holds given back first): its stage, or -1 (out zeroed). */
int okl_xbar_upload_get(OBJ_OKL_XBAR_HANDLE *handle, OBJ_OKL_XBAR_UPLOAD *out);
/* A reboot request (1 reset, 2 factory reset) is kept back while an upload is in progress:
 * 1 kept (a factory reset wins over a reset), 0 no upload, -1 no object. */
int okl_xbar_upload_hold_reboot(OBJ_OKL_XBAR_HANDLE *handle, u32 opt);
/* The reboot request kept back, cleared; 0 none. */
int okl_xbar_upload_take_reboot(OBJ_OKL_XBAR_HANDLE *handle);
int okl_xbar_set_db_mode(OBJ_OKL_XBAR_HANDLE *handle, int enable_transaction_mode);
int okl_xbar_get_oem_info(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_OEM_INFO info, char *buf, size_t buflen);
int okl_xbar_set_oem_info(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_OEM_INFO info, char *data, size_t datalen);

/* ---- records ---------------------------------------------------------------------- */

void okl_xbar_set_cardObj_default(OKL_XBAR_OBJ_CARD *card);
void okl_xbar_copy_cardObj(const OKL_XBAR_OBJ_CARD *src, OKL_XBAR_OBJ_CARD *dst);

/* ---- hardware lock and device lock -------------------------------------------------- */

/* locktype 4: the file locks do not wait. */
#define OKL_XBAR_LOCK_NONBLOCK 4
int okl_xbar_lock(OBJ_OKL_XBAR_HANDLE *handle, int locktype);
int okl_xbar_unlock(OBJ_OKL_XBAR_HANDLE *handle);
int okl_xbar_lock_file(int fd, int lock_type);
int okl_xbar_unlock_file(int fd);
int okl_xbar_set_devlock(OBJ_OKL_XBAR_HANDLE *handle, int lockflag, int blockflag);
int okl_xbar_get_devlock(OBJ_OKL_XBAR_HANDLE *handle);

/* ---- inner-signal bus --------------------------------------------------------------- */

int okl_xbar_register_inner_signal(OBJ_OKL_XBAR_HANDLE *handle, u32 mask, void (*func)(int));
int okl_xbar_unregister_inner_signal(OBJ_OKL_XBAR_HANDLE *handle, u32 maskbit);
int okl_xbar_set_inner_signal_flag(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_SIGNAL_FLAG *sig_info);
void okl_xbar_dlltoServer_innersignal(OBJ_OKL_XBAR_HANDLE *handle, u32 innersignal_type, u32 innersignal_param);
int okl_xbar_get_inner_signal_information(OBJ_OKL_XBAR_HANDLE *handle, OKL_XBAR_OBJ_SIGNAL_FLAG *sig_info);
int okl_xbar_set_inner_signal_reboot_opt(OBJ_OKL_XBAR_HANDLE *handle, EM_MATRIX_IRQ_REBOOT_OPT opt);
int okl_xbar_set_inner_signal_lock_fp_opt(OBJ_OKL_XBAR_HANDLE *handle);
int okl_xbar_set_inner_signal_alarm_opt(OBJ_OKL_XBAR_HANDLE *handle, u32 alarm_type, u32 param_id);
int okl_xbar_set_inner_signal_fan_alarm_opt(OBJ_OKL_XBAR_HANDLE *handle, u32 fan_id);
int okl_xbar_set_inner_signal_temp_alarm_opt(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_set_inner_signal_power_alarm_opt(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id);
int okl_xbar_pipe_param_sendall_sig(OBJ_OKL_XBAR_HANDLE *handle, int pipe);
void okl_xbar_pipe_param_disable_sig(OBJ_OKL_XBAR_HANDLE *handle);
void okl_xbar_pipe_param_enable_sig(OBJ_OKL_XBAR_HANDLE *handle);

#ifdef __cplusplus
}
#endif

#endif
