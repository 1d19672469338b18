// The EDID pass after the walk: odd ports, then even ports, one card at a time.
#include <syslog.h>

#include "okl_basetool.h"
#include "okl_json_set_param.h"

namespace {

// An empty text fails, and so does an odd count of digits, since two digits make one byte: "00FF"
// passes, "0FF" doesn't.
bool hex_text(const std::string &s)
{
    if (s.empty() || s.size() % 2 != 0)
        return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// True when the slot's card is to receive an EDID: its typeid lies in 0 to 64 and is none of the
// four SDI and audio types below.
bool okl_json2edid_set_check_board(OBJ_JSON_ANLYZ &st, int slot)
{
    const int type = st.dev->card_typeid(static_cast<u32>(slot));
    if (type < 0 || type > 64) {
        okl_json_debug("func=[%s]get_card typeid error,card_id =%d\n", __func__, slot);
        return false;
    }
    if (type == em_matrix_btype_SDI || type == em_matrix_btype_AUDIO_ANALOG || type == em_matrix_btype_SDI_AngAUDIO ||
        type == em_matrix_btype_SDI_DigAUDIO) {
        okl_json_debug("func=[%s]card %d type ignore\n", __func__, type);
        return false;
    }
    return true;
}

// st.edid holds texts keyed by port number, put there by keep_edid during the port walk. A port
// without one is left alone apart from the wait.
void okl_json_edid_set(OBJ_JSON_ANLYZ &st, int port)
{
    const std::string name = std::to_string(port);
    okl_json_log_handle_key_add(st, name);
    const Json::Value *text = okl_json_member(st.edid, name);
    if (!text) {
        okl_json_debug("func=[%s]JSONEDID-LOAD Port[%d]_NoChange;", __func__, port);
        st.dev->sleep_ms(500);
    } else if (!text->isString() || !hex_text(text->asString())) {
        // Odd length or not hex: nothing goes to the card.
        okl_json_log_record_at(st, -7, {"EDID"});
        st.dev->sleep_ms(500);
    } else {
        // The buffer takes 512 bytes, and count then trims it to what was parsed.
        std::vector<u8> bytes(512);
        int count = 0;
        okl_btool_scanef_hex_array(text->asCString(), "", bytes.data(), static_cast<int>(bytes.size()), &count);
        bytes.resize(static_cast<size_t>(count));
        // Ports 1 and 2 belong to card 1, ports 3 and 4 to card 2.
        if (!okl_json2edid_set_check_board(st, (port + 1) / 2)) {
            okl_json_debug("func=[%s]JSONEDID-LOAD Port[%d]_NOSUP;", __func__, port);
            st.dev->sleep_ms(500);
        } else {
            const int r = st.dev->set_port_edid(static_cast<u32>(port), bytes);
            okl_json_debug("func=[%s]JSONEDID-LOAD Port[%d], return=%d;", __func__, port, r);
            if (r != 0)
                okl_json_log_record_at(st, -7, {"EDID"});
        }
    }
    okl_json_log_handle_key_free(st, 1);
}

}  // namespace

void okl_json2edid_set(OBJ_JSON_ANLYZ &st, int passes)
{
    // The path left by the walk is dropped, so that records here read port, number, EDID.
    st.key.clear();
    okl_json_log_handle_key_add(st, "port");
    const int slots = st.slots();
    okl_json_debug("func=[%s]Set EDID, Slot_max = %d;", __func__, slots);
    for (int k = 0; k < passes; ++k) {
        // With two ports per card and four slots, pass 0 visits ports 1, 3, 5, 7 and pass 1 ports
        // 2, 4, 6, 8. More passes than ports per card would run into the next card's ports.
        for (int s = 0; s < slots; ++s)
            okl_json_edid_set(st, s * st.port_of_each_card + 1 + k);
        st.dev->sleep_ms(1000);
    }
    st.key.clear();
}
