// A card's side of in-place firmware update (order 0x20): boot mode, file information,
// numbered raw packets with their 10-byte acknowledgements, the restart report after
// the last packet, the sub-chip descriptors and the completion report, and the UART
// speed and packet-size negotiation.
#ifndef OKL_SIM_FIRMWARE_UPDATE_H
#define OKL_SIM_FIRMWARE_UPDATE_H

#include <cstdint>
#include <map>
#include <string>

#include <json/json.h>

#include "card_config.h"
#include "link_frame.h"

namespace oklsim {

class FirmwareUpdate {
public:
    FirmwareUpdate(const UpdateDef &def, int chip, int version_byte);

    // One order-0x20 frame; the reply (possibly none) is appended to `out`.
    void on_frame(const LinkFrame &f, Bytes &out, uint64_t now_ms);

    // While packets are expected, bytes are taken raw (no frame restart at 0xEB).
    bool raw_mode() const { return phase_ == Phase::Receiving; }
    bool at_packet_start() const { return packet_.empty(); }
    // One raw byte. Returns true when it completed a packet; `packet` then holds it and
    // the acknowledgement is appended to `out`.
    bool on_raw_byte(uint8_t b, Bytes &out, uint64_t now_ms, Bytes &packet);
    // Drops a partial packet after a pause on the line.
    void check_gap(uint64_t now_ms);

    // Restart and completion reports fall due here.
    void tick(uint64_t now_ms, Bytes &out);

    // The boot loader answers nothing but order 0x20.
    bool in_boot() const { return boot_; }
    // Until this time the card is restarting and hears nothing.
    uint64_t silent_until() const { return silent_until_; }

    void power_lost();
    Json::Value status() const;

private:
    enum class Phase { Idle, Receiving, Restarting, AwaitReset, Programming };

    void start_transfer(uint64_t now_ms);
    void finish_transfer(uint64_t now_ms);
    uint32_t payload_size() const;
    void handle_speed_or_size(const LinkFrame &f, Bytes &out, bool speed);

    UpdateDef def_;
    int chip_;
    int version_byte_;

    bool boot_ = false;
    bool subchip_armed_ = false;   // descriptors received: the next transfer is for the sub-chip
    int descriptors_ = 0;
    Phase phase_ = Phase::Idle;
    bool subchip_transfer_ = false;
    uint8_t speed_id_ = 2;         // 19200
    uint8_t size_id_ = 0;          // 507 bytes
    int busy_left_ = 0;
    std::map<uint32_t, int> reject_left_;

    uint32_t size_ = 0;
    uint16_t checksum_ = 0;
    uint32_t start_addr_ = 0;
    uint32_t next_id_ = 0;
    uint32_t expected_packets_ = 0;
    uint32_t received_ = 0;        // image bytes counted (padding excluded)
    uint16_t sum_ = 0;
    bool zero_62_63_ = true;       // bytes 62 and 63 of the image are 0 (embedded-checksum form)
    uint32_t rejected_ = 0;
    Bytes packet_;
    uint64_t last_byte_ms_ = 0;

    uint64_t due_ms_ = 0;
    bool image_ok_ = false;
    uint64_t silent_until_ = 0;
    int updates_done_ = 0;
    std::string last_result_ = "none";
};

// Packet payload sizes by id, and UART speeds by id.
uint32_t packet_size_of(uint8_t id);
uint32_t uart_speed_of(uint8_t id);

}  // namespace oklsim

#endif
