// Agent commands of the sandbox tests of slot services, directions, audio and re-send: each
// calls one library operation in the agent's process and answers its result as text.
#ifndef XBAR_SBX_COMMANDS_H
#define XBAR_SBX_COMMANDS_H

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "okl_dbTable.h"
#include "okl_exfunction.h"
#include "xbar_sbx_helpers.h"

namespace xbartest {
namespace cmds {

// Turns the words after a command name into typed arguments, makes the call and joins the outcomes
// into one line that a test can compare. Words are read strictly left to right through arg_of,
// where a missing word counts as 0, 0x.. is accepted and a word that is no number throws from
// std::stol. Most handlers work through the agent's handle h, while a few go straight to the
// okl_db tables to plant or inspect stored state. Handlers keep nothing of their own between
// calls, but backuart leaves the library lock held until closeuart releases it. Numbers are cast
// to the library's types without a range check, so a test can also send values outside an enum.
inline int arg(std::istringstream &in) { return static_cast<int>(arg_of(in)); }

// Takes the lock and routes the UART; the lock stays held while the route is looked at.
inline AgentCommand cmd_backuart("backuart", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const int slot = arg(in);
    // Nothing has been routed yet when the lock is refused, so there is nothing to undo. The word
    // "nolock" keeps this case apart from the numeric results of the routing call.
    if (okl_xbar_lock(h, 0) != 0)
        return std::string("nolock");
    const int rc = okl_xbar_set_back_uart(h, static_cast<u32>(slot));
    // The lock is given back only when routing failed. After a result of 0 it stays held, and the
    // test has to send closeuart before anything else can take the lock.
    if (rc != 0)
        okl_xbar_unlock(h);
    return std::to_string(rc);
});
// Counterpart of a successful backuart. The answer is the result of the unlock, not of closing the
// route.
inline AgentCommand cmd_closeuart("closeuart", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    // The route is closed while the lock is still held. With the two steps swapped, the next
    // holder could set its own route and have it closed here.
    okl_exf_board_uartpipe_all_close(h->sppfd);
    return std::to_string(okl_xbar_unlock(h));
});
inline AgentCommand cmd_slotpower("slotpower", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const int slot = arg(in);
    // Slot and state are read in separate statements because the order in which function arguments
    // are evaluated is unspecified; two reads inside the call could swap them.
    const int st = arg(in);
    return std::to_string(okl_xbar_set_slot_power(h, static_cast<u32>(slot), static_cast<EM_MATRIX_POWER_STATE>(st)));
});
inline AgentCommand cmd_getslotpower("getslotpower", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_get_slot_power(h, static_cast<u32>(arg(in))));
});
inline AgentCommand cmd_forcepower("forcepower", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const int slot = arg(in);
    const int st = arg(in);
    return std::to_string(
        okl_xbar_set_slot_force_power_state(h, static_cast<u32>(slot), static_cast<EM_MATRIX_POWER_STATE>(st)));
});
inline AgentCommand cmd_getforcepower("getforcepower", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_get_slot_force_power_state(h, static_cast<u32>(arg(in))));
});
inline AgentCommand cmd_online("online", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_get_slot_online_state(h, static_cast<u32>(arg(in))));
});
inline AgentCommand cmd_hardirq("hardirq", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    char b[16];
    // Answers in hexadecimal without a 0x prefix, unlike the decimal answers of the other
    // commands: a value of 26 reads "1a". Eight digits and the terminator fit well within the 16
    // bytes.
    std::snprintf(b, sizeof(b), "%x", okl_xbar_get_hard_inner_signal(h));
    return std::string(b);
});
inline AgentCommand cmd_wreg("wreg", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    // Initialisers in one declaration run left to right, so the words are taken as type, page,
    // offset and value. The casts below keep only the low bits: a value of 256 arrives as 0 in a
    // u8.
    const int type = arg(in), page = arg(in), off = arg(in), val = arg(in);
    return std::to_string(okl_xbar_write_register(h, static_cast<EM_MATRIX_REGISTER_TYPE>(type), static_cast<u16>(page),
                                                  static_cast<u16>(off), static_cast<u8>(val)));
});
// Takes the same leading words as wreg, without the value, so a register can be read back by
// repeating them. The answer is decimal even when the offset was given as 0x...
inline AgentCommand cmd_rreg("rreg", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const int type = arg(in), page = arg(in), off = arg(in);
    return std::to_string(okl_xbar_read_register(h, static_cast<EM_MATRIX_REGISTER_TYPE>(type), static_cast<u16>(page),
                                                 static_cast<u16>(off)));
});

// "okla SLOT TIMEOUT RECVLEN HEX": the result, the reply in hex and whether the bytes
// behind the caller's buffer were left alone.
inline std::string pass_through(OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in, bool frame)
{
    const int slot = arg(in), wait = arg(in), recvlen = arg(in);
    // The remaining words are joined before decoding, so the frame may be written with or without
    // blanks. Characters that are not hex digits are dropped and so is an odd last digit: "EB 5F
    // 0" gives two bytes.
    const std::vector<u8> send = hex_bytes(rest_of(in));
    constexpr size_t kGuard = 32;
    // The buffer is 32 bytes longer than the length told to the library and filled with 0xCC. With
    // a recvlen of 64 it holds 96 bytes, and bytes 64 to 95 must keep the pattern.
    std::vector<u8> buf(static_cast<size_t>(recvlen) + kGuard, 0xCC);
    // Both calls take the same arguments; frame only selects which one runs. A length of zero goes
    // with a null pointer in either direction, so a test can leave out the frame, the reply or
    // both.
    const int rc = frame ? okl_xbar_bypass_slot_oklCommand(h, static_cast<u32>(slot), send.empty() ? nullptr : send.data(),
                                                           static_cast<u16>(send.size()),
                                                           recvlen ? buf.data() : nullptr, static_cast<u16>(recvlen),
                                                           static_cast<u16>(wait))
                         : okl_xbar_bypass_slot_Command(h, static_cast<u32>(slot), send.empty() ? nullptr : send.data(),
                                                        static_cast<u16>(send.size()),
                                                        recvlen ? buf.data() : nullptr, static_cast<u16>(recvlen),
                                                        static_cast<u16>(wait));
    bool guard = true;
    // The scan begins at recvlen, the first byte the library was not given. One changed byte is
    // enough to turn the last field into OVERRUN.
    for (size_t i = static_cast<size_t>(recvlen); i < buf.size(); ++i)
        guard = guard && buf[i] == 0xCC;
    // A positive result is taken as the number of reply bytes, capped at recvlen so that guard
    // bytes never appear as reply: a result of 70 with a recvlen of 64 shows 64 bytes. Zero or a
    // negative result shows none, so -1 reads "-1||guard".
    const size_t shown = rc > 0 ? std::min(static_cast<size_t>(rc), static_cast<size_t>(recvlen)) : 0;
    return std::to_string(rc) + "|" + hex_text(buf.data(), shown) + "|" + (guard ? "guard" : "OVERRUN");
}
inline AgentCommand cmd_okla("okla", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) { return pass_through(h, in, true); });
inline AgentCommand cmd_raw("raw", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) { return pass_through(h, in, false); });
// Buffers that contradict their lengths, and frames the layer cannot carry.
inline AgentCommand cmd_badpass("badpass", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    // The array is 200 bytes long with zeros after the first six, so even the longest length tried
    // below stays inside real memory.
    u8 frame[200] = {0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5};
    u8 reply[64];
    std::string r;
    // The answer holds eleven results that are told apart by position alone: four for these
    // lengths, four for the other framed calls and three for the raw call. Adding or moving a call
    // shifts what the tests compare.
    for (int len : {1, 5, 145, 200})
        r += std::to_string(okl_xbar_bypass_slot_oklCommand(h, 1, frame, static_cast<u16>(len), reply, 64, 100)) + " ";
    // From here each call spoils one argument and keeps the rest as they are: a null frame with
    // length 6, a null reply with length 64, then slot numbers 0 and 25.
    r += std::to_string(okl_xbar_bypass_slot_oklCommand(h, 1, nullptr, 6, reply, 64, 100)) + " ";
    r += std::to_string(okl_xbar_bypass_slot_oklCommand(h, 1, frame, 6, nullptr, 64, 100)) + " ";
    r += std::to_string(okl_xbar_bypass_slot_oklCommand(h, 0, frame, 6, reply, 64, 100)) + " ";
    r += std::to_string(okl_xbar_bypass_slot_oklCommand(h, 25, frame, 6, reply, 64, 100)) + " ";
    r += std::to_string(okl_xbar_bypass_slot_Command(h, 1, nullptr, 6, reply, 64, 100)) + " ";
    r += std::to_string(okl_xbar_bypass_slot_Command(h, 1, frame, 6, nullptr, 64, 100)) + " ";
    r += std::to_string(okl_xbar_bypass_slot_Command(h, 25, frame, 6, reply, 64, 100));
    return r;
});
inline AgentCommand cmd_p48("p48", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string op;
    in >> op;
    if (op == "get")
        return std::to_string(okl_xbar_get_power_48V(h));
    // Any word other than "get" leads here, and the value is the word after it. "p48 set 1" passes
    // 1, while "p48 set" with no value passes 0.
    return std::to_string(okl_xbar_set_power_48V(h, static_cast<u8>(arg(in))));
});
// Follows the same wording as p48: "get" reads, any other word sets the value that follows it.
inline AgentCommand cmd_buzzer("buzzer", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string op;
    in >> op;
    if (op == "get")
        return std::to_string(okl_xbar_get_power_buzzer(h));
    return std::to_string(okl_xbar_set_power_buzzer(h, static_cast<u8>(arg(in))));
});
inline AgentCommand cmd_vlan("vlan", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const int slot = arg(in);
    std::vector<u8> list;
    std::string w;
    while (in >> w)
        list.push_back(static_cast<u8>(std::stoi(w)));
    return std::to_string(okl_xbar_set_netswitch_vlan(h, static_cast<u16>(slot), list.data(),
                                                      static_cast<u16>(list.size())));
});
inline AgentCommand cmd_savepower("savepower", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    okl_xbar_save_powerstatus(h);
    // The save's outcome is not passed on; "ok" says only that the call returned.
    return std::string("ok");
});
inline AgentCommand cmd_force("force", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    // Input and its u8 number come first, then output and its u8 number, the same order as in the
    // call.
    const int vin = arg(in), inl = arg(in), vout = arg(in), outl = arg(in);
    return std::to_string(ex_okl_xbar_force_video_switch(h, static_cast<u32>(vin), static_cast<u8>(inl),
                                                         static_cast<u32>(vout), static_cast<u8>(outl)));
});
// Every call of these services with a NULL handle.
inline AgentCommand cmd_nulls("nulls", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &) {
    // One valid buffer serves as both frame and reply, which leaves the handle as the missing
    // argument in the calls below.
    u8 b[16] = {0xEB, 0x5F, 0x00, 0x01, 0x01, 0xA5};
    // A braced list is evaluated from left to right, so the thirteen results are produced and
    // printed in the order written here. Tests match them by position.
    std::vector<int> r = {
        okl_xbar_set_back_uart(nullptr, 1),
        okl_xbar_set_slot_power(nullptr, 1, em_matrix_poweron),
        okl_xbar_get_slot_power(nullptr, 1),
        okl_xbar_get_slot_force_power_state(nullptr, 1),
        okl_xbar_set_slot_force_power_state(nullptr, 1, em_matrix_poweron),
        okl_xbar_get_slot_online_state(nullptr, 1),
        static_cast<int>(okl_xbar_get_hard_inner_signal(nullptr)),
        okl_xbar_write_register(nullptr, em_reg_type_fpga, 0, 0xFE0, 1),
        okl_xbar_read_register(nullptr, em_reg_type_fpga, 0, 0xFE0),
        okl_xbar_bypass_slot_oklCommand(nullptr, 1, b, 6, b, 16, 100),
        okl_xbar_bypass_slot_Command(nullptr, 1, b, 6, b, 16, 100),
        ex_okl_xbar_force_video_switch(nullptr, 1, 0, 17, 0),
        okl_xbar_set_netswitch_vlan(nullptr, 3, b, 2),
    };
    // Contributes no number to the answer; that it copes with a null handle shows in the answer
    // arriving at all.
    okl_xbar_save_powerstatus(nullptr);
    std::string s;
    for (int v : r)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
});

// "vio PORT IO POWER"
inline AgentCommand cmd_vio("vio", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const long port = arg_of(in), io = arg_of(in), power = arg_of(in);
    return std::to_string(okl_xbar_set_video_pipe_io(h, static_cast<u32>(port), static_cast<EM_MATRIX_IO_TYPE>(io),
                                                     static_cast<EM_MATRIX_POWER_STATE>(power)));
});
// "vlist PORT:IO:POWER ..." ("vlist null": a NULL list)
inline AgentCommand cmd_vlist("vlist", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::vector<OKL_XBAR_OBJ_PORT> list;
    std::string w;
    bool null = false;
    while (in >> w) {
        if (w == "null") {
            null = true;
            continue;
        }
        unsigned p = 0;
        int io = 0, pw = 0;
        // A word counts only when all three numbers were parsed. "17:1:1 5:2" therefore yields a
        // list of one entry, and the short word is skipped without notice.
        if (std::sscanf(w.c_str(), "%u:%d:%d", &p, &io, &pw) == 3)
            list.push_back({p, static_cast<EM_MATRIX_IO_TYPE>(io), static_cast<EM_MATRIX_POWER_STATE>(pw)});
    }
    // A null list is passed with a count of 1, so the call claims an entry that is not there
    // instead of describing an empty list. Entries given beside "null" are ignored.
    return std::to_string(
        okl_xbar_set_video_mutil_pipe_io(h, null ? nullptr : list.data(), static_cast<u16>(null ? 1 : list.size())));
});
// "vpower PORT IO POWER [FORCEVAL]"
inline AgentCommand cmd_vpower("vpower", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const long port = arg_of(in), io = arg_of(in), power = arg_of(in);
    std::string f;
    // The presence of a fourth word selects the forceval call, not its value, so a fourth word of
    // 0 still goes that way with 0.
    if (in >> f)
        return std::to_string(okl_xbar_set_video_pipe_power_forceval(
            h, static_cast<u32>(port), static_cast<EM_MATRIX_IO_TYPE>(io), static_cast<EM_MATRIX_POWER_STATE>(power),
            static_cast<u8>(std::stol(f, nullptr, 0))));
    return std::to_string(okl_xbar_set_video_pipe_power(h, static_cast<u32>(port), static_cast<EM_MATRIX_IO_TYPE>(io),
                                                        static_cast<EM_MATRIX_POWER_STATE>(power)));
});
inline AgentCommand cmd_getvpower("getvpower", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const long port = arg_of(in), io = arg_of(in);
    return std::to_string(
        okl_xbar_get_video_pipe_power(h, static_cast<u32>(port), static_cast<EM_MATRIX_IO_TYPE>(io)));
});
// "dirs PORT...": "video/active-video/audio/active-audio" per port.
inline AgentCommand cmd_dirs("dirs", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string out;
    long p;
    // Reads plain decimal numbers and stops at the first word that is not one, so "dirs 17 x 18"
    // answers for port 17 alone.
    while (in >> p) {
        const u32 port = static_cast<u32>(p);
        out += (out.empty() ? "" : " ") + std::to_string(okl_xbar_get_video_pipe_io(h, port)) + "/" +
               std::to_string(okl_xbar_get_active_video_pipe_io(h, port)) + "/" +
               std::to_string(okl_xbar_get_audio_pipe_io(h, port)) + "/" +
               std::to_string(okl_xbar_get_active_audio_pipe_io(h, port));
    }
    return out;
});
// "cardstatus SLOT STATE": the card's stored work state.
inline AgentCommand cmd_cardstatus("cardstatus", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    const long slot = arg_of(in), st = arg_of(in);
    // Writes the table directly without using the handle, so a test can set up a stored state by
    // itself.
    return std::to_string(okl_db_card_set_status(static_cast<int>(slot), static_cast<int>(st)));
});
// "pipedb PORT MEDIUM": stored direction and power.
inline AgentCommand cmd_pipedb("pipedb", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    const long port = arg_of(in), medium = arg_of(in);
    // Reads the stored values, direction first, where dirs and getvpower ask the library through
    // the handle. Comparing them shows whether both agree.
    return std::to_string(okl_db_pipe_get_direction(static_cast<int>(port), static_cast<int>(medium))) + " " +
           std::to_string(okl_db_pipe_get_power_status(static_cast<int>(port), static_cast<int>(medium)));
});
inline AgentCommand cmd_vnulls("vnulls", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &) {
    // A complete entry with a matching count of 1, so that the two list calls below lack nothing
    // but the handle. The answer has twelve results in the order of the list.
    OKL_XBAR_OBJ_PORT e{17, em_matrix_out, em_matrix_poweron};
    const std::vector<int> r = {
        okl_xbar_get_video_pipe_io(nullptr, 17),
        okl_xbar_get_active_video_pipe_io(nullptr, 17),
        okl_xbar_set_video_pipe_io(nullptr, 17, em_matrix_out, em_matrix_poweron),
        okl_xbar_set_video_mutil_pipe_io(nullptr, &e, 1),
        okl_xbar_set_video_pipe_power(nullptr, 17, em_matrix_out, em_matrix_poweron),
        okl_xbar_set_video_pipe_power_forceval(nullptr, 17, em_matrix_out, em_matrix_poweron, 1),
        okl_xbar_get_video_pipe_power(nullptr, 17, em_matrix_out),
        okl_xbar_get_audio_pipe_io(nullptr, 17),
        okl_xbar_get_active_audio_pipe_io(nullptr, 17),
        okl_xbar_set_audio_pipe_io(nullptr, 17, em_matrix_out),
        okl_xbar_set_audio_mutil_pipe_io(nullptr, &e, 1),
        okl_xbar_set_audio_pipe_power(nullptr, 17, em_matrix_poweroff),
    };
    std::string s;
    for (int v : r)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
});

// "aswitch IN>OUT ..." then one commit: "stash-results | commit-result".
inline AgentCommand cmd_aswitch("aswitch", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::string out, w;
    while (in >> w) {
        unsigned a = 0, b = 0;
        // A malformed word leaves no mark in the answer, so the results line up with the
        // well-formed routes only.
        if (std::sscanf(w.c_str(), "%u>%u", &a, &b) != 2)
            continue;
        out += std::to_string(okl_xbar_stash_audio_switch_data(h, a, b)) + " ";
    }
    // The commit runs once, after the last stash, and also when no route was given. Two stashes
    // and a commit that all return 0 read "0 0 | 0"; with no routes the answer starts at the bar.
    return out + "| " + std::to_string(okl_xbar_set_audio_switch_done(h));
});
// "acheck IN OUT": the check-only call.
inline AgentCommand cmd_acheck("acheck", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const long a = arg_of(in), b = arg_of(in);
    return std::to_string(okl_xbar_set_audio_switch(h, static_cast<u32>(a), static_cast<u32>(b)));
});
// Takes input and output like acheck but calls okl_xbar_switch_audio, so no separate commit is
// sent by this command.
inline AgentCommand cmd_anow("anow", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const long a = arg_of(in), b = arg_of(in);
    return std::to_string(okl_xbar_switch_audio(h, static_cast<u32>(a), static_cast<u32>(b)));
});
inline AgentCommand cmd_aclose("aclose", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_close_audio_out(h, static_cast<u32>(arg_of(in))));
});
inline AgentCommand cmd_astate("astate", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_get_audio_switch_state(h, static_cast<u32>(arg_of(in))));
});
inline AgentCommand cmd_aio("aio", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const long p = arg_of(in), io = arg_of(in);
    return std::to_string(okl_xbar_set_audio_pipe_io(h, static_cast<u32>(p), static_cast<EM_MATRIX_IO_TYPE>(io)));
});
inline AgentCommand cmd_alist("alist", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    std::vector<OKL_XBAR_OBJ_PORT> list;
    std::string w;
    while (in >> w) {
        unsigned p = 0;
        int io = 0;
        // The words carry no power field, so each entry is filled with em_matrix_powernochange. A
        // word with fewer than two numbers is skipped.
        if (std::sscanf(w.c_str(), "%u:%d", &p, &io) == 2)
            list.push_back({p, static_cast<EM_MATRIX_IO_TYPE>(io), em_matrix_powernochange});
    }
    return std::to_string(okl_xbar_set_audio_mutil_pipe_io(h, list.data(), static_cast<u16>(list.size())));
});
inline AgentCommand cmd_apower("apower", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    const long p = arg_of(in), st = arg_of(in);
    return std::to_string(okl_xbar_set_audio_pipe_power(h, static_cast<u32>(p), static_cast<EM_MATRIX_POWER_STATE>(st)));
});
// The recorded audio input of an output straight from tabconnect.
inline AgentCommand cmd_aconn("aconn", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    // The leading 1 selects audio in the connection table; route and outputs pass 0 there and so
    // work on a different set of records.
    return std::to_string(okl_db_connect_get_input_port_id(1, static_cast<int>(arg_of(in))));
});
inline AgentCommand cmd_anulls("anulls", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &) {
    // Six results in reading order, left to right and then down.
    const std::vector<int> r = {
        okl_xbar_set_audio_switch(nullptr, 1, 17),      okl_xbar_stash_audio_switch_data(nullptr, 1, 17),
        okl_xbar_set_audio_switch_done(nullptr),        okl_xbar_switch_audio(nullptr, 1, 17),
        okl_xbar_close_audio_out(nullptr, 17),          okl_xbar_get_audio_switch_state(nullptr, 17),
    };
    std::string s;
    for (int v : r)
        s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
});

inline AgentCommand cmd_route("route", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    const long a = arg_of(in), b = arg_of(in);
    // The command names the input first, but the table call wants the output first: "route 5 17"
    // records input 5 for output 17. No switch call is made here, so the record can be planted on
    // its own.
    return std::to_string(okl_db_connect_set_input_port_id(0, static_cast<int>(b), static_cast<int>(a)));
});
inline AgentCommand cmd_outputs("outputs", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    int32_t list[64];
    // The capacity passed matches the array. A result of zero or below skips the loop, so an error
    // and an input without outputs both give an empty answer.
    const int n = okl_db_connect_get_all_output_port_Id(0, static_cast<int>(arg_of(in)), list, 64);
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (s.empty() ? "" : " ") + std::to_string(list[i]);
    return s;
});
inline AgentCommand cmd_bcast("bcast", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    okl_xbar_broadcast_input_signal_change(h, static_cast<u32>(arg_of(in)));
    return std::string("ok");
});
inline AgentCommand cmd_retry("retry", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    // The port is kept in a variable because both calls need it and the word can be taken from the
    // stream only once.
    const u32 p = static_cast<u32>(arg_of(in));
    okl_xbar_resend_switch_command(h, p);
    // The count is read after the resend, so the answer shows the state that call left behind. Use
    // rcount to see the count without triggering a resend.
    return std::to_string(okl_xbar_get_resend_switch_command_count(h, p));
});
inline AgentCommand cmd_rcount("rcount", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    return std::to_string(okl_xbar_get_resend_switch_command_count(h, static_cast<u32>(arg_of(in))));
});
inline AgentCommand cmd_setcount("setcount", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    const long p = arg_of(in), n = arg_of(in);
    // Stores a chosen count directly, which lets a test start retry from that value without first
    // working up to it.
    return std::to_string(okl_db_cmd_set_sendcount(static_cast<int>(p), static_cast<int>(n)));
});
// "sml SLOT OUT-BOARD-PORT FREE-BOARD-PORT IN1 IN2": the slot's seamless row.
inline AgentCommand cmd_sml("sml", [](OBJ_OKL_XBAR_HANDLE *, std::istringstream &in) {
    const int slot = static_cast<int>(arg_of(in)), out = static_cast<int>(arg_of(in));
    const int free_b = static_cast<int>(arg_of(in)), in1 = static_cast<int>(arg_of(in));
    const int in2 = static_cast<int>(arg_of(in));
    int rc = okl_db_cardsml_set_board_port_id(slot, out);
    // The results are combined with OR, so all four writes run even if an early one fails. The
    // answer is 0 only when each returned 0; another value says that something failed, not which
    // write.
    rc |= okl_db_cardsml_set_board_freebuffer_id(slot, free_b);
    // Chip inputs are indexed from 0: IN1 goes to index 0 and IN2 to index 1.
    rc |= okl_db_cardsml_set_seamless_swchip_inport(slot, 0, in1);
    rc |= okl_db_cardsml_set_seamless_swchip_inport(slot, 1, in2);
    return std::to_string(rc);
});
// One command under the caller's lock: "RESULT ADDRESSED-PORT".
inline AgentCommand cmd_swcmd("swcmd", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &in) {
    // The braces zero every field, so the call sees only the two port numbers as set.
    OBJ_OKL_XBAR_SW_PORT a{}, b{};
    a.port = static_cast<u16>(arg_of(in));
    b.port = static_cast<u16>(arg_of(in));
    if (okl_xbar_lock(h, 0) != 0)
        return std::string("nolock");
    const int rc = okl_xbar_send_cmd_when_sw(h, &a, &b);
    // Released whatever the send returned, so a failed command cannot leave the lock held for the
    // commands that follow.
    okl_xbar_unlock(h);
    // The port is printed from b after the call, which had it by pointer, so a change made there
    // shows up in the answer.
    return std::to_string(rc) + " " + std::to_string(b.port);
});
inline AgentCommand cmd_rnulls("rnulls", [](OBJ_OKL_XBAR_HANDLE *h, std::istringstream &) {
    OBJ_OKL_XBAR_SW_PORT a{}, b{};
    // These two calls give no result to print, so they run ahead of the answer and only have to
    // return.
    okl_xbar_broadcast_input_signal_change(nullptr, 1);
    okl_xbar_resend_switch_command(nullptr, 17);
    // Unlike the other null commands, this one mixes in the real handle: the second result tests a
    // null first port, the fourth and fifth the port numbers 0 and 35, and the sixth the audio
    // call with zeroed ports. No lock is taken here, in contrast to swcmd.
    return std::to_string(okl_xbar_send_cmd_when_sw(nullptr, &a, &b)) + " " +
           std::to_string(okl_xbar_send_cmd_when_sw(h, nullptr, &b)) + " " +
           std::to_string(okl_xbar_get_resend_switch_command_count(nullptr, 17)) + " " +
           std::to_string(okl_xbar_get_resend_switch_command_count(h, 0)) + " " +
           std::to_string(okl_xbar_get_resend_switch_command_count(h, 35)) + " " +
           std::to_string(okl_xbar_send_cmd_when_audio_sw(h, &a, &b));
});

}  // namespace cmds
}  // namespace xbartest

#endif
