// okl_sentry's readers of outside bytes: the fan board's status reply, temperature,
// voltage and type-version replies (as the card link hands them over), the tuning file
// and the fan override file.
//
// Input: selector byte (bits 0-2: fan, temperature, voltage, type version, tuning file,
// override file; bits 3-6: fan count - 1 for the fan reply), then the bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "okl_emnt_cfg.h"
#include "okl_emnt_fan.h"
#include "okl_emnt_point.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t sel = data[0];
    // Exactly the bytes given: a read past them is a fault.
    std::vector<uint8_t> bytes(data + 1, data + size);
    const int len = static_cast<int>(bytes.size());
    const uint8_t *p = bytes.empty() ? nullptr : bytes.data();
    switch (sel & 0x07) {
    case 0: {
        const int fans = 1 + ((sel >> 3) & 0x0F) % 8;
        okl_emnt_fan_init(nullptr, &fans);
        bool changed = false;
        const int rc = okl_emnt_fan_apply_reply(nullptr, p, len, &changed);
        if (rc < -1 || rc > 1 || static_cast<int>(m_fan_obj.size()) != fans)
            __builtin_trap();
        for (const OKL_EMNT_FAN_OBJ &f : m_fan_obj)
            if (f.fan_level != 100 && (f.fan_level < 0 || f.fan_level > 7))
                __builtin_trap();
        okl_emnt_fan_destroy();
        break;
    }
    case 1: {
        OKL_EMNT_BASE_OBJ pt{3, 0, 80.0, 30.0, em_alarm_unknow, 0, 0};
        const int rc = okl_emnt_temperature_apply_reply(nullptr, p, len, &pt);
        if (rc < -3 || rc > 2)
            __builtin_trap();
        break;
    }
    case 2: {
        m_voltage_obj.assign(2, OKL_EMNT_VOLTAGE_OBJ{});
        okl_emnt_voltage_apply_reply(nullptr, 1, p, len, &m_voltage_obj[1]);
        const OKL_EMNT_VOLTAGE_OBJ &b = m_voltage_obj[1];
        if (b.voltage_obj_len != static_cast<int>(b.base_voltage_obj_array.size()) || b.voltage_obj_len > len / 6)
            __builtin_trap();
        okl_emnt_voltage_get_warn_statue();
        m_voltage_obj.clear();
        break;
    }
    case 3: {
        const int v = p == nullptr ? 0 : okl_pemonitor_type_version_of(p, len);
        if (v != 0 && v != 1)
            __builtin_trap();
        break;
    }
    case 4: {
        int values[4] = {0, 0, 0, 0};
        const int n = okl_emnt_cfg_scan(reinterpret_cast<const char *>(p), bytes.size(), values);
        if (n < 0 || n > 4)
            __builtin_trap();
        break;
    }
    default:
        okl_emnt_force_number(reinterpret_cast<const char *>(p == nullptr ? data : p), bytes.size());
        break;
    }
    return 0;
}
