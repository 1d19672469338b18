/*
 * Plays the card's side of a firmware update as a state machine driven by order frames, raw packet
 * bytes and the clock. on_frame() handles the orders; an accepted file information opens a
 * transfer, and on_raw_byte() then collects and acknowledges its packets. After the last packet,
 * tick() sends the restart report when it is due and the card waits for a reset. That reset ends a
 * main-CPU update, while a sub-chip update goes on to a programming phase that tick() closes. The
 * phase, the path flag and the due time are shared by all these steps.
 */
#include "firmware_update.h"

#include <algorithm>

namespace oklsim {

namespace {

constexpr uint8_t kOrderUpdate = 0x20;
constexpr uint8_t kOrderPacketAck = 0x2F;
// Longest pause in milliseconds inside one packet; exactly 500 is still accepted.
constexpr uint64_t kPacketGapMs = 500;

// kSubRestart is only sent, by tick(). on_frame() has no case for it, so one that arrives is
// answered as not supported.
enum Sub : uint8_t {
    kSubMode = 0x00,
    kSubFileInfo = 0x01,
    kSubRestart = 0x02,
    kSubReset = 0x03,
    kSubInfo = 0x04,
    kSubDescriptor = 0x05,
    kSubChipState = 0x06,
    kSubBufferSize = 0x08,
    kSubUartSpeed = 0x0A,
};

// The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not fit
// when shifted by 24.
uint32_t be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// The index is the numeric value of Phase, so the names must keep the order of its enumerators;
// the range is not checked.
const char *phase_name(int p)
{
    static const char *names[] = {"idle", "receiving", "restarting", "await_reset", "programming"};
    return names[p];
}

}  // namespace

uint32_t packet_size_of(uint8_t id)
{
    static const uint32_t sizes[] = {507, 1024, 4096, 8192, 12288};
    return id < 5 ? sizes[id] : 507;
}

uint32_t uart_speed_of(uint8_t id)
{
    static const uint32_t speeds[] = {4800, 9600, 19200, 38400, 57600, 115200,
                                      230400, 256000, 284000, 460800, 512000, 600000};
    return id < 12 ? speeds[id] : 19200;
}

// The busy and refusal counts are taken once here and then run down. Neither a new transfer nor a
// power loss refills them.
FirmwareUpdate::FirmwareUpdate(const UpdateDef &def, int chip, int version_byte)
    : def_(def), chip_(chip), version_byte_(version_byte), busy_left_(def.busy_fileinfo), reject_left_(def.reject)
{
}

uint32_t FirmwareUpdate::payload_size() const
{
    // The boot loader always takes 507-byte packets; the running firmware takes the
    // negotiated size.
    return subchip_transfer_ ? packet_size_of(size_id_) : 507;
}

// Drops the running update and returns to speed id 2 (19200) and size id 0 (507 bytes). The count
// of finished updates survives.
void FirmwareUpdate::power_lost()
{
    boot_ = false;
    subchip_armed_ = false;
    descriptors_ = 0;
    phase_ = Phase::Idle;
    packet_.clear();
    speed_id_ = 2;
    size_id_ = 0;
    silent_until_ = 0;
}

void FirmwareUpdate::start_transfer(uint64_t now_ms)
{
    // The boot loader takes precedence over an armed sub-chip. This must be set before
    // payload_size() is called below, which reads it.
    subchip_transfer_ = !boot_ && subchip_armed_;
    next_id_ = 0;
    received_ = 0;
    sum_ = 0;
    zero_62_63_ = true;
    rejected_ = 0;
    packet_.clear();
    uint32_t p = payload_size();
    // Rounds up without the wrap that adding p - 1 could cause near the 32-bit limit. 1200 bytes
    // in 507-byte packets give 2 full ones and a rest of 186, so 3.
    expected_packets_ = size_ / p + (size_ % p != 0 ? 1 : 0);
    phase_ = Phase::Receiving;
    last_result_ = "receiving";
    // An empty image has no packet that could end the transfer, so it ends at once.
    if (expected_packets_ == 0) {
        finish_transfer(now_ms);
    }
}

void FirmwareUpdate::finish_transfer(uint64_t now_ms)
{
    // A sub-chip image whose sum is 0 carries its checksum in bytes 62 and 63, which the
    // controller sends as zeros; such an image cannot be checked here.
    image_ok_ = sum_ == checksum_ || (subchip_transfer_ && zero_62_63_ && received_ > 70);
    // Good and bad images both go on to the restart. image_ok_ only selects the status tick()
    // reports and the final result text.
    phase_ = Phase::Restarting;
    due_ms_ = now_ms + def_.restart_ms;
}

void FirmwareUpdate::handle_speed_or_size(const LinkFrame &f, Bytes &out, bool speed)
{
    const std::vector<uint8_t> &ok = speed ? def_.speeds : def_.sizes;
    // A reference to the member, so the assignment further down stores the choice.
    uint8_t &current = speed ? speed_id_ : size_id_;
    if (!def_.supported && !def_.subchip) {
        out = make_frame(kOrderUpdate, {f.sub(), kStNotSupported});
        return;
    }
    if (f.data_at(0) == 0) {
        Bytes p{f.sub(), 0x00, current};
        p.insert(p.end(), ok.begin(), ok.end());
        out = make_frame(kOrderUpdate, p);
        return;
    }
    uint8_t id = f.data_at(1, 0xFF);
    // A choice outside the configured list is refused and the current id stays in force.
    if (f.data_at(0) == 1 && f.data_len() >= 2 && std::find(ok.begin(), ok.end(), id) != ok.end()) {
        current = id;
        out = make_frame(kOrderUpdate, {f.sub(), kStAccepted});
    } else {
        out = make_frame(kOrderUpdate, {f.sub(), kStNotSupported});
    }
}

void FirmwareUpdate::on_frame(const LinkFrame &f, Bytes &out, uint64_t now_ms)
{
    // A case that returns without setting out therefore sends no answer. on_raw_byte() and tick()
    // append instead.
    out.clear();
    switch (f.sub()) {
    case kSubMode:
        if (f.data_at(0) == 1) {
            if (def_.supported) {
                boot_ = true;
                phase_ = Phase::Idle;
                packet_.clear();
            }
            // The order is accepted even without update support; the last byte tells whether the
            // boot loader was entered.
            out = make_frame(kOrderUpdate, {kSubMode, kStAccepted, static_cast<uint8_t>(def_.supported ? 1 : 0)});
        } else {
            boot_ = false;
            // Programming is not in this list, so leaving the boot loader does not stop a sub-chip
            // that is already being programmed.
            if (phase_ == Phase::Receiving || phase_ == Phase::Restarting || phase_ == Phase::AwaitReset) {
                phase_ = Phase::Idle;
                last_result_ = "aborted";
            }
            packet_.clear();
            out = make_frame(kOrderUpdate, {kSubMode, kStAccepted, 0x00});
        }
        return;
    case kSubFileInfo: {
        if (f.data_len() < 20) {
            out = make_frame(kOrderUpdate, {kSubFileInfo, kStBadData});
            return;
        }
        if (!boot_ && !subchip_armed_) {
            out = make_frame(kOrderUpdate, {kSubFileInfo, kStNotSupported});
            return;
        }
        // Only requests that passed the checks above use up the count. With busy_fileinfo at 2,
        // the third such request is accepted.
        if (busy_left_ > 0) {
            --busy_left_;
            out = make_frame(kOrderUpdate, {kSubFileInfo, kStBusy});
            return;
        }
        // Twenty nibble bytes make ten: size in 0 to 3, checksum in 4 and 5, start address in 6 to
        // 9, all high byte first.
        Bytes v = take_nibbles(f.data(), 20);
        size_ = be32(v.data());
        checksum_ = static_cast<uint16_t>(v[4] << 8 | v[5]);
        start_addr_ = be32(v.data() + 6);
        out = make_frame(kOrderUpdate, {kSubFileInfo, kStAccepted});
        start_transfer(now_ms);
        return;
    }
    case kSubReset:
        // Tested before the length check below, so any reset starts programming here. It gets no
        // immediate answer; tick() reports completion after complete_ms.
        if (phase_ == Phase::AwaitReset && subchip_transfer_) {
            phase_ = Phase::Programming;
            due_ms_ = now_ms + def_.complete_ms;
            return;
        }
        if (f.data_len() > 1) {
            return;  // a sub-chip reset outside an update: the card itself runs on
        }
        // Only a main-CPU update gets here in this phase. It counts as done even with a bad
        // checksum, and last_result_ tells the two apart.
        if (phase_ == Phase::AwaitReset) {
            ++updates_done_;
            last_result_ = image_ok_ ? "updated" : "bad checksum";
        } else if (phase_ != Phase::Idle) {
            last_result_ = "aborted";
        }
        boot_ = false;
        phase_ = Phase::Idle;
        subchip_armed_ = false;
        packet_.clear();
        silent_until_ = now_ms + def_.reboot_ms;
        return;
    case kSubInfo:
        if (!def_.supported || f.data_at(0) > 2) {
            out = make_frame(kOrderUpdate, {kStNotSupported});
        } else {
            out = make_frame(kOrderUpdate, {kSubInfo, f.data_at(0), static_cast<uint8_t>(chip_),
                                            static_cast<uint8_t>(version_byte_), 0x01});
        }
        return;
    case kSubDescriptor:
        if (!def_.subchip) {
            out = make_frame(kOrderUpdate, {kSubDescriptor, kStAccepted, 0x02});
            return;
        }
        ++descriptors_;
        // Lets file information through without the boot loader. It stays set until power loss, a
        // card reset or the end of programming.
        subchip_armed_ = true;
        out = make_frame(kOrderUpdate, {kSubDescriptor, kStAccepted, 0x01});
        return;
    case kSubChipState:
        out = make_frame(kOrderUpdate,
                         {kSubChipState, kStAccepted, static_cast<uint8_t>(phase_ == Phase::Programming ? 1 : 0)});
        return;
    case kSubBufferSize:
        handle_speed_or_size(f, out, false);
        return;
    case kSubUartSpeed:
        handle_speed_or_size(f, out, true);
        return;
    default:
        out = make_frame(kOrderUpdate, {f.sub(), kStNotSupported});
        return;
    }
}

void FirmwareUpdate::check_gap(uint64_t now_ms)
{
    // Packets carry no start mark, so after a lost byte only a pause can realign them.
    // on_raw_byte() renews the time stamp without testing it, so this check has to run before the
    // next byte is added.
    if (!packet_.empty() && now_ms - last_byte_ms_ > kPacketGapMs) {
        packet_.clear();
    }
}

bool FirmwareUpdate::on_raw_byte(uint8_t b, Bytes &out, uint64_t now_ms, Bytes &packet)
{
    packet_.push_back(b);
    last_byte_ms_ = now_ms;
    const uint32_t p = payload_size();
    // A packet is a 4-byte id, p payload bytes and one check byte, so 512 bytes for a payload of
    // 507.
    if (packet_.size() < p + 5) {
        return false;
    }
    uint32_t id = be32(packet_.data());
    unsigned sum = 0;
    for (uint32_t i = 0; i < p; ++i) {
        sum += packet_[4 + i];
    }
    uint8_t status = kStAccepted;
    auto rej = reject_left_.find(id);
    // The check byte is the low 8 bits of the payload sum; the id is not covered. It is tested
    // first, so a damaged packet does not use up a configured refusal.
    if (static_cast<uint8_t>(sum) != packet_[4 + p]) {
        status = kStBadCheck;
    } else if (rej != reject_left_.end() && rej->second > 0) {
        // next_id_ stays put, so the same packet is expected again. An entry of 2 for packet 3
        // refuses it twice and takes it the third time.
        --rej->second;
        status = kStBadData;
    } else if (id == next_id_) {
        // Leaves the filler of the last packet out of the image sum. With 1200 bytes, the third
        // packet adds 186 of its 507.
        uint32_t n = std::min(p, size_ - received_);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t at = received_ + i;
            sum_ = static_cast<uint16_t>(sum_ + packet_[4 + i]);
            if ((at == 62 || at == 63) && packet_[4 + i] != 0) {
                zero_62_63_ = false;
            }
        }
        received_ += n;
        ++next_id_;
        if (next_id_ == expected_packets_) {
            finish_transfer(now_ms);
        }
    } else if (id + 1 != next_id_) {
        status = kStBadData;  // out of order; a repeat of the last packet is simply acknowledged
    }
    if (status != kStAccepted) {
        ++rejected_;
    }
    Bytes ack = make_frame(kOrderPacketAck, {status, static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                                             static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
    out.insert(out.end(), ack.begin(), ack.end());
    // Hands the full packet to the caller, then empties what the swap brought back so the next
    // packet starts clean.
    packet.swap(packet_);
    packet_.clear();
    return true;
}

void FirmwareUpdate::tick(uint64_t now_ms, Bytes &out)
{
    if (phase_ == Phase::Restarting && now_ms >= due_ms_) {
        Bytes f = make_frame(kOrderUpdate, {kSubRestart, image_ok_ ? kStAccepted : kStBadCheck, 0x00});
        out.insert(out.end(), f.begin(), f.end());
        // Leaving the phase makes the report go out once; from here only an order or a power loss
        // moves the update on.
        phase_ = Phase::AwaitReset;
    } else if (phase_ == Phase::Programming && now_ms >= due_ms_) {
        Bytes f = make_frame(kOrderUpdate, {kSubChipState, kStAccepted, 0x00});
        out.insert(out.end(), f.begin(), f.end());
        phase_ = Phase::Idle;
        subchip_armed_ = false;
        ++updates_done_;
        last_result_ = image_ok_ ? "subchip updated" : "bad checksum";
    }
}

Json::Value FirmwareUpdate::status() const
{
    Json::Value j;
    j["supported"] = def_.supported;
    j["subchip"] = def_.subchip;
    j["boot"] = boot_;
    j["phase"] = phase_name(static_cast<int>(phase_));
    j["path"] = subchip_transfer_ ? "subchip" : "main";
    j["size"] = size_;
    j["checksum"] = checksum_;
    j["start_address"] = start_addr_;
    j["received"] = received_;
    j["packets"] = next_id_;
    j["expected_packets"] = expected_packets_;
    j["rejected"] = rejected_;
    // Avoids dividing by zero for an empty image. 1014 of 1200 bytes is 84.5 and shows as 84.
    j["percent"] = size_ == 0 ? (phase_ == Phase::Idle ? 0 : 100) : static_cast<int>(100.0 * received_ / size_);
    j["descriptors"] = descriptors_;
    j["uart_speed"] = uart_speed_of(speed_id_);
    j["packet_size"] = packet_size_of(size_id_);
    j["updates"] = updates_done_;
    j["last_result"] = last_result_;
    return j;
}

}  // namespace oklsim
