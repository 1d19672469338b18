/*
 * Plays the key board's side of the serial link: it turns incoming bytes into display and LED
 * state, and key presses into timed outgoing frames. receive assembles frames byte by byte across
 * calls and passes each complete one to handle_frame, which updates the state or queues a version
 * reply. press queues key reports in the same queue, out_, and take_output hands over the frames
 * that are due. The object reads no clock of its own, so the times passed to receive, press and
 * take_output must come from the same one. The JSON methods only read the collected state.
 */
#include "keyboard.h"

#include <algorithm>
#include <cctype>

#include "sim_log.h"
#include "text_util.h"

namespace oklsim {

namespace {

constexpr uint8_t kStart = 0xEB;
constexpr uint8_t kAddr = 0x5F;
constexpr uint8_t kTypeCmd = 0x21;
constexpr uint8_t kTail = 0x0F;

// The index is both the key code and the bit set in a key report, so the order matters: LEFT is 10
// and is reported as mask 0x00000400.
const char *const kKeyNames[KeyBoard::kKeys] = {"0", "1", "2", "3", "4", "5", "6", "7", "8",
                                                 "9", "LEFT", "RIGHT", "BREAK", "DEFAULT", "TAKE", "MENU", "LOCK"};

// Gives the mask both as hex text and as a list of its set bits; 0x00000005 lists items 0 and 2.
Json::Value bitmap_json(uint32_t mask)
{
    Json::Value v(Json::objectValue);
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%08X", mask);
    v["mask"] = buf;
    Json::Value items(Json::arrayValue);
    for (int i = 0; i < 32; ++i)
        if ((mask >> i) & 1u)
            items.append(i);
    v["items"] = items;
    return v;
}

// Replaces bytes outside printable ASCII with '?' so the text is valid in JSON; lcd_json gives the
// raw bytes separately in hex.
std::string printable(const std::string &s)
{
    std::string out(s);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return out;
}

}  // namespace

KeyBoard::KeyBoard(const KeyboardConfig &cfg) : cfg_(cfg), silent_(cfg.silent)
{
    // Both rows must be exactly kCols long from the start, because LCD writes replace characters
    // in place and rely on the columns existing.
    rows_[0].assign(kCols, ' ');
    rows_[1].assign(kCols, ' ');
}

// Tries NUMn first, then the names, then a plain number, ignoring case. "num5" gives 5, while "10"
// is no key's name and reaches the number parser, which makes it the code for LEFT.
int KeyBoard::key_code(const std::string &name)
{
    std::string up(name);
    for (char &c : up)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (up.size() == 4 && up.compare(0, 3, "NUM") == 0 && isdigit(static_cast<unsigned char>(up[3])))
        return up[3] - '0';
    for (int i = 0; i < kKeys; ++i)
        if (up == kKeyNames[i])
            return i;
    unsigned long v;
    if (parse_uint(up, kKeys - 1, v))
        return static_cast<int>(v);
    return -1;
}

const char *KeyBoard::key_name(int code) { return code >= 0 && code < kKeys ? kKeyNames[code] : "?"; }

void KeyBoard::receive(const uint8_t *data, size_t len, uint64_t now_us)
{
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = data[i];
        // A start byte begins a new frame at any position, even inside a payload, so the parser
        // recovers from a truncated frame as soon as the next one starts.
        if (b == kStart) {
            if (pos_ != 0) {
                ++malformed_;
                logf("key board: frame cut by a new start byte after %d bytes", pos_);
            }
            pos_ = 1;
            payload_.clear();
            continue;
        }
        // pos_ counts up to 4 for the header and then stays there; from that point the size of
        // payload_ shows how far the frame has come.
        switch (pos_) {
        case 0:
            break;  // noise between frames
        case 1:
            if (b != kAddr) {
                ++malformed_;
                logf("key board: second byte 0x%02X is not 0x5F; frame dropped", b);
                pos_ = 0;
            } else {
                pos_ = 2;
            }
            break;
        case 2:
            type_ = b;
            pos_ = 3;
            break;
        case 3:
            // Rejecting length 0 here is what lets handle_frame read p[0] without a check.
            if (b == 0) {
                ++malformed_;
                logf("key board: frame with length 0 dropped");
                pos_ = 0;
            } else {
                len_ = b;
                pos_ = 4;
            }
            break;
        default:
            // For EB 5F 21 02 00 00 0F, len_ is 2, the two zeros fill the payload and the 0F
            // completes the frame.
            if (payload_.size() < len_) {
                payload_.push_back(b);
            } else {
                // the tail byte, not checked
                pos_ = 0;
                // Counted before the content is checked, so a complete frame with a bad command
                // adds to both frames_ and malformed_.
                ++frames_;
                handle_frame(type_, payload_, now_us);
            }
            break;
        }
    }
}

void KeyBoard::handle_frame(uint8_t type, const Bytes &p, uint64_t now_us)
{
    if (type == 0x00) {
        ++error_replies_;
        logf("key board: error reply from the controller (%s)", hex_bytes(p).c_str());
        return;
    }
    auto malformed = [&](const char *what) {
        ++malformed_;
        logf("key board: %s: %s; ignored", what, hex_bytes(p).c_str());
    };
    if (type != kTypeCmd) {
        malformed("frame of unknown type");
        return;
    }
    // The first payload byte selects the command, and the sizes checked below include it.
    switch (p[0]) {
    case 0x00:
        if (p.size() != 2) {
            malformed("version query of wrong length");
            return;
        }
        ++version_queries_;
        // Silence suppresses only this reply: the query is still counted, and press keeps queueing
        // key reports. The 6 in the frame counts the bytes between it and the tail.
        if (!silent_)
            queue({kStart, kAddr, kTypeCmd, 6, 0x00, 0x00, cfg_.main_ver, cfg_.minor_ver, cfg_.build_ver, 0x00, kTail},
                  now_us);
        return;
    case 0x01:
    case 0x02:
    case 0x06: {
        if (p.size() != 5) {
            malformed("bitmap of wrong length");
            return;
        }
        // The mask arrives with its high byte first: 00 00 04 00 is bit 10. Widening before the
        // shift keeps the top byte out of the sign bit of an int.
        uint32_t mask = (uint32_t{p[1]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 8) | p[4];
        (p[0] == 0x01 ? lit_ : p[0] == 0x02 ? blink_ : enabled_) = mask;
        // Only changes are recorded, so a repeated bitmap adds nothing, but the first one is kept
        // even if it is 0. Beyond kHistory entries the oldest is dropped.
        if (p[0] == 0x01 && (lit_history_.empty() || lit_history_.back().first != mask)) {
            lit_history_.emplace_back(mask, now_us);
            if (lit_history_.size() > kHistory)
                lit_history_.pop_front();
        }
        return;
    }
    case 0x03:
        if (p.size() != 3 || p[1] != 0x01 || p[2] < 1 || p[2] > 20) {
            malformed("blink period out of range");
            return;
        }
        blink_period_ = p[2];
        return;
    case 0x04: {
        if (p.size() < 4) {
            malformed("LCD text without text");
            return;
        }
        // The size check above keeps this subtraction from wrapping; the three bytes taken off are
        // command, row and column.
        size_t row = p[1], col = p[2], n = p.size() - 3;
        // The text must end within the row, with no wrapping to the next: column 35 takes 5
        // characters, and a sixth gets the whole command rejected.
        if (row > 1 || col > 39 || n > 40 || col + n > kCols) {
            malformed("LCD text outside the display");
            return;
        }
        const std::string text(reinterpret_cast<const char *>(p.data() + 3), n);
        // Writing the same text again leaves both the change time and the history alone. Each
        // history entry holds both rows, so it shows a whole screen.
        if (rows_[row].compare(col, n, text) != 0) {
            lcd_changed_us_ = now_us;
            rows_[row].replace(col, n, text);
            lcd_history_.push_back(LcdState{rows_, now_us});
            if (lcd_history_.size() > kHistory)
                lcd_history_.pop_front();
        }
        return;
    }
    case 0x05:
        if (p.size() != 3 || p[1] > 1 || p[2] > 39) {
            malformed("LCD cursor outside the display");
            return;
        }
        cursor_row_ = p[1];
        cursor_col_ = p[2];
        return;
    default:
        malformed("unknown command");
        return;
    }
}

// Builds a key report, with the mask's high byte first as in the incoming bitmaps. Length 5 covers
// the 0x07 and the four mask bytes; a mask of 0 means that no key is down.
Bytes KeyBoard::report(uint32_t mask) const
{
    return {kStart, kAddr, kTypeCmd, 5, 0x07, static_cast<uint8_t>(mask >> 24), static_cast<uint8_t>(mask >> 16),
            static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask), kTail};
}

void KeyBoard::queue(const Bytes &frame, uint64_t due_us)
{
    // Keep the queue in time order: a version reply goes before key reports still waiting.
    auto it = std::find_if(out_.begin(), out_.end(), [&](const Out &o) { return o.due_us > due_us; });
    // Frames with equal due times keep the order in which they were queued. take_output and
    // next_due look only at the front, so they depend on this ordering.
    out_.insert(it, Out{due_us, frame});
}

// The code must be a valid one: key_code's -1 has to be ruled out before the call, since it would
// be used as a shift count.
int KeyBoard::press(int code, int hold, uint64_t now_us)
{
    int reports = std::max(1, hold);
    // A press waits one gap after the previous release report. Holding for 2 at 1,000,000 sends
    // reports at 1,000,000 and 1,250,000 and the release at 1,500,000, and returns 3; another
    // press at 1,100,000 then starts at 1,750,000.
    uint64_t t = std::max(now_us, last_report_us_ ? last_report_us_ + kReportGapUs : now_us);
    press_first_us_ = t;
    for (int i = 0; i < reports; ++i, t += kReportGapUs)
        queue(report(1u << code), t);
    // The loop has already moved t on by one gap, so the release follows the last report at the
    // usual distance.
    queue(report(0), t);
    last_report_us_ = t;
    return reports + 1;
}

// Joins all due frames into one byte string, and returns an empty one when nothing is due.
Bytes KeyBoard::take_output(uint64_t now_us)
{
    Bytes out;
    while (!out_.empty() && out_.front().due_us <= now_us) {
        out.insert(out.end(), out_.front().bytes.begin(), out_.front().bytes.end());
        out_.pop_front();
    }
    return out;
}

Json::Value KeyBoard::lcd_json() const
{
    Json::Value v(Json::objectValue);
    Json::Value rows(Json::arrayValue), hex(Json::arrayValue);
    for (const auto &r : rows_) {
        rows.append(printable(r));
        hex.append(hex_bytes(reinterpret_cast<const uint8_t *>(r.data()), r.size()));
    }
    v["rows"] = rows;
    v["rows_hex"] = hex;
    Json::Value c(Json::objectValue);
    c["row"] = cursor_row_;
    c["col"] = cursor_col_;
    v["cursor"] = c;
    v["changed_us"] = static_cast<Json::UInt64>(lcd_changed_us_);
    Json::Value history(Json::arrayValue);
    for (const LcdState &h : lcd_history_) {
        Json::Value e(Json::objectValue);
        // The first append turns the new, still null member into an array.
        e["rows"].append(printable(h.rows[0]));
        e["rows"].append(printable(h.rows[1]));
        e["t_us"] = static_cast<Json::UInt64>(h.t_us);
        history.append(e);
    }
    v["history"] = history;
    return v;
}

Json::Value KeyBoard::leds_json() const
{
    Json::Value v(Json::objectValue);
    v["lit"] = bitmap_json(lit_);
    v["blinking"] = bitmap_json(blink_);
    v["enabled"] = bitmap_json(enabled_);
    // Accepted periods start at 1, so 0 can mean that none has been received and is shown as null.
    v["blink_period"] = blink_period_ ? Json::Value(blink_period_) : Json::Value(Json::nullValue);
    Json::Value history(Json::arrayValue);
    for (const auto &h : lit_history_) {
        Json::Value e(Json::objectValue);
        e["lit"] = bitmap_json(h.first);
        e["t_us"] = static_cast<Json::UInt64>(h.second);
        history.append(e);
    }
    v["lit_history"] = history;
    return v;
}

Json::Value KeyBoard::status_json() const
{
    Json::Value v(Json::objectValue);
    v["version"] = std::to_string(cfg_.main_ver) + "." + std::to_string(cfg_.minor_ver) + "." +
                   std::to_string(cfg_.build_ver);
    v["silent"] = silent_;
    v["frames"] = static_cast<Json::Int64>(frames_);
    v["version_queries"] = static_cast<Json::Int64>(version_queries_);
    v["error_replies"] = static_cast<Json::Int64>(error_replies_);
    v["malformed"] = static_cast<Json::Int64>(malformed_);
    v["reports_waiting"] = static_cast<Json::UInt64>(out_.size());
    return v;
}

}  // namespace oklsim
