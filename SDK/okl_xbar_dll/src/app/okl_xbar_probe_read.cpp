// Reading a card over the card link: its board attributes, and the signal or display
// state of its ports. Each read takes the hardware lock, routes the card UART to the
// slot and sends one order (the old attribute layout asks a few more).
#include <syslog.h>
#include <unistd.h>

#include <array>

#include "okl_baseuart.h"
#include "okl_exfunction.h"
#include "okl_prtl_incard.h"
#include "okl_prtl_outcard.h"
#include "okl_prtl_public.h"
#include "okl_xbar_hwlock.h"
#include "okl_xbar_port_signal.h"
#include "okl_xbar_probe.h"
#include "okl_wait.h"

namespace {

constexpr u16 kReplyBufLen = 128;
constexpr u16 kAttrMinLen = 5;
constexpr u8 kOldAttrLayout = 1;
// Bit 2 of a signal or display reply's first byte marks the TLV layout.
constexpr u8 kTlvFlag = 0x04;
// Settling pause after the route and the discard, before the request.
constexpr useconds_t kRouteSettleUs = 1000;

bool fixed_board(u32 slot_id) { return slot_id >= 18 && slot_id <= 20; }

// The attribute read's route: closed on every path but a good read.
class AttrRoute {
public:
    explicit AttrRoute(int sppfd) : sppfd_(sppfd) {}
    ~AttrRoute()
    {
        if (!kept_)
            okl_exf_board_uartpipe_all_close(sppfd_);
    }
    AttrRoute(const AttrRoute &) = delete;
    AttrRoute &operator=(const AttrRoute &) = delete;
    bool open_slot(u32 slot) { return okl_exf_board_uartpipe_open(sppfd_, static_cast<int>(slot) - 1) == 0; }
    void keep_open() { kept_ = true; }

private:
    int sppfd_;
    bool kept_ = false;
};

// Routes the card UART to the slot and clears what the line still holds.
template <typename Route>
bool route_to(OBJ_OKL_XBAR_HANDLE *h, Route &route, u32 slot_id)
{
    if (!route.open_slot(slot_id))
        return false;
    okl_buart_empty_wr(h->comfd);
    okl_wait_us(kRouteSettleUs);
    return true;
}

// What differs between the signal and the display read.
template <typename Rec>
struct PortRead {
    const char *func;
    const char *err_fmt;
    const char *short_fmt;
    void (*reset)(Rec *);
    OKL_ERROR (*request)(u8 *, u16, u16 *);
    int (*old_layout)(u32, Rec *, const u8 *, u16, u16);
    int (*tlv_layout)(u32, Rec *, const u8 *, u16, u16);
};

template <typename Rec>
int read_ports(const PortRead<Rec> &r, void *handle, u32 slot_id, Rec *list, u16 obj_number)
{
    auto *h = static_cast<OBJ_OKL_XBAR_HANDLE *>(handle);
    if (h == nullptr || slot_id == 0 || slot_id > h->slot_number || list == nullptr || obj_number < 2)
        return -2;
    for (u16 i = 0; i < obj_number; ++i)
        r.reset(&list[i]);

    std::array<u8, kReplyBufLen> buf{};
    u16 len = 0;
    {
        okl_xbar::HwLock lock(h);
        if (!lock)
            return -5;
        if (okl_exf_board_is_online(h->sppfd, slot_id) <= 0) {
            syslog(LOG_ERR, "func=[%s]slot[%d] don't have card! \n", r.func, static_cast<int>(slot_id));
            return -2;
        }
        okl_xbar::UartRoute route(h->sppfd);
        if (!route_to(h, route, slot_id)) {
            syslog(LOG_ERR, "func=[%s]switch inner uart ERR \n", r.func);
            return -1;
        }
        const OKL_ERROR rc = r.request(buf.data(), kReplyBufLen, &len);
        route.close();
        if (rc != 0) {
            syslog(LOG_ERR, r.err_fmt, r.func, static_cast<int>(slot_id), static_cast<int>(rc));
            return -1;
        }
    }
    if (len < obj_number) {
        syslog(LOG_ERR, r.short_fmt, r.func, static_cast<int>(slot_id), static_cast<int>(len));
        return -1;
    }
    if (!(buf[0] & kTlvFlag))
        return r.old_layout(slot_id, list, buf.data(), len, obj_number);
    return r.tlv_layout(slot_id, list, buf.data(), len, obj_number);
}

}  // namespace

int okl_xbar_get_card_information_fromHW(void *handle, u32 slot_id, OKL_XBAR_OBJ_CARD *card_obj)
{
    auto *h = static_cast<OBJ_OKL_XBAR_HANDLE *>(handle);
    if (h == nullptr || slot_id == 0 || card_obj == nullptr || (slot_id > h->slot_number && !fixed_board(slot_id)))
        return -2;
    okl_xbar::HwLock lock(h);
    if (!lock)
        return -5;
    if (!fixed_board(slot_id) && okl_exf_board_is_online(h->sppfd, slot_id) <= 0) {
        syslog(LOG_ERR, "func=[%s]slot[%d] don't have card! \n", __func__, static_cast<int>(slot_id));
        return -2;
    }
    // A good read leaves the route open (the next transaction routes again); after a
    // failure the card may still be sending, so every route closes.
    AttrRoute route(h->sppfd);
    if (!route_to(h, route, slot_id)) {
        syslog(LOG_ERR, "func=[%s]slot[%d] switch inner uart ERR \n", __func__, static_cast<int>(slot_id));
        return -1;
    }
    okl_xbar_set_cardObj_default(card_obj);
    std::array<u8, kReplyBufLen> buf{};
    u16 len = 0;
    const OKL_ERROR rc = okl_inner_prtl_get_boardattr(buf.data(), kReplyBufLen, &len);
    if (rc != 0) {
        syslog(LOG_ERR, "func=[%s]get slot[%d]'s base information error! getlen = %d; \n", __func__,
               static_cast<int>(slot_id), static_cast<int>(rc));
        return -9;
    }
    if (len < kAttrMinLen) {
        syslog(LOG_ERR, "func=[%s]get slot[%d]'s base information error! getlen too small! \n", __func__,
               static_cast<int>(slot_id));
        return -10;
    }
    // The old layout asks the card more under the same lock.
    const int res = buf[0] == kOldAttrLayout ? okl_xbar_check_card_information_oldprtl(slot_id, card_obj, buf.data(), len)
                                             : okl_xbar_check_card_information_newprtl(slot_id, card_obj, buf.data(), len);
    route.keep_open();
    return res;
}

int okl_xbar_get_card_input_signal_information_fromHW(void *handle, u32 slot_id, OKL_XBAR_OBJ_INPUT_SIGNAL *list,
                                                      u16 obj_number)
{
    static const PortRead<OKL_XBAR_OBJ_INPUT_SIGNAL> r{
        "okl_xbar_get_card_input_signal_information_fromHW",
        "func=[%s]slot[%d] CMD_0x12 error, ERR_CODE=%d; \n",
        "func=[%s]slot[%d] CMD_0x12 error, getlen too small, getlen =%d; \n",
        okl_xbar_set_insignalObj_default,
        okl_inner_prtl_get_insignal_information,
        okl_xbar_get_card_input_signal_infor_oldprtl,
        okl_xbar_get_card_input_signal_infor_newprtl};
    return read_ports(r, handle, slot_id, list, obj_number);
}

int okl_xbar_get_card_output_display_information_fromHW(void *handle, u32 slot_id,
                                                         OKL_XBAR_OBJ_OUTPUT_DISPLAY *list, u16 obj_number)
{
    static const PortRead<OKL_XBAR_OBJ_OUTPUT_DISPLAY> r{
        "okl_xbar_get_card_output_display_information_fromHW",
        "func=[%s]slot[%d] CMD_0x02 error, ERR_CODE=%d; \n",
        "func=[%s]slot[%d] CMD_0x02 error, getlen too small, getlen =%d; \n",
        okl_xbar_set_outdisplayObj_default,
        okl_inner_prtl_get_outdisplay_information,
        okl_xbar_get_card_output_display_infor_oldprtl,
        okl_xbar_get_card_output_display_infor_newprtl};
    return read_ports(r, handle, slot_id, list, obj_number);
}
