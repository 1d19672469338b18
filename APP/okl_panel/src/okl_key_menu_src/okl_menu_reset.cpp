// The reset page (19): reset or factory default, each confirmed with TAKE (factory twice).
#include "okl_hard_key.h"
#include "okl_menu_ctl.h"
#include "okl_menu_key.h"
#include "okl_menu_leds.h"
#include "okl_menu_pages.h"
#include "okl_menu_text.h"
#include "okl_menu_tools.h"

namespace {

// Keeps one step variable that the key handler moves and the display routine turns into a pair of
// text rows. A digit picks reset or factory default, TAKE advances or confirms, and a confirmed
// choice goes to the matrix library and is then written as a reboot flag. LEFT, LOCK, BREAK and
// MENU put the step back to the choice, so a half-finished confirmation does not survive them.
constexpr u8 kStepChoose = 0;
constexpr u8 kStepReset = 1;
constexpr u8 kStepFactory = 2;
constexpr u8 kStepFactoryAgain = 3;

u8 reset_step = kStepChoose;

void confirm(int option)
{
    okl_menu_configure_reset(option);
    okl_menu_write_reboot_flag(option);
}

}  // namespace

void okl_menu_reset_clear(void) { reset_step = kStepChoose; }

u8 okl_menu_reset_step(void) { return reset_step; }

void okl_menu_reset_enter(void)
{
    okl_menu_reset_clear();
    okl_menu_update(menu_reset);
}

void okl_menu_configure_reset(int mode)
{
    okl_xbar_set_inner_signal_reboot_opt(pmatrixDllHandle, static_cast<EM_MATRIX_IRQ_REBOOT_OPT>(mode));
}

void okl_menu_reset(void)
{
    switch (g_okl_button.press) {
    case OKL_PRESS_DIGIT:
        // Digits count only before a choice is made; to switch from reset to factory default the
        // user must first go back with LEFT.
        if (reset_step == kStepChoose) {
            if (g_okl_button.number == 1)
                reset_step = kStepReset;
            else if (g_okl_button.number == 2)
                reset_step = kStepFactory;
        }
        break;
    case OKL_PRESS_TAKE:
        // After a confirmed TAKE the page stays; the reboot signal then ends the panel.
        if (reset_step == kStepReset)
            confirm(em_irq_reboot_reset);
        else if (reset_step == kStepFactory)
            reset_step = kStepFactoryAgain;
        else if (reset_step == kStepFactoryAgain)
            confirm(em_irq_reboot_factory);
        break;
    case OKL_PRESS_LEFT:
        reset_step = kStepChoose;
        break;
    case OKL_PRESS_LOCK:
    case OKL_PRESS_BREAK:
        reset_step = kStepChoose;
        okl_menu_update(menu_vid_display);
        break;
    case OKL_PRESS_MENU:
        reset_step = kStepChoose;
        okl_version_refreash();
        okl_menu_update(menu_display_version);
        break;
    default:
        break;
    }
}

void okl_menu_reset_display(void)
{
    // Text row numbers indexed by step: step 2 shows texts 69 and 70, step 3 shows 71 and 72. A
    // new step needs its own pair here.
    static const int rows[4][2] = {{65, 66}, {67, 68}, {69, 70}, {71, 72}};
    // The step indexes the table below, so a value past the last step falls back to the choice
    // instead of reading beyond it.
    const u8 step = reset_step <= kStepFactoryAgain ? reset_step : kStepChoose;
    u8 buf[OKL_ROW_BUF];
    okl_menu_spc_display(buf, rows[step][0], rows[step][1]);
    okl_menu_cursor(1, OKL_CURSOR_PARK);
    okl_bdl_menu_showleds(menu_reset, step != kStepChoose);
}
