/* The monitor's decisions and the decoding of board replies, free of any I/O: the
 * temperature and voltage judgements, the fan-level table, the status digits. */
#ifndef OKL_EMNT_JUDGE_H
#define OKL_EMNT_JUDGE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "okl_emnt_types.h"

/* Parameter codes of the board queries (order 0x80, read). */
#define OKL_EMNT_PARAM_FAN 0x23
#define OKL_EMNT_PARAM_TEMPERATURE 0x7D
#define OKL_EMNT_PARAM_VOLTAGE 0x7E
#define OKL_EMNT_PARAM_TYPE_VERSION 0xAA

/* The read query of one board parameter: EB 5F 80 03 00 00 code A5. */
std::string okl_emnt_query_frame(uint8_t code);

/* Whether a reply of len bytes answers the read of code (order, sub-command and code
 * echoed) and is at least min_len long. */
bool okl_emnt_reply_answers(const uint8_t *reply, int len, uint8_t code, int min_len);

/* Whole records of rec_size bytes behind byte 7 of a reply of len bytes. */
int okl_emnt_reply_records(int len, int rec_size);

struct OklEmntTemperature {
    int limit;
    double value;
    int flags;
};
/* Bytes 7..10 of a valid temperature reply (the caller checked the reply). */
OklEmntTemperature okl_emnt_decode_temperature(const uint8_t *reply);

struct OklEmntVoltage {
    double nominal;
    double measured;
    uint8_t state;
};
/* One 6-byte voltage record. */
OklEmntVoltage okl_emnt_decode_voltage(const uint8_t *rec);

enum OklEmntTempVerdict { emnt_temp_normal, emnt_temp_warn_i2c, emnt_temp_warn_check };
OklEmntTempVerdict okl_emnt_judge_temperature(double value, int flags);

/* Whether a measured value lies outside the window of its nominal value (edges inside). */
bool okl_emnt_voltage_outside_window(double nominal, double measured);

/* The fan-level table: the new level from the highest valid temperature and fan 1's level. */
int okl_emnt_fan_level_rule(double t_max, int level);

/* The seven digits of the status file. */
std::string okl_emnt_status_digits(const OKL_SYS_MONITOR &m);

/* Labels by language (oem 1 Chinese). */
std::string okl_emnt_label_fan(int oem, int fan);
std::string okl_emnt_label_level(int oem, int level);
std::string okl_emnt_label_board(int oem, int slot_id, const char *card_name);

/* A text made safe for a JSON string value. */
std::string okl_emnt_json_text(const std::string &text);

#endif
