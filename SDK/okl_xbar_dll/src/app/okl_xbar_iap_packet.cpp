// Packet transfer of a firmware image: numbered raw packets (id, payload, byte sum), each
// acknowledged by a 9-byte reply; a rejected packet is sent again, at most three times.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "okl_inner_prtl.h"
#include "okl_root.h"
#include "okl_xbar_iap_intra.h"

namespace {

// Sends a firmware file to the card as numbered packets of fixed size and waits for the reply to
// each before reading on. Every packet is built in one reused buffer: big-endian id, payload, byte
// sum. A rejection repeats the same bytes, while a missing or malformed reply or a wrong id ends
// the transfer. The slot's stored percent is moved forward along the way. The card must already be
// prepared for the transfer by a handshake.
constexpr u32 kPacketOverhead = 5;  // 4-byte id, 1 check byte
constexpr u32 kReplyWaitMs = 3000;
constexpr int kReplyLen = 9;
constexpr u8 kReplyHead[] = {0x5F, 0x2F, 0x05};
constexpr u8 kAccepted = 0xFA;
constexpr int kMaxRejections = 4;   // the fourth rejection of one packet ends the transfer
constexpr u32 kProgressSteps = 60;  // the transfer's share of the progress bar, in steps
constexpr int kTransferCeiling = 99;

// Owns the descriptor and closes it on every return path; copying is disabled because two owners
// would close it twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Fills up to len bytes; a short count means the end of the file. -1 on a read error.
ssize_t read_full(int fd, u8 *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        const ssize_t n = read(fd, buf + got, len - got);
        // An interrupted read is repeated with got unchanged, so no bytes are lost or counted
        // twice.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

u32 be32(const u8 *p)
{
    // Each byte is widened before the shift, since a first byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

}  // namespace

int okl_xbar_iap_card_packet_process(u32 slot_id, const char *filepath, u32 file_size, u32 trans_packet_size)
{
    if (filepath == nullptr || trans_packet_size == 0)
        return -20;
    Fd file(open(okl_root_path(filepath).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        syslog(LOG_ERR, "func=[%s]open %s failed!", __func__, filepath);
        return -20;
    }
    std::vector<u8> packet;
    try {
        // A 507-byte payload makes a 512-byte packet, a 4096-byte one 4101.
        packet.resize(trans_packet_size + kPacketOverhead);
    } catch (const std::bad_alloc &) {
        syslog(LOG_ERR, "func=[%s]trans_packet malloc failed!", __func__);
        return -6;
    }
    // For 512000 bytes in 507-byte payloads this is 512000 / 512 / 60 = 16. The percent then rises
    // on every 17th packet, about 59 times over 1010 packets. Small files get the minimum of 1,
    // which means every second packet.
    const u32 step = std::max<u32>(1, file_size / (trans_packet_size + kPacketOverhead) / kProgressSteps);
    u32 packet_id = 0;
    u32 counted = 0;
    for (;;) {
        // Clearing the buffer pads a short last payload with zeros, as packets always go out at
        // full size: 1000 bytes at 507 give a second packet of 493 data bytes and 14 zeros.
        std::fill(packet.begin(), packet.end(), 0);
        u8 *payload = packet.data() + 4;
        const ssize_t got = read_full(file.get(), payload, trans_packet_size);
        if (got < 0) {
            syslog(LOG_ERR, "func=[%s]read %s failed; (packet ID = %u)!", __func__, filepath, packet_id);
            return -20;
        }
        // The end of the file, not file_size, ends the transfer; file_size only sets the progress
        // step.
        if (got == 0)
            return 0;
        if (++counted > step) {
            okl_xbar::iap::set_progress(slot_id, std::min(okl_xbar::iap::progress(slot_id) + 1, kTransferCeiling));
            counted = 0;
        }
        // Most significant byte first: packet 258 is sent as 00 00 01 02.
        for (int i = 0; i < 4; ++i)
            packet[i] = static_cast<u8>(packet_id >> (24 - 8 * i));
        // The sum covers the payload alone, modulo 256; the id is left out.
        u8 sum = 0;
        for (u32 i = 0; i < trans_packet_size; ++i)
            sum = static_cast<u8>(sum + payload[i]);
        packet[trans_packet_size + 4] = sum;

        // The count starts anew for each packet, so rejections do not add up over the file.
        for (int rejections = 0;;) {
            u8 reply[kReplyLen] = {0};
            const int n = okl_inptrl_packet_process(packet.data(), static_cast<u16>(packet.size()), reply,
                                                    sizeof(reply), kReplyWaitMs);
            // Only an explicit rejection is retried; a timeout or short reply fails at once.
            if (n != kReplyLen) {
                syslog(LOG_ERR, "func=[%s]Packet exchange failed; (packet ID = %u, ret = %d)!", __func__, packet_id,
                       n);
                return -21;
            }
            if (!std::equal(std::begin(kReplyHead), std::end(kReplyHead), reply)) {
                syslog(LOG_ERR, "func=[%s]Not Packet Command Format; (packet ID = %d)!", __func__,
                       static_cast<int>(packet_id));
                return -21;
            }
            const u32 echoed = be32(reply + 4);
            // The id is compared before the verdict in byte 3, so a rejection too must name the
            // current packet before it leads to a resend.
            if (echoed != packet_id) {
                syslog(LOG_ERR, "func=[%s]Packet ID ERROR; (packet ID = %d, recv ID = %d)!", __func__,
                       static_cast<int>(packet_id), static_cast<int>(echoed));
                return -21;
            }
            if (reply[3] == kAccepted)
                break;
            if (++rejections >= kMaxRejections) {
                syslog(LOG_ERR, "func=[%s]Resend Packet TimeOut; (packet ID = %d)!", __func__,
                       static_cast<int>(packet_id));
                return -21;
            }
        }
        ++packet_id;
    }
}
