/*
 * Turns a list of words into an action on the chassis and a JSON result. run_command finds the row
 * of kCommands named by the first word, checks the argument count against it and calls its
 * handler, which relies on that check when it indexes its words. The handlers parse through a few
 * shared helpers, act on the Chassis and fill out; failure travels back as false, with the reason
 * in err. Nothing is remembered here between calls: the state lives in the Chassis and the time is
 * passed in.
 */
#include "ctl_commands.h"

#include <algorithm>

#include "chassis.h"
#include "text_util.h"

namespace oklsim {

namespace {

using Args = std::vector<std::string>;

// One row of the command table. The usage text is shown both in the help and after a wrong
// argument count, so it has to be kept in step with what the handler accepts.
struct Command {
    const char *name;
    const char *usage;
    // The counts leave out the command word, while a handler's a.size() includes it: limits of 1
    // and 2 mean a size of 2 or 3.
    size_t min_args, max_args;  // after the name
    // The uint64_t is the current time in microseconds; handlers without a use for it leave the
    // parameter unnamed.
    bool (*run)(Chassis &, const Args &, uint64_t, Json::Value &, std::string &);
};

// Parses text as a number up to max and words the error for the user. With what "value" and max
// 0xFF, the text 300 gives: value "300" is not a number 0..255.
bool number(const std::string &text, unsigned long max, unsigned long &v, const char *what, std::string &err)
{
    if (!parse_uint(text, max, v)) {
        err = std::string(what) + " \"" + text + "\" is not a number 0.." + std::to_string(max);
        return false;
    }
    return true;
}

// Checks in two steps: the bound of 99 keeps the number small enough for the cast to int, then the
// chassis decides whether it has such a slot. The caller's slot is written only on success.
bool slot_arg(Chassis &c, const std::string &text, int &slot, std::string &err)
{
    unsigned long v;
    if (!number(text, 99, v, "slot", err))
        return false;
    if (!c.has_slot(static_cast<int>(v))) {
        err = "slot " + text + " is not a slot of a " + std::to_string(c.ports()) + "-port chassis";
        return false;
    }
    slot = static_cast<int>(v);
    return true;
}

// Any kind of JSON value passes; callers that need an object test isObject themselves, as
// cmd_insert and port_state do.
bool json_arg(const std::string &text, Json::Value &v, const char *what, std::string &err)
{
    std::string e;
    if (!parse_json(text, v, e)) {
        err = std::string(what) + " is not valid JSON: " + e;
        return false;
    }
    return true;
}

bool cmd_status(Chassis &c, const Args &a, uint64_t, Json::Value &out, std::string &err)
{
    // Slot 0 is what status_json gets when no slot was named.
    int slot = 0;
    if (a.size() > 1 && !slot_arg(c, a[1], slot, err))
        return false;
    out = c.status_json(slot);
    return true;
}

bool cmd_insert(Chassis &c, const Args &a, uint64_t now, Json::Value &out, std::string &err)
{
    int slot;
    Json::Value cfg;
    // The short circuit keeps the first error: the JSON is not looked at until the slot has
    // passed.
    if (!slot_arg(c, a[1], slot, err) || !json_arg(a[2], cfg, "CARD-JSON", err))
        return false;
    if (!cfg.isObject()) {
        err = "CARD-JSON must be a JSON object";
        return false;
    }
    // The chassis may still refuse the card and gives its own reason in err. The status is taken
    // afterwards, so it describes the slot with the new card in it.
    if (!c.insert(slot, cfg, now, err))
        return false;
    out = c.status_json(slot);
    return true;
}

bool cmd_remove(Chassis &c, const Args &a, uint64_t now, Json::Value &out, std::string &err)
{
    int slot;
    // The removal sits in the same condition as the parsing, so it runs only with a valid slot,
    // and either step leaves its message in err.
    if (!slot_arg(c, a[1], slot, err) || !c.remove(slot, now, err))
        return false;
    out = c.status_json(slot);
    return true;
}

// Measurements and settings of a running card; presence, power and requests stay.
bool cmd_card(Chassis &c, const Args &a, uint64_t, Json::Value &out, std::string &err)
{
    int slot;
    Json::Value fields;
    if (!slot_arg(c, a[1], slot, err) || !json_arg(a[2], fields, "FIELDS-JSON", err))
        return false;
    // A slot can exist and still be empty, so the pointer has to be tested before the card is
    // used.
    Card *card = c.card(slot);
    if (!card) {
        err = "slot " + a[1] + " holds no card";
        return false;
    }
    // Card::change decides whether the fields are acceptable and supplies the message when they
    // are not.
    if (!card->change(fields, err))
        return false;
    out = c.status_json(slot);
    return true;
}

// Common body of the signal and display commands; the display flag is handed on to set_port_state
// to pick the side of the port.
bool port_state(bool display, Chassis &c, const Args &a, Json::Value &out, std::string &err)
{
    unsigned long port;
    if (!number(a[1], 999, port, "port", err))
        return false;
    // Insisting on the two exact words lets the later comparison with "on" stand for the whole
    // state: anything else there can only be "off".
    if (a[2] != "on" && a[2] != "off") {
        err = "the state must be on or off, not \"" + a[2] + "\"";
        return false;
    }
    // Starts as an empty object, so set_port_state gets an object whether or not the command
    // carried fields.
    Json::Value fields(Json::objectValue);
    if (a.size() > 3) {
        if (!json_arg(a[3], fields, "fields", err))
            return false;
        if (!fields.isObject()) {
            err = "fields must be a JSON object";
            return false;
        }
    }
    if (!c.set_port_state(display, static_cast<int>(port), a[2] == "on", fields, err))
        return false;
    // Two ports share a card slot: ports 1 and 2 give slot 1, ports 33 and 34 give slot 17.
    out = c.status_json((static_cast<int>(port) + 1) / 2);
    return true;
}

bool cmd_signal(Chassis &c, const Args &a, uint64_t, Json::Value &out, std::string &err)
{
    return port_state(false, c, a, out, err);
}

bool cmd_display(Chassis &c, const Args &a, uint64_t, Json::Value &out, std::string &err)
{
    return port_state(true, c, a, out, err);
}

bool cmd_xpt(Chassis &c, const Args &a, uint64_t, Json::Value &out, std::string &err)
{
    if (a.size() > 1 && a[1] != "chips") {
        err = "xpt takes no argument but \"chips\"";
        return false;
    }
    out = c.xpt_json();
    // Without a switch-chip model the key is still present, holding null.
    if (a.size() > 1)
        out["chips"] = c.xpt() ? c.xpt()->chips() : Json::Value(Json::nullValue);
    return true;
}

// Chassis temperature codes of the switch chips: shown, or set as two register values.
bool cmd_temperature(Chassis &c, const Args &a, uint64_t, Json::Value &out, std::string &err)
{
    // Comes first because both showing and setting go through the model pointer.
    if (!c.xpt()) {
        err = "no switch-chip model";
        return false;
    }
    if (a.size() == 3) {
        unsigned long r1, r2;
        // Both numbers are parsed before either is used, so a bad second value leaves the first
        // register unchanged too.
        if (!number(a[1], 0xFF, r1, "register 1", err) || !number(a[2], 0xFF, r2, "register 2", err))
            return false;
        c.xpt()->set_temperature(static_cast<uint8_t>(r1), static_cast<uint8_t>(r2));
    } else if (a.size() != 1) {
        // The table allows zero to two arguments, so a single one gets this far and is turned away
        // here.
        err = "usage: temperature [R1 R2]";
        return false;
    }
    out = c.xpt()->temperature();
    return true;
}

bool cmd_frames(Chassis &c, const Args &a, uint64_t, Json::Value &out, std::string &err)
{
    int slot;
    if (!slot_arg(c, a[1], slot, err))
        return false;
    Card *card = c.card(slot);
    if (!card) {
        err = "slot " + a[1] + " holds no card";
        return false;
    }
    out = Json::Value(Json::objectValue);
    out["slot"] = slot;
    out["frames"] = card->heard();
    return true;
}

bool cmd_regs(Chassis &c, const Args &, uint64_t, Json::Value &out, std::string &)
{
    out = Json::Value(Json::objectValue);
    out["registers"] = c.epld().registers_json();
    return true;
}

bool cmd_reg(Chassis &c, const Args &a, uint64_t now, Json::Value &out, std::string &err)
{
    // The value is parsed before anything is written; without a second argument the command only
    // reads.
    unsigned long addr, value = 0;
    if (!number(a[1], 0xFFFF, addr, "register", err))
        return false;
    if (a.size() > 2) {
        if (!number(a[2], 0xFF, value, "value", err))
            return false;
        // Through the same road as the controller's writes (routing, power, switch chips).
        c.write_register(static_cast<uint16_t>(addr), static_cast<uint8_t>(value), now);
    }
    out = Json::Value(Json::objectValue);
    out["addr"] = hex16(static_cast<unsigned>(addr));
    bool answered;
    // Read back after any write, so the result shows what the register answers rather than an echo
    // of the argument.
    uint8_t v = c.read_register(static_cast<uint16_t>(addr), &answered);
    out["value"] = v;
    out["answered"] = answered;
    return true;
}

bool cmd_writes(Chassis &c, const Args &a, uint64_t, Json::Value &out, std::string &err)
{
    // -1 means no filter. It cannot be mistaken for a register, since parsed addresses run from 0
    // to 0xFFFF.
    long filter = -1;
    if (a.size() > 1) {
        if (a[1] == "clear") {
            c.epld().clear_writes();
            // Answers in the same shape as a listing, so a client can treat both alike.
            out = Json::Value(Json::objectValue);
            out["writes"] = Json::Value(Json::arrayValue);
            out["dropped"] = 0;
            return true;
        }
        unsigned long addr;
        if (!number(a[1], 0xFFFF, addr, "register", err))
            return false;
        filter = static_cast<long>(addr);
    }
    Json::Value list(Json::arrayValue);
    for (const auto &w : c.epld().writes()) {
        if (filter >= 0 && w.addr != filter)
            continue;
        Json::Value e(Json::objectValue);
        // Microseconds are cut down to whole milliseconds: 1999 becomes 1.
        e["t_ms"] = static_cast<Json::UInt64>(w.t_us / 1000);
        e["addr"] = hex16(w.addr);
        e["value"] = w.value;
        list.append(e);
    }
    out = Json::Value(Json::objectValue);
    out["writes"] = list;
    out["dropped"] = static_cast<Json::UInt64>(c.epld().writes_dropped());
    return true;
}

// Accepts either nothing or exactly two words from index at on. For "fault reg 0x210 fail count
// 3", at is 4 and the size 6. count stays -1 when the option is absent, and 0 is refused.
bool count_option(const Args &a, size_t at, long &count, std::string &err)
{
    count = -1;
    if (a.size() == at)
        return true;
    unsigned long n;
    if (a.size() != at + 2 || a[at] != "count" || !parse_uint(a[at + 1], 1000000, n) || n == 0) {
        err = "expected \"count N\" (N 1..1000000) after the fault";
        return false;
    }
    count = static_cast<long>(n);
    return true;
}

// [match ORDER[,BYTE...]] [count N], in either order.
bool slot_fault_qualifiers(const Args &a, size_t at, FaultMatch &match, long &count, std::string &err)
{
    count = -1;
    bool have_count = false;
    // The qualifiers come in pairs of keyword and value, hence the step of two. In "fault 3
    // silence count 2 match 0x80" the keywords stand at indexes 3 and 5.
    for (size_t i = at; i < a.size(); i += 2) {
        const bool matcher = a[i] == "match" || a[i] == "param";
        // Refuses a keyword without a value, an unknown keyword, a second count, and a second
        // match or param. The last two fill the same FaultMatch, so they exclude each other.
        if (i + 1 >= a.size() || (!matcher && a[i] != "count") || (matcher && match.active) ||
            (a[i] == "count" && have_count)) {
            err = "expected \"match ORDER[,BYTE...]\" or \"param ID\", and/or \"count N\" after the fault";
            return false;
        }
        if (a[i] == "match") {
            if (!parse_fault_match(a[i + 1], match, err))
                return false;
            continue;
        }
        if (a[i] == "param") {
            // The parameter-service frames of one id, whatever sub-command and port.
            unsigned long id;
            if (!parse_uint(a[i + 1], 0xFF, id)) {
                err = "param \"" + a[i + 1] + "\" is not a parameter id 0..255";
                return false;
            }
            // Rewritten as an ordinary match pattern with wildcards: param 5 becomes "0x80,*,*,5".
            if (!parse_fault_match("0x80,*,*," + std::to_string(id), match, err))
                return false;
            continue;
        }
        unsigned long n;
        if (!parse_uint(a[i + 1], 1000000, n) || n == 0) {
            err = "expected \"count N\" (N 1..1000000) after the fault";
            return false;
        }
        count = static_cast<long>(n);
        have_count = true;
    }
    return true;
}

// The fixed words list, clear, kbd and reg are tried first; whatever is left must begin with a
// slot number. Each successful form answers with the complete fault list as it stands afterwards.
bool cmd_fault(Chassis &c, const Args &a, uint64_t, Json::Value &out, std::string &err)
{
    if (a.size() == 1 || (a.size() == 2 && a[1] == "list")) {
        out = c.faults_json();
        return true;
    }
    if (a[1] == "clear" && a.size() == 2) {
        c.clear_faults();
        out = c.faults_json();
        return true;
    }
    if (a[1] == "kbd") {
        if (a.size() != 3 || (a[2] != "silence" && a[2] != "clear")) {
            err = "usage: fault kbd silence|clear";
            return false;
        }
        c.keyboard().set_silent(a[2] == "silence");
        out = c.faults_json();
        return true;
    }
    if (a[1] == "reg") {
        if (a.size() == 3 && a[2] == "clear") {
            c.register_faults().clear();
            out = c.faults_json();
            return true;
        }
        if (a.size() < 4 || a[3] != "fail") {
            err = "usage: fault reg ADDR|all fail [count N] | fault reg clear";
            return false;
        }
        unsigned long addr = 0;
        if (a[2] != "all" && !number(a[2], 0xFFFF, addr, "register", err))
            return false;
        long count;
        if (!count_option(a, 4, count, err))
            return false;
        // -1 stands for all registers; addr is still 0 in that case and must not be passed, as 0
        // is itself an address.
        c.register_faults().set(a[2] == "all" ? -1 : static_cast<int>(addr), count);
        out = c.faults_json();
        return true;
    }
    int slot;
    if (!slot_arg(c, a[1], slot, err))
        return false;
    if (a.size() < 3) {
        err = "usage: fault SLOT delay MS|silence|status BYTE|short N|noise N|eb|overlong N [match ORDER[,BYTE...]|param ID] "
              "[count N] | fault SLOT clear";
        return false;
    }
    // Tested ahead of the name lookup because clear removes faults and is not a kind of its own.
    if (a[2] == "clear" && a.size() == 3) {
        c.faults(slot).clear();
        out = c.faults_json();
        return true;
    }
    ReplyFault kind;
    if (!reply_fault_from_name(a[2], kind)) {
        err = "unknown fault \"" + a[2] + "\" (delay, silence, status, short, noise, eb, overlong, clear)";
        return false;
    }
    long min, max;
    long arg = 0;
    // Index of the first qualifier: 3 after "silence", 4 after "delay 50", where the number takes
    // up a word.
    size_t next = 3;
    if (reply_fault_takes_arg(kind, min, max)) {
        unsigned long v;
        // parse_uint enforces only the upper limit, so the lower one needs its own comparison.
        if (a.size() < 4 || !parse_uint(a[3], static_cast<unsigned long>(max), v) || static_cast<long>(v) < min) {
            err = std::string("fault ") + a[2] + " needs a number " + std::to_string(min) + ".." + std::to_string(max);
            return false;
        }
        arg = static_cast<long>(v);
        next = 4;
    }
    long count;
    FaultMatch match;
    if (!slot_fault_qualifiers(a, next, match, count, err))
        return false;
    // Reached only once all words have parsed, so a malformed command leaves the slot's faults as
    // they were.
    c.faults(slot).set(kind, arg, count, match);
    out = c.faults_json();
    return true;
}

bool cmd_key(Chassis &c, const Args &a, uint64_t now, Json::Value &out, std::string &err)
{
    int code = KeyBoard::key_code(a[1]);
    if (code < 0) {
        err = "unknown key \"" + a[1] + "\" (0..9, NUM0..NUM9, LEFT, RIGHT, BREAK, DEFAULT, TAKE, MENU, LOCK or 0..16)";
        return false;
    }
    // Stays 0 when no hold is asked for; an explicit 0 is refused, so the two cannot be confused.
    unsigned long hold = 0;
    if (a.size() > 2) {
        if (a.size() != 4 || a[2] != "hold" || !parse_uint(a[3], 100, hold) || hold == 0) {
            err = "expected \"hold N\" (N 1..100) after the key";
            return false;
        }
    }
    int reports = c.keyboard().press(code, static_cast<int>(hold), now);
    out = Json::Value(Json::objectValue);
    out["key"] = KeyBoard::key_name(code);
    out["code"] = code;
    out["reports"] = reports;
    out["sent_us"] = static_cast<Json::UInt64>(c.keyboard().last_press_first_report_us());
    return true;
}

bool cmd_lcd(Chassis &c, const Args &, uint64_t, Json::Value &out, std::string &)
{
    out = c.keyboard().lcd_json();
    return true;
}

bool cmd_leds(Chassis &c, const Args &, uint64_t, Json::Value &out, std::string &)
{
    out = c.keyboard().leds_json();
    return true;
}

// Declared ahead because the table needs the handler's address and the handler walks the table.
bool cmd_help(Chassis &, const Args &, uint64_t, Json::Value &out, std::string &);

const Command kCommands[] = {
    {"status", "status [SLOT]", 0, 1, cmd_status},
    {"insert", "insert SLOT CARD-JSON", 2, 2, cmd_insert},
    {"remove", "remove SLOT", 1, 1, cmd_remove},
    {"signal", "signal PORT on|off [FIELDS-JSON]", 2, 3, cmd_signal},
    {"display", "display PORT on|off [FIELDS-JSON]", 2, 3, cmd_display},
    {"xpt", "xpt [chips]", 0, 1, cmd_xpt},
    {"temperature", "temperature [R1 R2]", 0, 2, cmd_temperature},
    {"card", "card SLOT FIELDS-JSON", 2, 2, cmd_card},
    {"frames", "frames SLOT", 1, 1, cmd_frames},
    {"regs", "regs", 0, 0, cmd_regs},
    {"reg", "reg ADDR [VALUE]", 1, 2, cmd_reg},
    {"writes", "writes [clear|ADDR]", 0, 1, cmd_writes},
    {"fault",
     "fault [list|clear] | fault SLOT delay MS|silence|status BYTE|short N|noise N|eb|overlong N "
     "[match ORDER[,BYTE...]|param ID] [count N] | fault SLOT clear | fault reg ADDR|all fail [count N] | fault reg clear | "
     "fault kbd silence|clear",
     0, 8, cmd_fault},
    {"key", "key NAME|CODE [hold N]", 1, 3, cmd_key},
    {"lcd", "lcd", 0, 0, cmd_lcd},
    {"leds", "leds", 0, 0, cmd_leds},
    {"help", "help", 0, 0, cmd_help},
};

bool cmd_help(Chassis &, const Args &, uint64_t, Json::Value &out, std::string &)
{
    out = Json::Value(Json::arrayValue);
    for (const auto &c : kCommands)
        out.append(c.usage);
    return true;
}

}  // namespace

std::string command_usage()
{
    std::string s;
    for (const auto &c : kCommands)
        s += std::string("  ") + c.usage + "\n";
    return s;
}

bool run_command(Chassis &chassis, const std::vector<std::string> &args, uint64_t now_us, Json::Value &out,
                 std::string &err)
{
    if (args.empty()) {
        err = "no command given";
        return false;
    }
    for (const auto &c : kCommands) {
        if (args[0] != c.name)
            continue;
        size_t n = args.size() - 1;
        // For "status 3" n is 1, within the row's 0..1. Handlers with a nonzero minimum index
        // their required words without a test of their own, so lowering a minimum here means
        // adding one there.
        if (n < c.min_args || n > c.max_args) {
            err = std::string("usage: ") + c.usage;
            return false;
        }
        if (!c.run(chassis, args, now_us, out, err)) {
            // A handler may fail without a message; the user then sees the usage line.
            if (err.empty())
                err = std::string("usage: ") + c.usage;
            return false;
        }
        return true;
    }
    err = "unknown command \"" + args[0] + "\"";
    return false;
}

}  // namespace oklsim
