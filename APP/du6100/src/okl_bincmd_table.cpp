// The instruction table: one row per instruction number; empty rows are answered with
// error 4 by the dispatcher.
#include "okl_bincmd.h"
#include "okl_bincmd_subfunc.h"

extern "C" const OKL_STRUCT_Q6_CMD_ARRAY m_okl_bincmd_cmd_tag[OKL_BINCMD_CMD_ROWS] = {
    /* 0x00 */ {oq_prtl_q6_H00_resetDevice},
    /* 0x01 */ {oq_prtl_q6_H01_H02_AorVswitch},
    /* 0x02 */ {oq_prtl_q6_H01_H02_AorVswitch},
    /* 0x03 */ {oq_prtl_q6_H03_storeVideoStatus},
    /* 0x04 */ {oq_prtl_q6_H04_recallVideoStatus},
    /* 0x05 */ {oq_prtl_q6_H05_requestVideoStatus},
    /* 0x06 - 0x0E */ {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr},
    /* 0x0F */ {oq_prtl_q6_H0F_requestSetupOrInput},
    /* 0x10 - 0x1D */ {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr},
    {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr},
    /* 0x1E */ {oq_prtl_q6_H1E_lockFrontPanel},
    /* 0x1F */ {oq_prtl_q6_H1F_requestPanelLock},
    /* 0x20 - 0x2B */ {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr},
    {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr},
    /* 0x2C */ {oq_prtl_q6_H2C_copyEDID},
    /* 0x2D */ {nullptr},
    /* 0x2E */ {oq_prtl_q6_H2E_writeInputEDID},
    /* 0x2F */ {oq_prtl_q6_H2F_readEDID},
    /* 0x30 - 0x37 */ {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr}, {nullptr},
    /* 0x38 */ {oq_prtl_q6_H38_changeToASCII},
    /* 0x39 */ {oq_prtl_q6_H39_setAutoSave},
    /* 0x3A */ {oq_prtl_q6_H3A_executeLoadedData},
    /* 0x3B */ {oq_prtl_q6_H3B_loadVideoData},
    /* 0x3C */ {nullptr},
    /* 0x3D */ {oq_prtl_q6_H3D_identifyMachine},
    /* 0x3E */ {oq_prtl_q6_H3E_defineMachine},
    /* 0x3F */ {nullptr},
};
