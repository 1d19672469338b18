// The card-plug message page (1): a card inserted into or pulled from a slot.
#include "okl_menu_ctl.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_text.h"

namespace {

constexpr u8 kInserted = 1;
constexpr u8 kPulledOut = 2;

u8 card_status = 0;
u8 new_slot = 0;

}  // namespace

void okl_menu_card_plug_init(void)
{
    card_status = 0;
    new_slot = 0;
}

void okl_menu_card_plug_clear(void)
{
    // The stored event is forgotten before leaving; a locked panel returns to the lock page
    // instead of the video status.
    okl_menu_card_plug_init();
    okl_menu_update(g_okl_lock ? menu_lock : menu_vid_display);
}

void okl_menu_card_plug_set_status(u8 slot_id, u8 status)
{
    // Slot and status are stored before the page is requested, because the display function reads
    // them.
    new_slot = slot_id;
    card_status = status;
    okl_menu_update(menu_hot_plug);
    g_okl_lcd = true;
}

void okl_menu_card_plug_display(void)
{
    u8 row0[OKL_ROW_BUF], row1[OKL_ROW_BUF];
    if (card_status == kInserted) {
        okl_menu_get_spcstr(row0, 13);
        okl_menu_get_spcstr(row1, 14);
    } else if (card_status == kPulledOut) {
        okl_menu_get_spcstr(row0, 15);
        okl_menu_get_spcstr(row1, 4);
    } else {
        // With no event stored there is nothing to show, so the page gives way to the video
        // status.
        okl_menu_update(menu_vid_display);
        return;
    }
    // The slot number goes in after the text is loaded, which would otherwise overwrite it.
    okl_menu_put_xx(row0, new_slot);
    okl_menu_send_row(0, row0);
    okl_menu_send_row(1, row1);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(menu_hot_plug, false);
}
