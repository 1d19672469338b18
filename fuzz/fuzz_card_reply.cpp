// The card-link orders of the control library on whatever a card answers: reply checks
// (order, com_len, echo, status), payload copies into the caller's buffer, the parameter
// service, the input- and output-card orders with their EDID blocks, the second-generation
// services and the firmware-update orders.
//
// Input: an order selector, two argument bytes (port, parameter, mode ... as the order
// takes them), the caller's buffer size (0..255), then the bytes on the line. The line
// plays the card: every send first drains up to two bytes of it, so a reply is led by two
// filler bytes (see the seeds).
#include <cstdint>
#include <vector>

#include "fuzz_no_pause.h"
#include "fuzz_support.h"
#include "okl_inner_prtl_form.h"

namespace {

struct Args {
    uint8_t a, b;
    uint16_t buflen;
};

// A buffer of exactly the size the caller claims, so that a write past it is seen.
struct Buf {
    explicit Buf(uint16_t n) : bytes(n) {}
    uint8_t *p() { return bytes.empty() ? nullptr : bytes.data(); }
    std::vector<uint8_t> bytes;
};

using Order = void (*)(const Args &);

const Order kOrders[] = {
    [](const Args &x) { Buf b(x.buflen); u16 n; okl_inner_prtl_get_boardattr(b.p(), x.buflen, &n); },
    [](const Args &x) { Buf b(x.buflen); u16 n; okl_inner_prtl_get_parameter_value(x.a, x.b, b.p(), x.buflen, &n); },
    [](const Args &x) {
        const u8 v[] = {0x00, 0x02};
        okl_inner_prtl_set_parameter_value(x.a, x.b, v, sizeof(v));
    },
    [](const Args &x) {
        Buf b(x.buflen);
        okl_inner_prtl_get_parameter_greater_than150_detail_info(x.a, static_cast<u8>(151 + x.b % 105), b.p(), x.buflen);
    },
    [](const Args &x) { okl_inner_prtl_set_parameter_value_plus_or_reduce_1(x.a, x.b, 1); },
    [](const Args &x) { Buf b(x.buflen); u16 n; okl_inner_prtl_get_parameter_list(x.a, b.p(), x.buflen, &n); },
    [](const Args &x) { Buf b(x.buflen); u16 n; okl_inner_prtl_get_parameter_attribute(x.a, x.b, b.p(), x.buflen, &n); },
    [](const Args &x) { okl_inner_prtl_incard_factory(x.a); },
    [](const Args &x) { Buf b(x.buflen); u16 n; okl_inner_prtl_get_insignal_information(b.p(), x.buflen, &n); },
    [](const Args &x) {
        Buf b(static_cast<uint16_t>(x.b & 1 ? 256 : x.buflen));
        okl_inner_prtl_get_in_edid(x.a, b.p(), static_cast<u16>(b.bytes.size()));
    },
    [](const Args &x) { okl_inner_prtl_outcard_factory(x.a); },
    [](const Args &x) { Buf b(x.buflen); u16 n; okl_inner_prtl_get_outdisplay_information(b.p(), x.buflen, &n); },
    [](const Args &x) {
        Buf b(static_cast<uint16_t>(x.b & 1 ? 256 : x.buflen));
        okl_inner_prtl_get_load_edid(x.a, b.p(), static_cast<u16>(b.bytes.size()));
    },
    [](const Args &x) { okl_inner_prtl_outport_swready(x.a, x.b, 100); },
    [](const Args &x) {
        const u8 scdc[] = {0x20, 0x03};
        okl_inner_prtl_outport_ex_swready(x.a, x.b, 2, scdc, sizeof(scdc), static_cast<s8>(x.buflen & 1), 100);
    },
    [](const Args &x) { okl_inner_prtl_outport_delay(x.a, x.b); },
    [](const Args &x) {
        const u8 net[] = {192, 168, 1, 10};
        okl_inner_prtl_gen2_net_cfg(x.a, x.b, net, sizeof(net));
    },
    [](const Args &x) {
        const u8 len = static_cast<u8>(x.buflen % (OKL_INPRTL_GEN2_NETBUF_MAX + 1));
        Buf b(len ? len : 1);  // length 0 takes one raw byte
        u8 got;
        okl_inner_prtl_gen2_net_staus_get_len(x.a, x.b, b.p(), len, x.a & 0x80 ? 0xFF : x.b, &got);
    },
    [](const Args &) { okl_inner_prtl_is_gen2card(); },
    [](const Args &x) { Buf b(x.buflen); u16 n; okl_inner_prtl_get_irq_information(b.p(), x.buflen, &n); },
    [](const Args &x) { okl_inner_prtl_update_set_mode(x.a & 1); },
    [](const Args &x) { okl_inner_prtl_update_set_fileinfor(0x12345u * x.a, static_cast<u16>(x.b * 257), 0x8000000u); },
    [](const Args &x) {
        const u8 len = static_cast<u8>(x.buflen > 0xFF ? 0xFF : x.buflen);
        Buf b(len);
        u16 n;
        okl_inner_prtl_update_get_info(x.a % 3, b.p(), len, &n);
    },
    [](const Args &x) {
        std::vector<u8> seg(122, 0x11);
        okl_inner_prtl_send_des_seg(static_cast<u8>(1 + x.a % 122), seg.data());
    },
    [](const Args &) { bool_t s; okl_inner_prtl_query_subchip_state(&s); },
    [](const Args &x) { Buf b(x.buflen); u16 n; okl_inner_prtl_update_get_buffer_size(b.p(), x.buflen, &n); },
    [](const Args &x) { Buf b(x.buflen); u16 n; okl_inner_prtl_update_get_uart_speed(b.p(), x.buflen, &n); },
    [](const Args &x) { okl_inner_prtl_update_set_buffer_size(x.a); },
    [](const Args &x) { okl_inner_prtl_update_set_uart_speed(x.a); },
};
constexpr size_t kOrderCount = sizeof(kOrders) / sizeof(kOrders[0]);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okl_inner_prtl_incard_init();
    okl_inner_prtl_outcard_init();
    okl_inner_prtl_gen2_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    oklfuzz::Input in(data, size);
    const size_t which = in.u8() % kOrderCount;
    Args args;
    args.a = in.u8();
    args.b = in.u8();
    args.buflen = in.u8();
    oklfuzz::CardLine card(in.rest());
    kOrders[which](args);
    return 0;
}
