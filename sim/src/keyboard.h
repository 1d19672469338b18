// The front-panel key board behind /dev/ttyPSC3: it takes the controller's frames (LCD
// text and cursor, LED, blink and key-enable bitmaps, version query, error reply) and
// sends version replies and key reports.
#ifndef OKL_SIM_KEYBOARD_H
#define OKL_SIM_KEYBOARD_H

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include <json/json.h>

#include "card_model.h"
#include "chassis_file.h"

namespace oklsim {

class KeyBoard {
public:
    static constexpr int kCols = 40;
    static constexpr int kKeys = 17;
    // Reports of one key action are this far apart, longer than the panel's 100 ms key poll,
    // so that each report is seen on its own.
    static constexpr uint64_t kReportGapUs = 250000;

    explicit KeyBoard(const KeyboardConfig &cfg);

    void receive(const uint8_t *data, size_t len, uint64_t now_us);
    // Reports whose time has come.
    Bytes take_output(uint64_t now_us);
    uint64_t next_due() const { return out_.empty() ? UINT64_MAX : out_.front().due_us; }

    // Key code from a name (0..9, NUM0..NUM9, LEFT, RIGHT, BREAK, DEFAULT, TAKE, MENU, LOCK)
    // or a number 0..16; -1 when unknown.
    static int key_code(const std::string &name);
    static const char *key_name(int code);
    // Press (one report of the key, then the release report) or hold (count identical
    // reports, then the release). Returns the number of reports queued.
    int press(int code, int hold, uint64_t now_us);
    // Simulator time at which the first report of the last press leaves, and of the last
    // change of the LCD text (both microseconds of the same clock; 0 for none yet).
    uint64_t last_press_first_report_us() const { return press_first_us_; }
    uint64_t lcd_changed_us() const { return lcd_changed_us_; }

    void set_silent(bool silent) { silent_ = silent; }
    bool silent() const { return silent_; }

    Json::Value lcd_json() const;
    Json::Value leds_json() const;
    Json::Value status_json() const;

    // Test hooks.
    const std::string &row(int r) const { return rows_[r]; }
    uint32_t lit() const { return lit_; }
    uint32_t blinking() const { return blink_; }
    uint32_t enabled() const { return enabled_; }

private:
    void handle_frame(uint8_t type, const Bytes &payload, uint64_t now_us);
    void queue(const Bytes &frame, uint64_t due_us);
    Bytes report(uint32_t mask) const;

    KeyboardConfig cfg_;
    bool silent_;
    // receive parser
    int pos_ = 0;  // 0 idle, else bytes of the current frame seen
    uint8_t type_ = 0;
    size_t len_ = 0;
    Bytes payload_;

    std::array<std::string, 2> rows_;
    int cursor_row_ = 0, cursor_col_ = 0;
    uint32_t lit_ = 0, blink_ = 0, enabled_ = 0;
    int blink_period_ = 0;
    long version_queries_ = 0, error_replies_ = 0, malformed_ = 0, frames_ = 0;

    struct Out {
        uint64_t due_us;
        Bytes bytes;
    };
    std::deque<Out> out_;
    uint64_t last_report_us_ = 0;
    uint64_t press_first_us_ = 0;
    uint64_t lcd_changed_us_ = 0;
    // The last states of the LCD and of the lit LEDs, oldest first: a test sees the screens
    // that were shown between two of its looks, however late a busy machine lets it look.
    static constexpr size_t kHistory = 512;
    struct LcdState {
        std::array<std::string, 2> rows;
        uint64_t t_us;
    };
    std::deque<LcdState> lcd_history_;
    std::deque<std::pair<uint32_t, uint64_t>> lit_history_;
};

}  // namespace oklsim

#endif
