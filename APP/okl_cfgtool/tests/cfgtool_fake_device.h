// A device that records what the import asks of it (one text line per call) and answers
// from tables; also the fuzz harness's device.
#ifndef CFGTOOL_FAKE_DEVICE_H
#define CFGTOOL_FAKE_DEVICE_H

#include <map>
#include <string>
#include <vector>

#include "okl_cfgtool_device.h"

// Takes the device's place in an import: it writes the orders it gets as text into one ordered
// list and answers with results set beforehand in public fields. A test sets the fields, hands the
// object to code that works on an okl_cfg_device, then reads calls directly or through with() and
// called(). As all kinds of order share one list, their order relative to each other can be
// checked too. Session calls and the queries for device type, card data and port direction leave
// no line.
class cfgtool_fake_device : public okl_cfg_device {
public:
    std::vector<std::string> calls;
    int ports = 34;
    // Read when open_session() is called; changing it later does not end a session that is already
    // open.
    bool session_ok = true;
    std::map<int, int> card_type;   // slot -> type id (default 54)
    std::map<int, int> param_result;  // sid -> result of a set (default 0)
    int edid_result = 0;
    int preset_result = 0;
    bool fifo_ok = true;
    // Sum of the pauses asked for. No real time passes, so pacing can be checked without a slow
    // test.
    long slept_ms = 0;

    bool open_session() override
    {
        open_ = session_ok;
        return open_;
    }
    void close_session() override { open_ = false; }
    bool has_session() const override { return open_; }
    // The port count is given only while a session is open; before open_session() and after
    // close_session() the answer is -1.
    int device_type() override { return open_ ? ports : -1; }
    // The comma operator logs first and then yields 1, since log() itself returns nothing.
    int set_name(const std::string &name) override { return log("name " + name), 1; }
    int set_sn(const std::string &sn) override { return log("sn " + sn), 1; }
    bool net_db_set_text(const std::string &ifname, const char *column, const std::string &value) override
    {
        log("netdb " + ifname + " " + column + " " + value);
        return true;
    }
    bool net_db_set_int(const std::string &ifname, const char *column, int value) override
    {
        log("netdb " + ifname + " " + column + " " + std::to_string(value));
        return true;
    }
    void remove_dhcp_lease(const std::string &ifname) override { log("lease " + ifname); }
    int run_ifcfg(const std::string &ifname, const char *key, int value) override
    {
        log("ifcfg " + ifname + " " + key + " " + std::to_string(value));
        return 0;
    }
    bool set_uart_rate(int speed) override { return log("uart " + std::to_string(speed)), true; }
    // The line is logged even when fifo_ok is false, so a test can see the attempt as well as the
    // failure.
    bool write_command_fifo(const std::string &text) override { return log("fifo " + text), fifo_ok; }
    void run_stop_script() override { log("stop"); }
    void reboot() override { log("reboot -f -h"); }
    void sleep_ms(int ms) override
    {
        slept_ms += ms;
        log("sleep " + std::to_string(ms));
    }
    int card_information(u32 slot, OKL_XBAR_OBJ_CARD *card) override
    {
        *card = OKL_XBAR_OBJ_CARD {};
        card->slot_id = slot;
        card->card_status = em_matrix_card_normal;
        card->network_support = em_matrix_card_network_enable;
        // Uses the same lookup as card_typeid(), so both queries agree on a slot's type. The cast
        // limits usable type ids to the range of s16.
        card->type_id = static_cast<s16>(type_of(static_cast<int>(slot)));
        return 0;
    }
    int card_typeid(u32 slot) override { return type_of(static_cast<int>(slot)); }
    int set_card_mac(u32 slot, const u8 *m) override { return card_log("mac", slot, m, 6, true); }
    int set_card_ip(u32 slot, const u8 *v) override { return card_log("ip", slot, v, 4, false); }
    int set_card_mask(u32 slot, const u8 *v) override { return card_log("mask", slot, v, 4, false); }
    int set_card_gate(u32 slot, const u8 *v) override { return card_log("gate", slot, v, 4, false); }
    int set_card_net_port(u32 slot, EM_MATRIX_NET_PORT_TYPE type, u16 port) override
    {
        // Any type other than em_matrix_net_tcp is written as udp.
        log("card " + std::to_string(slot) + (type == em_matrix_net_tcp ? " tcp " : " udp ") + std::to_string(port));
        return 0;
    }
    int card_net_operate(u32 slot, EM_MATRIX_NET_PORT_OPERATION op) override
    {
        log("card " + std::to_string(slot) + " op " + std::to_string(static_cast<int>(op)));
        return 0;
    }
    int reboot_request() override { return log("reboot_request"), 0; }
    void quiet_port_signals() override { log("quiet"); }
    int set_port_parameter(u32 port, int sid, u32 value) override
    {
        // The cast back to int keeps negative values readable: 0xFFFFFFFF is logged as -1, not
        // 4294967295.
        log("param " + std::to_string(port) + " " + std::to_string(sid) + " " +
            std::to_string(static_cast<int>(value)));
        // The result depends on the sid alone, so a failure set for one sid hits all ports. The
        // call is already logged by then.
        const auto it = param_result.find(sid);
        return it == param_result.end() ? 0 : it->second;
    }
    int set_port_edid(u32 port, const std::vector<u8> &edid) override
    {
        // Only the size is logged, not the bytes; a test cannot tell two EDIDs of equal length
        // apart from this line.
        log("edid " + std::to_string(port) + " " + std::to_string(edid.size()));
        return edid_result;
    }
    // Odd slots hold input cards, even slots output cards.
    int video_pipe_io(u32 port) override { return dir_of(port); }
    int audio_pipe_io(u32 port) override { return dir_of(port); }
    bool replace_routing(const std::vector<okl_cfg_route> &rows) override
    {
        std::string t = "routing";
        // The input comes before the output: a row with type 0, in 3 and out 10 gives "routing
        // v3>10". An empty list leaves just "routing", which still shows that the table was
        // replaced.
        for (const okl_cfg_route &r : rows)
            t += std::string(" ") + (r.type ? "a" : "v") + std::to_string(r.in) + ">" + std::to_string(r.out);
        log(t);
        return true;
    }
    int set_preset_state(int preset, char type, const u8 *buff, int len) override
    {
        std::string t = "preset " + std::to_string(preset) + " " + type + " ";
        static const char hex[] = "0123456789ABCDEF";
        // Two digits for each byte keep the positions fixed: bytes 0A and FF become "0AFF".
        for (int i = 0; i < len; ++i) {
            t += hex[buff[i] >> 4];
            t += hex[buff[i] & 15];
        }
        log(t);
        return preset_result;
    }
    int set_preset_used(int preset, int flag) override
    {
        log("used " + std::to_string(preset) + " " + std::to_string(flag));
        return 0;
    }

    // Calls starting with prefix, in order.
    std::vector<std::string> with(const std::string &prefix) const
    {
        // This is a plain text prefix: "card 1" also finds "card 12 ...", so end a number with a
        // space to match one slot or port.
        std::vector<std::string> r;
        for (const std::string &c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                r.push_back(c);
        return r;
    }
    bool called(const std::string &prefix) const { return !with(prefix).empty(); }

private:
    bool open_ = false;
    void log(const std::string &s) { calls.push_back(s); }
    int type_of(int slot) const
    {
        // Slots without an entry read as 54, even ones too; a test that wants output cards of type
        // 55 has to fill card_type.
        const auto it = card_type.find(slot);
        return it == card_type.end() ? 54 : it->second;
    }
    int dir_of(u32 port) const
    {
        // Port numbers start at 1. Port 0 and ports above the count give -1; with 34 ports, 34 is
        // in slot 17 and is an input.
        if (port < 1 || port > static_cast<u32>(ports))
            return -1;
        return ((port + 1) / 2) % 2 == 1 ? em_matrix_in : em_matrix_out;
    }
    int card_log(const char *what, u32 slot, const u8 *v, int n, bool hex)
    {
        std::string t = "card " + std::to_string(slot) + " " + what + " ";
        char b[8];
        for (int i = 0; i < n; ++i) {
            // One byte gives at most three characters plus the terminator, which fits b. A MAC
            // reads 00-1A-2B, an address 192.168.1.39.
            snprintf(b, sizeof b, hex ? "%02X" : "%d", v[i]);
            t += (i ? (hex ? "-" : ".") : "") + std::string(b);
        }
        log(t);
        return 0;
    }
};

#endif
