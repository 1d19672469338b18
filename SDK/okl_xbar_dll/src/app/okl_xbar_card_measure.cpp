// Voltages and temperature of a card or of the controller and environment boards, asked
// through the card-command pass-through. The results are heap records the caller frees.
#include <syslog.h>

#include <array>
#include <cstdlib>

#include "okl_xbar_card_info.h"
#include "okl_xbar_card_measure.h"
#include "okl_xbar_slot.h"
#include "okl_exfunction.h"

namespace {

// Slot numbers by which the monitor programs name the fixed boards.
constexpr u32 kAliasController = 203;
constexpr u32 kAliasFanBoard = 205;

using okl_xbar::measure::kPointOffset;
using okl_xbar::measure::kPointSize;

constexpr u16 kTimeoutMs = 1000;
// The 7 bytes before the first point plus the 6 of one point, so an accepted reply holds at least
// one whole point.
constexpr int kVoltageReplyMin = 13;
// decode_temperature reads up to reply[10], which needs 11 bytes.
constexpr int kTemperatureReplyMin = 11;

// Parameter-service queries of parameters 126 (voltage) and 125 (temperature).
constexpr std::array<u8, 8> kVoltageFrame = {0xEB, 0x5F, 0x80, 0x03, 0x00, 0x00, 0x7E, 0xA5};
constexpr std::array<u8, 8> kTemperatureFrame = {0xEB, 0x5F, 0x80, 0x03, 0x00, 0x00, 0x7D, 0xA5};

// The slot the query goes to: 0 and 203 the controller, 205 the environment board,
// anything else itself.
u32 target_slot(u32 slot_id)
{
    if (slot_id == 0 || slot_id == kAliasController)
        return OKL_EXF_SLOT_CONTROLLER;
    if (slot_id == kAliasFanBoard)
        return OKL_EXF_SLOT_FANBOARD;
    return slot_id;
}

// Queries under these numbers skip the stored-card check and are sent whatever tabcard says.
bool is_fixed_board_alias(u32 slot_id)
{
    return slot_id == 0 || slot_id == kAliasController || slot_id == kAliasFanBoard;
}

bool card_normal(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id)
{
    // A missing row or a failed read does not count as normal, so such a slot is not queried.
    return okl_xbar_get_card_infor_workstatus(handle, slot_id) == em_matrix_card_normal;
}

EM_MATRIX_EMNT_ALARM_TYPE voltage_status(u8 flags, double measured, bool fan_board_alias)
{
    // Tested before the warning bit, so flags of 0x82 report unknown rather than a warning.
    if (flags & 0x80)
        return em_card_alarm_unknow;
    if (flags & 0x02)
        return em_card_alarm_warn;
    // Asked as 205 (the monitor's view of the board), a rail that reads almost nothing
    // is switched off rather than in order.
    if (fan_board_alias)
        return measured >= 1.5 ? em_card_alarm_normal : em_card_alarm_unknow;
    return em_card_alarm_normal;
}

}  // namespace

namespace okl_xbar::measure {

// Values come as a whole byte and a byte of hundredths. The bytes 0, 12, 0, 11, 95, 0 give a
// nominal 12.0, a measured 11.95 and, for a card slot, a normal status. The sign bit in the first
// byte is applied before the status is judged.
OKL_XBAR_OBJ_EMNT_BASE decode_voltage_point(const u8 *b, u32 slot_arg)
{
    OKL_XBAR_OBJ_EMNT_BASE p{};
    p.slot_id = static_cast<int>(slot_arg);
    p.std_value = b[1] + b[2] / 100.0;
    p.act_value = b[3] + b[4] / 100.0;
    if (b[0] & 0x01)
        p.act_value = -p.act_value;
    p.act_status = voltage_status(b[5], p.act_value, slot_arg == kAliasFanBoard);
    return p;
}

// The reading is in the same whole-and-hundredths form: 45 and 50 give 45.5. The point carries the
// slot the query was sent to, so asking for 203 yields OKL_EXF_SLOT_CONTROLLER, whereas voltage
// points keep the number the caller used.
OKL_XBAR_OBJ_EMNT_BASE decode_temperature(const u8 *reply, u32 target_slot)
{
    OKL_XBAR_OBJ_EMNT_BASE p{};
    p.slot_id = static_cast<int>(target_slot);
    p.std_value = reply[7];
    p.act_value = reply[8] + reply[9] / 100.0;
    p.act_status = (reply[10] & 0x02) ? em_card_alarm_warn : em_card_alarm_normal;
    return p;
}

}  // namespace okl_xbar::measure

// On success the caller receives a new array and must free it. The -1 and -3 returns leave the
// caller's structure untouched, so its old length and pointer must not be taken for a fresh
// result; a failed allocation sets only the length to 0.
int okl_xbar_get_card_voltage(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id, OKL_XBAR_OBJ_CARD_VOLTAGE *voltage)
{
    if (voltage == nullptr) {
        syslog(LOG_ERR, "func=[%s]Voltage OBJ is NULL!", __func__);
        return -1;
    }
    if (handle == nullptr) {
        syslog(LOG_ERR, "func=[%s]DLL Handle is NULL!", __func__);
        return -1;
    }
    const int slot = static_cast<int>(slot_id);
    const u32 target = target_slot(slot_id);
    if (!is_fixed_board_alias(slot_id) && !card_normal(handle, slot_id)) {
        syslog(LOG_DEBUG, "func=[%s]Voltage[%d] work error, delete all checkpoint, LEN_%d;", __func__, slot,
               voltage->voltage_obj_len);
        return -1;
    }
    // A reply that fills the buffer gives (128 - 7) / 6 = 20 points, the last one in bytes 121 to
    // 126.
    std::array<u8, 128> reply{};
    // The pass-through is given a local copy, so the shared constant frame stays out of its reach.
    std::array<u8, kVoltageFrame.size()> frame = kVoltageFrame;
    const int len = okl_xbar_bypass_slot_oklCommand(handle, target, frame.data(), static_cast<u16>(frame.size()),
                                                    reply.data(), static_cast<u16>(reply.size()), kTimeoutMs);
    if (len < 0) {
        syslog(LOG_ERR, "func=[%s]check voltage[%d] command is error, return=%d;", __func__, slot, len);
        return -3;
    }
    if (len < kVoltageReplyMin) {
        syslog(LOG_ERR, "func=[%s]check voltage[%d] command is error, return data length(%d) too short!", __func__,
               slot, len);
        return -3;
    }
    // The division drops an incomplete point at the end: 20 bytes give 13 / 6 = 2 points and one
    // byte is ignored.
    const int n = okl_xbar::measure::voltage_point_count(len);
    if (n < 1) {
        syslog(LOG_ERR, "func=[%s]get voltage[%d] check point number is error! (number = %d)", __func__, slot, n);
        return -3;
    }
    // malloc, not new: the caller releases the array with free().
    auto *points =
        static_cast<OKL_XBAR_OBJ_EMNT_BASE *>(std::calloc(static_cast<size_t>(n), sizeof(OKL_XBAR_OBJ_EMNT_BASE)));
    if (points == nullptr) {
        syslog(LOG_ERR, "func=[%s]Voltage[%d] malloc error!", __func__, slot);
        voltage->voltage_obj_len = 0;
        return -4;
    }
    for (int i = 0; i < n; ++i)
        points[i] = okl_xbar::measure::decode_voltage_point(reply.data() + kPointOffset + kPointSize * i, slot_id);
    // Length and array are set together, only after every point is decoded, so the caller never
    // sees a count without its data.
    voltage->voltage_obj_len = n;
    voltage->card_voltage_obj_array = points;
    return 0;
}

// Follows the same path as the voltage query but yields a single point. The caller's pointer is
// set only on success; every failure leaves it as it was.
int okl_xbar_get_card_temperature(OBJ_OKL_XBAR_HANDLE *handle, u32 slot_id,
                                  OKL_XBAR_OBJ_CARD_TEMPERATURE *temperature)
{
    if (temperature == nullptr) {
        syslog(LOG_ERR, "func=[%s]Temperature OBJ is NULL!", __func__);
        return -1;
    }
    if (handle == nullptr) {
        syslog(LOG_ERR, "func=[%s]DLL Handle is NULL!", __func__);
        return -1;
    }
    const int slot = static_cast<int>(slot_id);
    const u32 target = target_slot(slot_id);
    if (!is_fixed_board_alias(slot_id) && !card_normal(handle, slot_id)) {
        syslog(LOG_ERR, "func=[%s]the dev is not work in normal way", __func__);
        return -1;
    }
    std::array<u8, 64> reply{};
    std::array<u8, kTemperatureFrame.size()> frame = kTemperatureFrame;
    const int len = okl_xbar_bypass_slot_oklCommand(handle, target, frame.data(), static_cast<u16>(frame.size()),
                                                    reply.data(), static_cast<u16>(reply.size()), kTimeoutMs);
    if (len < 0) {
        syslog(LOG_ERR, "func=[%s]check temperature[%d] command is error, return=%d;", __func__, slot, len);
        return -3;
    }
    if (len < kTemperatureReplyMin) {
        syslog(LOG_ERR, "func=[%s]check temperature[%d] command is error, return data length(%d) too short!",
               __func__, slot, len);
        return -3;
    }
    // Allocated with calloc because the caller releases the point with free().
    auto *point = static_cast<OKL_XBAR_OBJ_EMNT_BASE *>(std::calloc(1, sizeof(OKL_XBAR_OBJ_EMNT_BASE)));
    if (point == nullptr) {
        syslog(LOG_ERR, "func=[%s]fail to malloc ", __func__);
        return -4;
    }
    *point = okl_xbar::measure::decode_temperature(reply.data(), target);
    // A reading this close to zero, or exactly zero, is only logged; it is still returned as a
    // valid result.
    if (point->act_value < 0.05)
        syslog(LOG_DEBUG, "func=[%s]Temperature act_value is temp_obj->act_value %f", __func__, point->act_value);
    temperature->card_temperature_obj = point;
    return 0;
}
