// What the import does to the device, behind one interface: library calls, the
// device-information interface, the databases, the command FIFO, the outside programs and
// the pauses. The program uses okl_cfg_device_real; tests and the fuzz harness record the
// calls instead.
#ifndef OKL_CFGTOOL_DEVICE_H
#define OKL_CFGTOOL_DEVICE_H

#include <string>
#include <vector>

#include "okl_types.h"
#include "okl_xbar_dll.h"

// One row of tabconnect: type 0 video, 1 audio.
struct okl_cfg_route {
    int type;
    int in;
    int out;
};

class okl_cfg_device {
public:
    virtual ~okl_cfg_device() = default;

    // Library session; device_type() is the port count it reports (<= 0 when unknown).
    virtual bool open_session() = 0;
    virtual void close_session() = 0;
    virtual bool has_session() const = 0;
    virtual int device_type() = 0;
    // The library session handle (null without one, or for a stand-in device).
    virtual OBJ_OKL_XBAR_HANDLE *session_handle() const { return nullptr; }

    // Device-information interface: non-zero on success.
    virtual int set_name(const std::string &name) = 0;
    virtual int set_sn(const std::string &sn) = 0;

    // okl_net_db, USER row of table ifname; false when not written.
    virtual bool net_db_set_text(const std::string &ifname, const char *column, const std::string &value) = 0;
    virtual bool net_db_set_int(const std::string &ifname, const char *column, int value) = 0;
    virtual void remove_dhcp_lease(const std::string &ifname) = 0;
    virtual int run_ifcfg(const std::string &ifname, const char *key, int value) = 0;
    // tabdevice.uart_rate; false when not written.
    virtual bool set_uart_rate(int speed) = 0;

    // The main application's command FIFO, never blocking; false when nobody took it.
    virtual bool write_command_fifo(const std::string &text) = 0;
    virtual void run_stop_script() = 0;
    virtual void reboot() = 0;
    virtual void sleep_ms(int ms) = 0;

    // Cards.
    virtual int card_information(u32 slot, OKL_XBAR_OBJ_CARD *card) = 0;
    virtual int card_typeid(u32 slot) = 0;
    virtual int set_card_mac(u32 slot, const u8 *mac) = 0;
    virtual int set_card_ip(u32 slot, const u8 *ip) = 0;
    virtual int set_card_mask(u32 slot, const u8 *mask) = 0;
    virtual int set_card_gate(u32 slot, const u8 *gate) = 0;
    virtual int set_card_net_port(u32 slot, EM_MATRIX_NET_PORT_TYPE type, u16 port) = 0;
    virtual int card_net_operate(u32 slot, EM_MATRIX_NET_PORT_OPERATION op) = 0;

    // Ports.
    virtual int reboot_request() = 0;
    // No more port-parameter announcements from this session.
    virtual void quiet_port_signals() = 0;
    virtual int set_port_parameter(u32 port, int sid, u32 value) = 0;
    virtual int set_port_edid(u32 port, const std::vector<u8> &edid) = 0;
    virtual int video_pipe_io(u32 port) = 0;
    virtual int audio_pipe_io(u32 port) = 0;

    // Routing replaced as a whole; presets.
    virtual bool replace_routing(const std::vector<okl_cfg_route> &rows) = 0;
    virtual int set_preset_state(int preset, char type, const u8 *buff, int len) = 0;
    virtual int set_preset_used(int preset, int flag) = 0;
};

// The device itself.
class okl_cfg_device_real : public okl_cfg_device {
public:
    ~okl_cfg_device_real() override;
    bool open_session() override;
    void close_session() override;
    bool has_session() const override { return handle_ != nullptr; }
    int device_type() override;
    int set_name(const std::string &name) override;
    int set_sn(const std::string &sn) override;
    bool net_db_set_text(const std::string &ifname, const char *column, const std::string &value) override;
    bool net_db_set_int(const std::string &ifname, const char *column, int value) override;
    void remove_dhcp_lease(const std::string &ifname) override;
    int run_ifcfg(const std::string &ifname, const char *key, int value) override;
    bool set_uart_rate(int speed) override;
    bool write_command_fifo(const std::string &text) override;
    void run_stop_script() override;
    void reboot() override;
    void sleep_ms(int ms) override;
    int card_information(u32 slot, OKL_XBAR_OBJ_CARD *card) override;
    int card_typeid(u32 slot) override;
    int set_card_mac(u32 slot, const u8 *mac) override;
    int set_card_ip(u32 slot, const u8 *ip) override;
    int set_card_mask(u32 slot, const u8 *mask) override;
    int set_card_gate(u32 slot, const u8 *gate) override;
    int set_card_net_port(u32 slot, EM_MATRIX_NET_PORT_TYPE type, u16 port) override;
    int card_net_operate(u32 slot, EM_MATRIX_NET_PORT_OPERATION op) override;
    int reboot_request() override;
    void quiet_port_signals() override;
    int set_port_parameter(u32 port, int sid, u32 value) override;
    int set_port_edid(u32 port, const std::vector<u8> &edid) override;
    int video_pipe_io(u32 port) override;
    int audio_pipe_io(u32 port) override;
    bool replace_routing(const std::vector<okl_cfg_route> &rows) override;
    int set_preset_state(int preset, char type, const u8 *buff, int len) override;
    int set_preset_used(int preset, int flag) override;

    OBJ_OKL_XBAR_HANDLE *session_handle() const override { return handle_; }

private:
    OBJ_OKL_XBAR_HANDLE *handle_ = nullptr;
};

#endif
