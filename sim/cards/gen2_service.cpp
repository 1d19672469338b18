// Second-generation services (order 0x22): generation probe, interrupt query, and the
// card's own network interface.
#include "card_base.h"

namespace oklsim {

namespace {

constexpr uint8_t kOrderGen2 = 0x22;

// The numeric order matters: on_gen2 checks ranges from kNetMac to kNetPort for queries and up to
// kNetOperate for sets, so kNetOperate can be set but not queried.
enum NetItem : uint8_t {
    kNetMac = 3,
    kNetIpType = 4,
    kNetIp = 5,
    kNetMask = 6,
    kNetGateway = 7,
    kNetPort = 8,
    kNetOperate = 9,
};

constexpr uint8_t kProbe = 0x00;
constexpr uint8_t kIrqQuery = 0x10;

}  // namespace

// Sub-order 0 is a query whose first data byte names the item; any other sub-order is itself the
// item to set. The reply starts as a refusal, so each early return without a new reply refuses the
// request.
void CardBase::on_gen2(const LinkFrame &f, Bytes &reply)
{
    const bool has_net = (cfg_.network & 1) != 0;
    reply = refuse(kOrderGen2);
    if (f.sub() == 0x00) {
        const uint8_t what = f.data_at(0);
        // An empty request counts as a probe too. The probe is answered before the network check,
        // so cards without an interface also report their generation.
        if (f.data_len() < 1 || (what == kProbe && f.data_len() == 1)) {
            reply = make_frame(kOrderGen2, {0x00, 0x00, static_cast<uint8_t>(cfg_.generation)});
            return;
        }
        // Reading clears: the pending value goes into the reply before it is zeroed, so a second
        // query returns 0 unless something was raised in between.
        if (what == kIrqQuery) {
            reply = make_frame(kOrderGen2, {0x00, kIrqQuery, irq_pending_});
            irq_pending_ = 0;
            return;
        }
        if (!has_net || what < kNetMac || what > kNetPort) {
            return;
        }
        // Status: status byte, the request's item, 02 and route echoed, then the value.
        Bytes p{kStAccepted, what, 0x02, f.data_at(2), f.data_at(3)};
        switch (what) {
        case kNetMac:
            put_nibbles(p, net_.mac.data(), net_.mac.size());
            break;
        case kNetIpType:
            p.push_back(net_.ip_type);
            break;
        case kNetIp:
            put_nibbles(p, net_.ip.data(), 4);
            break;
        case kNetMask:
            put_nibbles(p, net_.mask.data(), 4);
            break;
        case kNetGateway:
            put_nibbles(p, net_.gateway.data(), 4);
            break;
        case kNetPort: {
            unsigned type = 0;
            // The port type sits in the four nibbles after the item, the 02 and the route. A
            // request too short to hold them keeps type 0 and gets the TCP port.
            if (f.data_len() >= 8) {
                Bytes t = take_nibbles(f.data() + 4, 4);
                type = static_cast<unsigned>(t[0] << 8 | t[1]);
            }
            if (type > 1) {
                reply = refuse(kOrderGen2, kStBadData);
                return;
            }
            uint16_t port = type == 0 ? net_.tcp : net_.udp;
            // Layout is 0, type, port high byte, port low byte: UDP port 8080 (0x1F90) becomes 00
            // 01 1F 90, sent as eight nibbles.
            const uint8_t v[4] = {0x00, static_cast<uint8_t>(type), static_cast<uint8_t>(port >> 8),
                                  static_cast<uint8_t>(port)};
            put_nibbles(p, v, 4);
            break;
        }
        }
        reply = make_frame(kOrderGen2, p);
        return;
    }

    const uint8_t item = f.sub();
    // At least three bytes are needed for the 02 and the route; without this test the subtraction
    // for n would wrap around, as it is unsigned.
    if (!has_net || item < kNetMac || item > kNetOperate || f.data_len() < 3) {
        return;
    }
    const uint8_t *v = f.data() + 3;  // after 02 and the route
    const size_t n = f.data_len() - 3;
    // Four address bytes travel as exactly eight nibbles. With any other length the target is left
    // alone and false leads to the bad-data refusal.
    auto quad = [&](std::array<uint8_t, 4> &dst) {
        if (n != 8) {
            return false;
        }
        Bytes b = take_nibbles(v, 8);
        std::copy(b.begin(), b.end(), dst.begin());
        return true;
    };
    bool ok = false;
    switch (item) {
    case kNetMac:
        if (n == 12) {
            Bytes b = take_nibbles(v, 12);
            std::copy(b.begin(), b.end(), net_.mac.begin());
            ok = true;
        }
        break;
    case kNetIpType:
        // Only 4 and 6 are accepted, and the stored type changes only after that check.
        ok = n == 1 && (v[0] == 4 || v[0] == 6);
        if (ok) {
            net_.ip_type = v[0];
        }
        break;
    case kNetIp:
        ok = quad(net_.ip);
        break;
    case kNetMask:
        ok = quad(net_.mask);
        break;
    case kNetGateway:
        ok = quad(net_.gateway);
        break;
    case kNetPort:
        if (n == 8) {
            // Same layout as in the query reply: b[1] selects TCP (0) or UDP (1), and b[2] and
            // b[3] form the port, so 1F 90 gives 8080. Another type stores nothing and is refused.
            Bytes b = take_nibbles(v, 8);
            uint16_t port = static_cast<uint16_t>(b[2] << 8 | b[3]);
            if (b[1] == 0) {
                net_.tcp = port;
                ok = true;
            } else if (b[1] == 1) {
                net_.udp = port;
                ok = true;
            }
        }
        break;
    case kNetOperate:
        // 0 closes the port, 1 opens it, and 2 leaves it open and also counts a reset.
        ok = n == 1 && v[0] <= 2;
        if (ok) {
            net_port_open_ = v[0] != 0;
            if (v[0] == 2) {
                ++net_resets_;
            }
        }
        break;
    }
    // A set that failed its length or value check left ok false and is refused as bad data; a good
    // one echoes its item.
    reply = ok ? make_frame(kOrderGen2, {kStAccepted, item}) : refuse(kOrderGen2, kStBadData);
}

}  // namespace oklsim
