/* The matrix manager: okl_hub's library session, its model of the matrix (CMatrix_APP,
 * the one global matrixObj), the restore at start-up, card transitions, reset and factory
 * reset, the welcome text and the switch groups. */
#ifndef OKL_MATRIXMANAGER_H
#define OKL_MATRIXMANAGER_H

#include <atomic>
#include <memory>
#include <vector>

#include "okl_xbar_dll_for_app.h"

typedef struct OBJ_MATRIX_APP {
    OBJ_OKL_XBAR_HANDLE *pmatrixDllHandle = nullptr;
    u32 port_total_number = 0;
    u32 slot_total_number = 0;
    /* per slot, index slot - 1 */
    std::vector<int> card_obj_dir;       /* EM_MATRIX_IO_TYPE: 0 input, 1 output, -1 none */
    std::vector<int> card_obj_linkmode;  /* EM_MATRIX_CARD_LINKMODE */
    std::unique_ptr<std::atomic<u8>[]> card_iap_flag; /* set by the event thread */
    /* per port, index port - 1 */
    std::vector<int> pipe_obj_dir_vid;
    std::vector<int> pipe_obj_dir_aud;
    std::vector<s32> pipe_obj_switch_vid;
    std::vector<s32> pipe_obj_switch_aud;
    std::vector<s32> pipe_obj_switch_default;
    std::vector<OKL_XBAR_OBJ_INPUT_SIGNAL> pipe_obj_insignal;
    std::vector<OKL_XBAR_OBJ_OUTPUT_DISPLAY> pipe_obj_outdisplay;
} CMatrix_APP;

extern CMatrix_APP matrixObj;

/* Paths of the manager's files. */
#define OKL_MNG_FACTORY_FLAG "/nandflash/config/matrix_fct.flag"
#define OKL_MNG_FACTORY_MARK 0x0021
#define OKL_MNG_WELCOME_FILE "/tmp/welbroadcast.txt"
#define OKL_MNG_FACTORY_SCRIPT "/nandflash/script/nelvor_factory"

/* Model helpers: whether a port or slot number is inside the model. */
inline bool okl_mng_port_ok(u32 port) { return port >= 1 && port <= matrixObj.port_total_number; }
inline bool okl_mng_slot_ok(u32 slot) { return slot >= 1 && slot <= matrixObj.slot_total_number; }

/* 0; -5 library not opened; -2 device type 0; -11 device lock not obtained; -4 stopped
 * while waiting for the device lock. */
int okl_manager_init(void);
void okl_manager_destroy(void);
void okl_manager_reback_setting(void);
void okl_manager_factory(int reboot_opt);
void okl_manager_set_ndb_busy(int flag);
/* What okl_hub holds the device busy for; the device is normal again once none is left
 * (and nothing else holds it: an upload holds its own). */
enum EM_HUB_BUSY {
    em_hub_busy_start = 1,      /* start-up until the welcome */
    em_hub_busy_installer = 2,  /* an installer runs */
    em_hub_busy_restart = 4,    /* an installer asked for the restart */
    em_hub_busy_reset_wait = 8  /* a reset waits for the upload in progress */
};
void okl_manager_hold_busy(u32 reason, int on);
int okl_manager_get_def_input_port(u32 output);
void okl_manager_update_def_input_port(void);
void okl_manager_broadcast_q7(int medium, u32 output, s32 input);
void okl_manager_set_factory_flag(u16 value);
u16 okl_manager_get_factory_flag(void);
void okl_manager_set_slot_portpower(u32 slot, int on);
int okl_manager_factory_close_slot(u32 slot, int factory_flag);
int okl_manager_is_init(void);
void okl_manager_set_init_flag(int v);
void okl_manager_reback_check_factory(void);

/* Card refresh and transitions. */
int okl_manager_refresh_card(u32 slot);
void okl_manager_card_NULLtoIN(const OKL_XBAR_OBJ_CARD *card);
void okl_manager_card_NULLtoOUT(const OKL_XBAR_OBJ_CARD *card);
void okl_manager_card_INtoIN(const OKL_XBAR_OBJ_CARD *card);
void okl_manager_card_INtoOUT(const OKL_XBAR_OBJ_CARD *card);
void okl_manager_card_OUTtoIN(const OKL_XBAR_OBJ_CARD *card);
void okl_manager_card_OUTtoOUT(const OKL_XBAR_OBJ_CARD *card);
void okl_manager_card_toNULL(const OKL_XBAR_OBJ_CARD *card);

/* Welcome text and switch groups. */
void okl_manager_file_build_welbroadcast(void);
void okl_manager_refresh_switch_group(void);

/* Allocates the model's arrays for the given counts (the session is not touched). */
void okl_manager_alloc_model(u32 ports);

#endif
