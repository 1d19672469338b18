/* Records of the environment monitor: measuring points, fans, voltage boards, the
 * summary record and the point counts by chassis size. */
#ifndef OKL_EMNT_TYPES_H
#define OKL_EMNT_TYPES_H

#include <sys/time.h>

#include <vector>

typedef enum OKL_ENUM_ALARM_TYPE {
    em_alarm_powerdown = -2,
    em_alarm_unknow = -1,
    em_alarm_normal = 0,
    em_alarm_warn = 1,
    em_alarm_iic = 2,
    em_alarm_poe_open = 3,
    em_alarm_poe_close = 4
} OKL_ENUM_ALARM_TYPE;

/* One measuring point: a temperature, a voltage rail or a PoE port. */
typedef struct OKL_EMNT_BASE_OBJ {
    int slot_id;
    int detect_point_id;
    double std_value;
    double act_value;
    OKL_ENUM_ALARM_TYPE act_status;
    int alarm_broad_flag;
    int cmd_try_number;
} OKL_EMNT_BASE_OBJ;

/* One voltage board: its points, created from the board's first valid answer. */
struct OKL_EMNT_VOLTAGE_OBJ {
    int voltage_obj_len = 0;
    std::vector<OKL_EMNT_BASE_OBJ> base_voltage_obj_array;
};

typedef struct OKL_EMNT_FAN_OBJ {
    int fan_id;
    int fan_level;
    OKL_ENUM_ALARM_TYPE fan_status;
    int alarm_broad_flag;
} OKL_EMNT_FAN_OBJ;

/* Timestamps hold monotonic time: setting the clock must not stall the schedule. */
typedef struct OKL_SYS_MONITOR {
    struct timeval time_start_fan;
    struct timeval time_start_voltage;
    struct timeval time_start_temperature;
    struct timeval time_start_set_fan_level;
    struct timeval time_start_set_portpoe_level;
    double sys_temperature_max;
    int sys_fan_level;
    OKL_ENUM_ALARM_TYPE alarm_fan;
    OKL_ENUM_ALARM_TYPE alarm_voltage;
    OKL_ENUM_ALARM_TYPE alarm_temperature;
    OKL_ENUM_ALARM_TYPE alarm_power_48;
    OKL_ENUM_ALARM_TYPE alarm_power_ps[2];
    int pemonitor_type_version;
    int pemonitor_buzzer_opt;
    int pemonitor_poe_opt;
} OKL_SYS_MONITOR;

typedef struct OKL_EMNT_CHECK_POINT_OBJ_ARRAY {
    int devtype_id;
    int matrix_dev_max_port;
    int emonitor_max_voltage_num;
    int emonitor_max_tempertature_num;
    int emonitor_max_fan_num;
    int emonitor_max_portpoe_num;
} OKL_EMNT_CHECK_POINT_OBJ_ARRAY;

extern const OKL_EMNT_CHECK_POINT_OBJ_ARRAY m_check_point_obj[3];

/* Temperature point ids of the two fixed boards. */
#define OKL_EMNT_SLOT_CONTROLLER 0
#define OKL_EMNT_SLOT_MONITOR 205
/* Card-link slots of the controller and the fan and environment board. */
#define OKL_EMNT_LINK_CONTROLLER 19
#define OKL_EMNT_LINK_MONITOR 20

#endif
