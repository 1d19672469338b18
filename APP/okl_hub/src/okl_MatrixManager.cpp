// The matrix manager: session and device lock, model, device state, default inputs,
// factory marker, reset and factory reset.
#include "okl_MatrixManager.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "okl_ParameterCfg.h"
#include "okl_basetool.h"
#include "okl_hub_signals.h"
#include "okl_hub_text.h"
#include "okl_nlv_dbtable.h"
#include "okl_root.h"
#include "okl_xbar_interrupt.h"

// Owns the library session and the one global model of the matrix, and carries out reset and
// factory reset. okl_manager_init opens the library, takes the device lock, sizes the model from
// the device type and loads the default inputs; on success it returns with the lock still held,
// and okl_manager_reback_setting releases it after the restore. A factory reset powers the cards
// down, closes the database and leaves a marker file, which the restore at the next start looks
// for. Most other functions here work on the session handle kept in matrixObj.
CMatrix_APP matrixObj;

namespace {
// 1 from the start of okl_manager_init until the restore is done; while it is 1,
// okl_manager_broadcast_q7 sends nothing.
int m_mng_init = 0;

// The pauses lie between the tries, not after the last: 5 tries to open wait at most 4 seconds,
// and 1001 tries for the lock wait 1000 times 3 ms, about 3 seconds.
constexpr int kOpenTries = 5;
constexpr int kLockTries = 1001;
constexpr int kLockWaitLogSec = 30;
constexpr int kRebootRuns = 3;

OBJ_OKL_XBAR_HANDLE *handle() { return matrixObj.pmatrixDllHandle; }
}  // namespace

// Replaces all arrays of the model, so earlier routes and directions are lost. A slot has two
// ports: 16 ports give 8 slots. A count of 0 empties the model, which is how okl_manager_destroy
// uses it.
void okl_manager_alloc_model(u32 ports)
{
    const u32 slots = ports / 2;
    matrixObj.port_total_number = ports;
    matrixObj.slot_total_number = slots;
    matrixObj.card_obj_dir.assign(slots, em_matrix_unknown);
    matrixObj.card_obj_linkmode.assign(slots, 0);
    // Atomics cannot be copied, which vector::assign would need, hence the plain array. It has at
    // least one element even when there are no slots.
    matrixObj.card_iap_flag = std::make_unique<std::atomic<u8>[]>(slots ? slots : 1);
    for (u32 s = 0; s < slots; ++s)
        matrixObj.card_iap_flag[s] = 0;
    matrixObj.pipe_obj_dir_vid.assign(ports, em_matrix_unknown);
    matrixObj.pipe_obj_dir_aud.assign(ports, em_matrix_unknown);
    matrixObj.pipe_obj_switch_vid.assign(ports, 0);
    matrixObj.pipe_obj_switch_aud.assign(ports, 0);
    matrixObj.pipe_obj_switch_default.assign(ports, 0);
    matrixObj.pipe_obj_insignal.assign(ports, OKL_XBAR_OBJ_INPUT_SIGNAL{});
    matrixObj.pipe_obj_outdisplay.assign(ports, OKL_XBAR_OBJ_OUTPUT_DISPLAY{});
    for (u32 p = 0; p < ports; ++p) {
        matrixObj.pipe_obj_insignal[p].port_id = p + 1;
        matrixObj.pipe_obj_insignal[p].scdc_value = 8192;
        matrixObj.pipe_obj_outdisplay[p].port_id = p + 1;
    }
}

int okl_manager_init(void)
{
    m_mng_init = 1;
    // The handle stays in the local h until the lock is held and the device type is known.
    // Functions that test matrixObj for a null handle therefore see no session after a failed
    // start, and each error path closes h itself.
    matrixObj.pmatrixDllHandle = nullptr;
    OBJ_OKL_XBAR_HANDLE *h = nullptr;
    for (int i = 0; i < kOpenTries && h == nullptr; ++i) {
        if (i > 0)
            sleep(1);
        h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    }
    if (h == nullptr) {
        syslog(LOG_DEBUG, "func=[%s]Open Matrix DLL failed! \n", __func__);
        return -5;
    }
    int waited = 0;
    // This wait has no time limit, as another holder may keep the lock for long; a stop request is
    // the way out. The error line appears after 30, 60, 90 seconds and so on.
    while (okl_xbar_get_devlock(h) == 1) {
        if (okl_hub_stop_requested()) {
            okl_xbar_close(h);
            return -4;
        }
        sleep(1);
        if (++waited % kLockWaitLogSec == 0)
            syslog(LOG_ERR, "func=[%s]Unable to acquire device lock, have waited for %d sec\n", __func__, waited);
    }
    bool locked = false;
    // The lock may be taken by someone else between the query above and this call, so setting it
    // is tried repeatedly with short pauses.
    for (int i = 0; i < kLockTries && !locked; ++i) {
        if (i > 0)
            usleep(3 * 1000);
        locked = okl_xbar_set_devlock(h, 1, 1) == 0;
    }
    if (!locked) {
        okl_xbar_close(h);
        syslog(LOG_DEBUG, "func=[%s]Don't get device block lock! \n", __func__);
        return -11;
    }
    syslog(LOG_DEBUG, "func=[%s]Get Device Lock;\n", __func__);
    // The device type is used as the number of ports. A negative value, 0 or 1 yields no slot and
    // ends the start, giving the lock back before the session is closed.
    const int ports = okl_xbar_get_device_type(h);
    const u32 slots = ports > 0 ? static_cast<u32>(ports) / 2 : 0;
    if (slots == 0) {
        syslog(LOG_DEBUG, "func=[%s]Matrix Type Error!(slot_number=%u) \n", __func__, slots);
        okl_xbar_set_devlock(h, 0, 0);
        okl_xbar_close(h);
        return -2;
    }
    // The order matters: the default inputs are read into an array that okl_manager_alloc_model
    // sizes, with the port count as the limit.
    matrixObj.pmatrixDllHandle = h;
    okl_manager_alloc_model(static_cast<u32>(ports));
    okl_manager_update_def_input_port();
    return 0;
}

void okl_manager_destroy(void)
{
    if (matrixObj.pmatrixDllHandle)
        okl_xbar_close(matrixObj.pmatrixDllHandle);
    matrixObj.pmatrixDllHandle = nullptr;
    okl_manager_alloc_model(0);
}

int okl_manager_is_init(void) { return m_mng_init; }

void okl_manager_set_init_flag(int v) { m_mng_init = v; }

void okl_manager_update_def_input_port(void)
{
    okl_cfg_loadfile(OKL_CFG_DEFINPUT_FILE, matrixObj.pipe_obj_switch_default.data(), matrixObj.port_total_number);
}

// Returns the configured default input of an output, or 0 for no input when the port is out of
// range, nothing is configured, or the card that holds the input is not a working input card at
// this moment. Callers can route the result directly.
int okl_manager_get_def_input_port(u32 output)
{
    if (!okl_mng_port_ok(output)) {
        syslog(LOG_DEBUG, "func=[%s]Out_PORT[%u] is error id;", __func__, output);
        return 0;
    }
    const s32 def = matrixObj.pipe_obj_switch_default[output - 1];
    if (def <= 0)
        return 0;
    // Ports 5 and 6 both give slot 3: (5 - 1) / 2 + 1 and (6 - 1) / 2 + 1, the division dropping
    // the remainder.
    const u32 slot = (static_cast<u32>(def) - 1) / 2 + 1;
    if (okl_xbar_get_card_infor_workstatus(handle(), slot) != em_matrix_card_normal) {
        syslog(LOG_DEBUG, "func=[%s]Def_In_PORT[%d] - Slot[%u] is not normal;", __func__, def, slot);
        return 0;
    }
    if (okl_xbar_get_card_infor_direction(handle(), slot) != em_matrix_in) {
        syslog(LOG_DEBUG, "func=[%s]Def_In_PORT[%d] - Slot[%u] is not input card;", __func__, def, slot);
        return 0;
    }
    return def;
}

void okl_manager_set_ndb_busy(int flag)
{
    if (handle() == nullptr)
        return;
    const int rc = okl_xbar_set_devstat(handle(), flag == 0 ? em_matrix_dev_normal : em_matrix_dev_busy);
    syslog(LOG_DEBUG, "func=[%s]Set BUSY STATE=%d;return = %d\n", __func__, flag, rc);
}

void okl_manager_hold_busy(u32 reason, int on)
{
    // The reasons are bits that add up over the calls. With start (1) and installer (2) held,
    // releasing 1 leaves 2 and the device stays busy; releasing 2 then makes it normal.
    static u32 held = 0;
    const u32 before = held;
    held = on ? held | reason : held & ~reason;
    // The test of before means that releasing a reason while none is held changes nothing, so a
    // busy state set by another holder survives.
    if (on)
        okl_manager_set_ndb_busy(1);
    else if (before != 0 && held == 0)
        okl_manager_set_ndb_busy(0);
}

// Tells of a route change, but stays silent during start-up, without a session, while the device
// is busy, and for a bad medium or port.
void okl_manager_broadcast_q7(int medium, u32 output, s32 input)
{
    if (m_mng_init == 1 || handle() == nullptr || okl_xbar_get_devstat(handle()) == em_matrix_dev_busy ||
        medium < 0 || medium > 1 || !okl_mng_port_ok(output))
        return;
    okl_hub_send_own(okl_fmt(medium == 0 ? "#ext-echo-cmd vid,%d>%u\r" : "#ext-echo-cmd aud,%d>%u\r", input, output));
}

void okl_manager_set_factory_flag(u16 value)
{
    const std::string path = okl_root_path(OKL_MNG_FACTORY_FLAG);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The high byte goes first, whatever the byte order of the machine: 0x0021 is stored as 00 21,
    // and the reader puts it together as 0 * 256 + 33.
    const u8 bytes[2] = {static_cast<u8>(value >> 8), static_cast<u8>(value & 0xFF)};
    if (write(fd, bytes, 2) != 2)
        syslog(LOG_ERR, "func=[%s]write %s:%s", __func__, path.c_str(), strerror(errno));
    // Forces the marker out to storage before the caller goes on to the reset script.
    fsync(fd);
    close(fd);
}

u16 okl_manager_get_factory_flag(void)
{
    const int fd = open(okl_root_path(OKL_MNG_FACTORY_FLAG).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    u8 bytes[2] = {0, 0};
    const ssize_t n = read(fd, bytes, 2);
    close(fd);
    // A missing or short file reads as 0, which differs from the factory mark and so means that no
    // factory reset is pending.
    if (n != 2)
        return 0;
    return static_cast<u16>(bytes[0] * 256 + bytes[1]);
}

// Switches both ports of a working card in the direction the card reports; for slot 3 these are
// ports 5 and 6. Only the lowest bit of on counts.
void okl_manager_set_slot_portpower(u32 slot, int on)
{
    if (okl_xbar_get_card_infor_workstatus(handle(), slot) != em_matrix_card_normal)
        return;
    const int dir = okl_xbar_get_card_infor_direction(handle(), slot);
    for (u32 p = 2 * (slot - 1) + 1; p <= 2 * (slot - 1) + 2; ++p)
        okl_xbar_set_video_pipe_power(handle(), p, static_cast<EM_MATRIX_IO_TYPE>(dir),
                                      (on & 1) ? em_matrix_poweron : em_matrix_poweroff);
}

int okl_manager_factory_close_slot(u32 slot, int factory_flag)
{
    syslog(LOG_DEBUG, "func=[%s]Slot[%u], FCT_FLAG_%d;\n", __func__, slot, factory_flag);
    const int state = okl_xbar_get_card_infor_workstatus(handle(), slot);
    if (state != em_matrix_card_normal) {
        syslog(LOG_DEBUG, "func=[%s]Slot[%u], Work Status is ERROR(%d); \n", __func__, slot, state);
        return 0;
    }
    // Power is taken off in both video directions and for audio, so the result does not depend on
    // how the ports are set up now.
    for (u32 p = 2 * (slot - 1) + 1; p <= 2 * (slot - 1) + 2; ++p) {
        okl_xbar_set_video_pipe_power(handle(), p, em_matrix_in, em_matrix_poweroff);
        okl_xbar_set_video_pipe_power(handle(), p, em_matrix_out, em_matrix_poweroff);
        okl_xbar_set_audio_pipe_power(handle(), p, em_matrix_poweroff);
        syslog(LOG_DEBUG, "func=[%s]Slot[%u]_Port[%u] Close Power;\n", __func__, slot, p);
    }
    // Only the factory reset puts the card itself back; a plain reset stops after the power is
    // off. The direction is read from the library because the card call needs it.
    if (factory_flag == 1) {
        const int dir = okl_xbar_get_card_infor_direction(handle(), slot);
        const int rc = okl_xbar_card_factory(handle(), slot, static_cast<EM_MATRIX_IO_TYPE>(dir), em_matrix_nelvor_mode);
        syslog(LOG_DEBUG, "func=[%s]Slot[%u], DIR = %d; Factory return = %d; \n", __func__, slot, dir, rc);
    }
    return 0;
}

void okl_manager_factory(int reboot_opt)
{
    if (handle() == nullptr || (reboot_opt != em_irq_reboot_reset && reboot_opt != em_irq_reboot_factory))
        return;
    syslog(LOG_DEBUG, "func=[%s]Get Reboot Flag = %d\n", __func__, reboot_opt);
    // The answer goes out while the device state is normal, and a second passes before the device
    // is set busy for the shutdown work. These calls bypass the reasons kept by
    // okl_manager_hold_busy.
    okl_manager_set_ndb_busy(0);
    okl_hub_send(0, 0, reboot_opt == em_irq_reboot_factory ? "#ext-echo-cmd factory,ok\r" : "#ext-echo-cmd reset,ok\r");
    sleep(1);
    okl_manager_set_ndb_busy(1);
    std::vector<std::string> argv;
    if (reboot_opt == em_irq_reboot_factory) {
        okl_xbar_set_power_buzzer(handle(), 1);
        okl_xbar_set_power_48V(handle(), 1);
        // The order is cards, database, marker, script. The marker is written before the script
        // runs so that the next start finds it and completes the reset in
        // okl_manager_reback_check_factory.
        for (u32 s = 1; s <= matrixObj.slot_total_number; ++s)
            okl_manager_factory_close_slot(s, 1);
        okl_nlv_dbtable_destroy();
        syslog(LOG_DEBUG, "func=[%s]Destroy Nelvor DB;\n", __func__);
        okl_manager_set_factory_flag(OKL_MNG_FACTORY_MARK);
        syslog(LOG_DEBUG, "func=[%s]Set Factory Flag;\n", __func__);
        argv = {"/bin/sh", okl_root_path(OKL_MNG_FACTORY_SCRIPT)};
    } else {
        for (u32 s = 1; s <= matrixObj.slot_total_number; ++s)
            okl_manager_factory_close_slot(s, 0);
        argv = {"shutdown", "-r", "now"};
    }
    std::string shown = argv[0];
    for (size_t i = 1; i < argv.size(); ++i)
        shown += " " + argv[i];
    syslog(LOG_DEBUG, "func=[%s]Reboot shell = %s\n", __func__, shown.c_str());
    // The pointers refer to the strings in argv, which must stay unchanged until the last run. The
    // null pointer ends the list.
    std::vector<const char *> args;
    for (const std::string &a : argv)
        args.push_back(a.c_str());
    args.push_back(nullptr);
    // Up to three runs with a second between them; the first one that returns 0 ends the loop.
    for (int run = 0; run < kRebootRuns; ++run) {
        const int rc = okl_btool_run_argv(args.data());
        if (rc == 0)
            break;
        syslog(LOG_DEBUG, "func=[%s]okl_btool_system(%s) return = %d, error(%d):%s;\n", __func__, shown.c_str(), rc,
               errno, strerror(errno));
        if (run + 1 < kRebootRuns)
            sleep(1);
    }
}
