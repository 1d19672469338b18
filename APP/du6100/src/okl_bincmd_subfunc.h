/* Handlers of the binary protocol's instructions, one per filled row of
 * m_okl_bincmd_cmd_tag. Each takes the session with a complete frame in cmdbuff. */
#ifndef OKL_BINCMD_SUBFUNC_H
#define OKL_BINCMD_SUBFUNC_H

#include "okl_bincmd.h"

#ifdef __cplusplus
extern "C" {
#endif

int oq_prtl_q6_H00_resetDevice(OBJ_Q6_MSG *s);
int oq_prtl_q6_H01_H02_AorVswitch(OBJ_Q6_MSG *s);
int oq_prtl_q6_H03_storeVideoStatus(OBJ_Q6_MSG *s);
int oq_prtl_q6_H04_recallVideoStatus(OBJ_Q6_MSG *s);
int oq_prtl_q6_H05_requestVideoStatus(OBJ_Q6_MSG *s);
int oq_prtl_q6_H0F_requestSetupOrInput(OBJ_Q6_MSG *s);
int oq_prtl_q6_H1E_lockFrontPanel(OBJ_Q6_MSG *s);
int oq_prtl_q6_H1F_requestPanelLock(OBJ_Q6_MSG *s);
int oq_prtl_q6_H2C_copyEDID(OBJ_Q6_MSG *s);
int oq_prtl_q6_H2E_writeInputEDID(OBJ_Q6_MSG *s);
int oq_prtl_q6_H2F_readEDID(OBJ_Q6_MSG *s);
int oq_prtl_q6_H38_changeToASCII(OBJ_Q6_MSG *s);
int oq_prtl_q6_H39_setAutoSave(OBJ_Q6_MSG *s);
int oq_prtl_q6_H3A_executeLoadedData(OBJ_Q6_MSG *s);
int oq_prtl_q6_H3B_loadVideoData(OBJ_Q6_MSG *s);
int oq_prtl_q6_H3D_identifyMachine(OBJ_Q6_MSG *s);
int oq_prtl_q6_H3E_defineMachine(OBJ_Q6_MSG *s);

#ifdef __cplusplus
}
#endif

#endif
