// Dispatch of system-parameter, alarm and card-parameter events, upload progress, and
// the two supervision-tick jobs: cards back from an update and deferred lines.
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "okl_MatrixManager.h"
#include "okl_ParameterCfg.h"
#include "okl_hub_installer.h"
#include "okl_hub_text.h"
#include "okl_nlv_daemons.h"
#include "okl_nlv_dbtable.h"
#include "okl_root.h"
#include "okl_segment_card.h"
#include "okl_segment_matrix.h"
#include "okl_segment_switch.h"
#include "okl_upload_record.h"
#include "okl_xbar_interrupt.h"

namespace {
const char kEcho[] = "#ext-echo-cmd ";
const char kProgressFile[] = "/tmp/okl_ferry.proc.infor";
// The progress line and the upload record are read in 128-byte blocks.
constexpr size_t kFileBlock = 128;

OBJ_OKL_XBAR_HANDLE *handle() { return matrixObj.pmatrixDllHandle; }

pid_t pid16(u32 param) { return static_cast<pid_t>(param & 0xFFFFu); }

// The device's upload as it stands; null without a library session.
const OBJ_OKL_XBAR_UPLOAD *current_upload(OBJ_OKL_XBAR_UPLOAD *buf)
{
    return handle() != nullptr && okl_xbar_upload_get(handle(), buf) >= 0 ? buf : nullptr;
}

// The installer's upload is over once every client has been told how it ended: no other
// upload comes in before (it would write the record read or removed here).
void end_upload(u32 tool16)
{
    if (handle() != nullptr)
        okl_xbar_upload_end(handle(), tool16);
}

// Up to 128 bytes of the file, cut at its first zero byte; false when it cannot be opened.
bool read_block(const char *device_path, std::string *text)
{
    FILE *fp = fopen(okl_root_path(device_path).c_str(), "rb");
    if (fp == nullptr)
        return false;
    char buf[kFileBlock] = {0};
    const size_t n = fread(buf, 1, sizeof buf, fp);
    fclose(fp);
    text->assign(buf, strnlen(buf, n));
    return true;
}
}  // namespace

void okl_xbar_irq_sys_param_change_prtlbusy(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    // The uploading session holds the device busy in its packet mode, under its own name,
    // and gives it back itself: setting the state from this notice would end a busy state
    // that another holds (another upload's installer, a start-up, a reset to come).
    const int v = static_cast<int>(OKL_XBAR_ISIG_HI8(ev->src_parameter)) & 1;
    syslog(LOG_DEBUG, "func=[%s]Set ZI7100 PRTL BUSY flag = %d;", __func__, v);
}

void okl_xbar_irq_sys_param_change_swgroup(int group)
{
    if (handle() == nullptr || group < 0 || static_cast<u32>(group) > matrixObj.port_total_number)
        return;
    const int first = group == 0 ? 1 : group;
    const int last = group == 0 ? static_cast<int>(matrixObj.port_total_number) : group;
    for (int g = first; g <= last; ++g) {
        int32_t members[OKL_CFG_GROUP_MEMBERS_MAX] = {0};
        int n = okl_xbar_get_switch_group(handle(), em_matrix_port_v, g, members, OKL_CFG_GROUP_MEMBERS_MAX);
        if (n <= 0)
            n = 0;
        okl_cfg_update_file_switch_group(g, members, n);
    }
}

void okl_xbar_upload_failed(u32 tool16)
{
    okl_xbar_irq_set_upload_flag(0);
    okl_hub_send_own("#ext-echo-cmd load,ERR!003\r");
    okl_upload_record_remove();
    end_upload(tool16);
    okl_manager_hold_busy(em_hub_busy_installer, 0);
}

void okl_xbar_upload_process_echo(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev, int v)
{
    std::string line;
    const u32 tool16 = static_cast<u32>(pid16(ev->src_parameter));
    OBJ_OKL_XBAR_UPLOAD hold_buf{};
    if (static_cast<u32>(v) & OKL_HUB_INSTALLER_PROBE) {
        okl_hub_installer_probe_back(ev, current_upload(&hold_buf));
        return;
    }
    // An end from another process than the installer that runs is not that upload's end.
    if ((v == 0 || v == 3 || v == 4 || v == 5) && !okl_hub_installer_ended(tool16)) {
        syslog(LOG_WARNING, "func=[%s]upload end %d of %u (low pid bits) ignored", __func__, v, tool16);
        return;
    }
    switch (v) {
    case 1:
        // Busy for as long as the tool lives, however long its boards take.
        if (!okl_hub_installer_started(tool16, current_upload(&hold_buf)))
            return;
        okl_xbar_irq_set_upload_flag(1);
        okl_manager_hold_busy(em_hub_busy_installer, 1);
        break;
    case 2: {
        std::string text;
        if (!read_block(kProgressFile, &text)) {
            syslog(LOG_ERR, "func=[%s]Don't open okl_ferry.proc.infor file!", __func__);
            break;
        }
        if (text.empty())
            return;
        text.pop_back();
        if (okl_hub_line_value_ok(text, __func__, "progress line"))
            line = kEcho + text + "\r";
        break;
    }
    case 0:
    case 4: {
        okl_xbar_irq_set_upload_flag(0);
        std::string record;
        const bool read = read_block(OKL_UPLOAD_RECORD, &record);
        // The installer ended (or asks for its restart): its record now stands as a success
        // (read first: once unmarked, a handshake may take it).
        okl_upload_mark_ended();
        if (!read)
            syslog(LOG_ERR, "func=[%s]Don't open okl_ferry.upfile.infor file!", __func__);
        else if (!record.empty() && okl_hub_line_value_ok(record, __func__, "upload record"))
            okl_hub_send_own(okl_fmt("#ext-echo-cmd load,%s!OK\r", record.c_str()));
        // Busy until the restart that follows.
        if (v == 4)
            okl_manager_hold_busy(em_hub_busy_restart, 1);
        end_upload(tool16);
        okl_manager_hold_busy(em_hub_busy_installer, 0);
        break;
    }
    case 3:
        okl_xbar_upload_failed(tool16);
        break;
    case 5:
        // Busy until the restart, which no longer waits for the tool.
        okl_upload_mark_ended();
        okl_manager_hold_busy(em_hub_busy_restart, 1);
        end_upload(tool16);
        okl_manager_hold_busy(em_hub_busy_installer, 0);
        break;
    default:
        return;
    }
    if (!line.empty())
        okl_hub_send(pid16(ev->src_parameter), ev->thread_id, line);
    if (v == 4 || v == 5) {
        sleep(3);
        syslog(LOG_DEBUG, "func=[%s]Restart OS ", __func__);
        okl_xbar_set_inner_signal_reboot_opt(handle(), em_irq_reboot_reset);
    }
}

void okl_xbar_irq_sys_param_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    syslog(LOG_DEBUG, "func=[%s]param=0x%X\n", __func__, ev->src_parameter >> 16);
    const int c = static_cast<int>(OKL_XBAR_ISIG_MID8(ev->src_parameter));
    const int v = static_cast<int>(OKL_XBAR_ISIG_HI8(ev->src_parameter));
    std::string line;
    switch (c) {
    case em_okl_sys_param_lock_fp:
        line = "#lock-fp?\r";
        break;
    case em_okl_sys_param_eth0 ... em_okl_sys_param_eth1dhcp:
        line = kEcho;
        if (okl_segment_matrix_update(c + 3, &line) <= 0)
            line.clear();
        break;
    case em_okl_sys_param_model_name ... em_okl_sys_param_baud:
        line = kEcho;
        if (okl_segment_matrix_update(c - 17, &line) <= 0)
            line.clear();
        break;
    case em_okl_sys_param_sw_all_macro:
        line = kEcho;
        if (okl_segment_macro_update(v, &line) <= 0)
            line.clear();
        break;
    case em_okl_sys_param_sw_default_in:
        okl_manager_update_def_input_port();
        return;
    case em_okl_sys_param_upload_process:
        okl_xbar_upload_process_echo(ev, v);
        return;
    case em_okl_sys_param_sw_group:
        okl_xbar_irq_sys_param_change_swgroup(v);
        return;
    case em_okl_sys_param_web_security:
        break;
    case em_okl_sys_param_prtl_busy:
        okl_xbar_irq_sys_param_change_prtlbusy(ev);
        return;
    default:
        syslog(LOG_WARNING, "func=[%s]sys_param_change,param 0x%X undefined\n", __func__, ev->src_parameter >> 16);
        return;
    }
    if (!okl_xbar_irq_get_busy() && !line.empty())
        okl_hub_send(pid16(ev->src_parameter), ev->thread_id, line);
    switch (c) {
    case em_okl_sys_param_eth0tcpport:
        okl_xbar_irq_sys_reset_ethport(0);
        break;
    case em_okl_sys_param_eth0udpport:
        okl_xbar_irq_sys_reset_ethport(1);
        break;
    case em_okl_sys_param_baud:
        okl_xbar_irq_sys_reset_uart();
        break;
    case em_okl_sys_param_dhcp:
        okl_segment_matrix_update(em_seg_update_matrix_eth0, nullptr);
        okl_hub_send(0, 0, "#net-config? 0\r");
        break;
    case em_okl_sys_param_eth0:
    case em_okl_sys_param_eth0ip:
        okl_segment_matrix_update(em_seg_update_matrix_eth0_dhcp, nullptr);
        okl_hub_send(0, 0, "#net-dhcp? \r");
        break;
    default:
        break;
    }
}

void okl_xbar_irq_alarm(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    const pid_t pid = pid16(ev->src_parameter);
    const int t = static_cast<int>(OKL_XBAR_ISIG_HI8(ev->src_parameter));
    const int i = static_cast<int>(OKL_XBAR_ISIG_MID8(ev->src_parameter));
    if (okl_xbar_irq_get_busy())
        return;
    syslog(LOG_DEBUG, "func=[%s]alarm type =%d,s_id =%d,thread_id=%d", __func__, t, i, pid);
    std::string q;
    if (t == OKL_XBAR_ISIG_ALARM_FAN)
        q = i == 255 ? "#EXT-FAN-LEVEL? *\r" : okl_fmt("#EXT-FAN-LEVEL? %d\r", i);
    else if (t == OKL_XBAR_ISIG_ALARM_TEMP)
        q = okl_fmt("#HW-TEMP? %d\r", i);
    else if (t == OKL_XBAR_ISIG_ALARM_POWER)
        q = (i == 100 || i == 101) ? okl_fmt("#EXT-PSU? %d\r", i - 99)
            : i == 102             ? std::string("#EXT-POE? 0\r")
                                   : okl_fmt("#EXT-VOLT? %d\r", i);
    if (!q.empty())
        okl_hub_send(pid, ev->thread_id, q);
}

void okl_xbar_irq_card_param_change(const OKL_XBAR_OBJ_SIGNAL_FLAG *ev)
{
    syslog(LOG_DEBUG, "func=[%s]param=0x%X\n", __func__, ev->src_parameter >> 16);
    const u32 s = OKL_XBAR_ISIG_MID8(ev->src_parameter);
    const int k = static_cast<int>(OKL_XBAR_ISIG_HI8(ev->src_parameter));
    if (!okl_mng_slot_ok(s))
        return;
    if (k == 0) {
        okl_xbar_irq_cfg_card_reset(s);
        return;
    }
    std::string line = kEcho;
    if (okl_segment_card_update_network(s, k - 1, &line) <= 0)
        return;
    if (okl_xbar_irq_get_busy())
        okl_hub_defer(pid16(ev->src_parameter), ev->thread_id, line);
    else
        okl_hub_send(pid16(ev->src_parameter), ev->thread_id, line);
}

int okl_xbar_loop_iap_state(u32 slot)
{
    if (!okl_mng_slot_ok(slot) || !matrixObj.card_iap_flag || matrixObj.card_iap_flag[slot - 1] == 0 ||
        okl_xbar_irq_get_busy())
        return 0;
    const int state = okl_xbar_get_card_infor_workstatus(handle(), slot);
    if (state == em_matrix_card_normal)
        syslog(LOG_DEBUG, "func=[%s]Slot[%u] IAP -WORK NORMAL;\n", __func__, slot);
    else if (state == em_matrix_card_uart_error)
        syslog(LOG_DEBUG, "func=[%s]Slot[%u] IAP -UART ERROR;\n", __func__, slot);
    else
        return 0;
    OKL_XBAR_OBJ_SIGNAL_FLAG ev{};
    ev.src_parameter = slot;
    ev.sig_bit_map = OKL_XBAR_ISIG_CARD_STATE;
    okl_xbar_irq_slot_change(&ev);
    matrixObj.card_iap_flag[slot - 1] = 0;
    return 1;
}

void okl_xbar_loop_iap_echo(void)
{
    if (okl_xbar_irq_get_busy())
        return;
    char text[128] = {0};
    u32 pid = 0, tid = 0;
    if (okl_nlvdb_echocmd_get_normal(&pid, &tid, text, sizeof text) > 0)
        okl_hub_send(static_cast<pid_t>(pid), tid, text);
}
