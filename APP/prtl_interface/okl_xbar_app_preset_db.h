/* Stored presets in okl_hub.db (tabmacro): reading one layer with the reason it could not
 * be read, shared by the state getter and the recall. */
#ifndef OKL_XBAR_APP_PRESET_DB_H
#define OKL_XBAR_APP_PRESET_DB_H

#include <string>
#include <vector>

#include "okl_xbar_dll_for_app.h"

namespace okl_app {

enum class LayerRead {
    Ok,         // used preset; text holds the layer (empty for an empty or NULL state)
    NoRow,      // no such preset, or a preset number outside 1..60
    Unreadable, // the database could not be read
    Unused,     // used is 0
    BadUsed     // used is not a number
};

/* layer: 'v' or 'a' (the caller has checked it). */
LayerRead read_layer(int preset, char layer, std::string &text);

bool preset_in_range(int preset);

/* Both layers of a preset in one write, so a failure leaves the stored preset whole:
 * 0 or -1 (bad preset, a state that does not fit, no such row, write failed ten times). */
int write_preset_layers(int preset, const std::vector<u8> &vid, const std::vector<u8> &aud);

}  // namespace okl_app

#endif
