// data.port: card parameters of each port, input EDIDs kept for the pass after the walk.
#include <syslog.h>

#include "okl_json_set_param.h"

namespace {

// Paired by position with kIdentityType; okl_json_analyze_set_port walks both with a fixed bound
// of 4.
const char *const kIdentity[] = {"index", "dir", "type", "typeid"};
const Json::ValueType kIdentityType[] = {Json::intValue, Json::stringValue, Json::stringValue, Json::intValue};

// Sends one parameter to the card when it differs. The upload's sid and value are checked first,
// then the device's, so the log names the upload's error when both are bad. Nothing is returned: a
// failure is logged and the port's next member goes on.
void set_param(OBJ_JSON_ANLYZ &st, int port, const std::string &m, const Json::Value &local, const Json::Value &remote)
{
    const Json::Value *rs = nullptr, *rv = nullptr;
    int res = okl_json_need(remote, "sid", Json::intValue, -9, -11, &rs);
    if (res != 0) {
        okl_json_log_record_at(st, res, {m, "sid"});
        return;
    }
    res = okl_json_need(remote, "value", Json::intValue, -9, -11, &rv);
    if (res != 0) {
        okl_json_log_record_at(st, res, {m, "value"});
        return;
    }
    const Json::Value *lm = okl_json_member(local, m);
    if (!lm) {
        okl_json_log_record_at(st, -6, {m});
        return;
    }
    const Json::Value *ls = okl_json_member(*lm, "sid");
    if (!ls) {
        okl_json_log_record_at(st, -10, {m, "sid"});
        return;
    }
    if (!okl_json_is_int(*ls)) {
        okl_json_log_record_at(st, -12, {m, "sid"});
        return;
    }
    // The sid picks the parameter on the card, so a differing one is refused with -5 instead of
    // being sent.
    if (ls->asInt() != rs->asInt()) {
        okl_json_log_record_at(st, -5, {m, "sid"});
        return;
    }
    const Json::Value *lv = okl_json_member(*lm, "value");
    if (!lv) {
        okl_json_log_record_at(st, -10, {m, "value"});
        return;
    }
    // The device's value may be a fraction, while the upload's has to be an integer. JSON equality
    // compares types too, so a device value of 3.0 against an uploaded 3 counts as a difference
    // and is sent.
    if (!lv->isNumeric()) {
        okl_json_log_record_at(st, -12, {m, "value"});
        return;
    }
    if (*lm == remote)
        return;
    okl_json_debug("func=[%s]port[%d] find a diff is %s,sid=%d,value=%d\n", __func__, port, m.c_str(), rs->asInt(),
                   rv->asInt());
    // Negative values reach the card wrapped to unsigned: -10 goes out as 4294967286.
    const int r = st.dev->set_port_parameter(static_cast<u32>(port), rs->asInt(), static_cast<u32>(rv->asInt()));
    if (r != 0) {
        okl_json_debug("func=[%s]okl_xbar_set_port_parameter_value sid=%d res=%d\n", __func__, rs->asInt(), r);
        okl_json_log_record_at(st, -7, {m});
        return;
    }
    st.dev->sleep_ms(200);
}

// Keeps the text for okl_json2edid_set instead of sending it. Its digits aren't checked here;
// hex_text does that before sending.
void keep_edid(OBJ_JSON_ANLYZ &st, int port, const std::string &dir, const Json::Value &local,
               const Json::Value &remote)
{
    const std::string m = "EDID";
    if (dir != "in") {
        okl_json_log_record_at(st, -11, {m});
        return;
    }
    const Json::Value *rv = okl_json_member(remote, "value");
    const Json::Value *rs = okl_json_member(remote, "sid");
    if (!rv || !rs) {
        okl_json_log_record_at(st, -9, {m});
        return;
    }
    if (!rv->isString() || !okl_json_is_int(*rs)) {
        okl_json_log_record_at(st, -11, {m});
        return;
    }
    if (rs->asInt() != 300) {
        okl_json_log_record_at(st, -5, {m, "sid"});
        return;
    }
    // A device entry without an EDID is no obstacle: the comparison is skipped and the upload's
    // text is kept.
    if (const Json::Value *le = okl_json_member(local, m)) {
        const Json::Value *lv = okl_json_member(*le, "value");
        const Json::Value *ls = okl_json_member(*le, "sid");
        if (!lv || !ls) {
            okl_json_log_record_at(st, -10, {m});
            return;
        }
        if (!lv->isString() || !okl_json_is_int(*ls)) {
            okl_json_log_record_at(st, -12, {m});
            return;
        }
        // Left out of st.edid, an unchanged text makes the later pass report the port as not
        // changed.
        if (*le == remote)
            return;
    }
    okl_json_debug("func=[%s]save edid ,type_id=%d\n", "okl_edid2json_save", port);
    // A second entry for the same port replaces the first.
    st.edid[std::to_string(port)] = *rv;
}

// One port whose objects differ: 0, or the identity member's code (recorded).
int okl_json_analyze_set_port(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    // No difference is let through here, not even -5: a port whose identity doesn't match the
    // device's keeps its settings.
    for (size_t i = 0; i < 4; ++i) {
        const int res = okl_json_check_key(local, remote, kIdentity[i], kIdentityType[i]);
        if (res != 0) {
            okl_json_log_record_at(st, res, {kIdentity[i]});
            return res;
        }
    }
    // typeid serves as the port number for the card calls and the kept EDID, while index serves
    // for matching and for the log's key path.
    const int port = remote["typeid"].asInt();
    const std::string dir = remote["dir"].asString();
    for (const std::string &m : remote.getMemberNames()) {
        if (m == "index" || m == "dir" || m == "type" || m == "typeid" || m == "Temperature" || m == "Voltage")
            continue;
        const Json::Value &v = remote[m];
        // Exactly two members are wanted, and the called methods then look for sid and value. A
        // third member gives -6, and the port's other members still run.
        if (!v.isObject() || v.size() != 2) {
            okl_json_log_record_at(st, -6, {m});
            continue;
        }
        if (m == "EDID")
            keep_edid(st, port, dir, local, v);
        else
            set_param(st, port, m, local, v);
    }
    // The card mutes a port's audio before volume-like settings: the mute state goes last.
    const Json::Value *mute = okl_json_member(remote, "AudioMute");
    if (mute) {
        const Json::Value *s = okl_json_member(*mute, "sid");
        const Json::Value *v = okl_json_member(*mute, "value");
        // The mute is sent even when set_param found it unchanged. A malformed one is passed over
        // in silence because the loop above has already logged it.
        if (s && v && okl_json_is_int(*s) && okl_json_is_int(*v)) {
            okl_json_debug("func=[%s]port[%d] set AudioMute,sid=%d,value=%d\n", __func__, port, s->asInt(), v->asInt());
            st.dev->set_port_parameter(static_cast<u32>(port), s->asInt(), static_cast<u32>(v->asInt()));
            st.dev->sleep_ms(200);
        }
    }
    return 0;
}

// Entries pair by index, not by place in the list. A bad entry in the upload is skipped, but a bad
// index met on the device's side ends the list.
void okl_json_amalyz_port(OBJ_JSON_ANLYZ &st, const Json::Value *local, const Json::Value *remote)
{
    if (!remote || !remote->isArray()) {
        okl_json_log_record(st, -11);
        return;
    }
    if (!local || !local->isArray()) {
        okl_json_log_record(st, -12);
        return;
    }
    for (Json::ArrayIndex n = 0; n < remote->size(); ++n) {
        const Json::Value &entry = (*remote)[n];
        const Json::Value *iv = nullptr;
        const int need = okl_json_need(entry, "index", Json::intValue, -9, -11, &iv);
        if (need != 0) {
            // With no usable index, "-1" takes its place in the key path.
            okl_json_log_record_at(st, need, {"-1", "index"});
            continue;
        }
        const int index = iv->asInt();
        if (index < 1 || index > st.dev_type) {
            okl_json_log_record_at(st, -4, {"-1", "index"});
            continue;
        }
        okl_json_log_handle_key_add(st, std::to_string(index));
        // Two ports share a slot: indexes 1 and 2 give slot 0, 3 and 4 give slot 1. A slot flagged
        // 0xFB has its ports refused with -5 before any comparison.
        const size_t slot = static_cast<size_t>((index - 1) / 2);
        if (slot < st.card_flag.size() && st.card_flag[slot] == 0xFB) {
            okl_json_log_record(st, -5);
            okl_json_log_handle_key_free(st, 1);
            continue;
        }
        const Json::Value *match = nullptr;
        bool stop = false;
        Json::ArrayIndex li = 0;
        for (; li < local->size(); ++li) {
            const Json::Value *lx = okl_json_member((*local)[li], "index");
            if (!lx || !okl_json_is_int(*lx)) {
                okl_json_log_record(st, -12);
                stop = true;
                break;
            }
            if (lx->asInt() == index) {
                match = &(*local)[li];
                break;
            }
        }
        if (stop) {
            // The key added for this entry has to go before leaving, or later records would sit
            // under it.
            okl_json_log_handle_key_free(st, 1);
            return;
        }
        if (!match) {
            okl_json_log_record(st, -6);
        } else {
            okl_json_debug("func=[%s]compare port load_index =[%u],local_index=[%u],portid =[%d]\n", __func__, n, li,
                           index);
            int res = 0;
            // Equal entries skip the mute step as well, so an unchanged port gets no card call.
            if (!(*match == entry))
                res = okl_json_analyze_set_port(st, *match, entry);
            okl_json_debug("func=[%s]compare over res=[%d]\n", __func__, res);
        }
        okl_json_log_handle_key_free(st, 1);
    }
}

}  // namespace

int okl_json_block_data_port(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote)
{
    // A reset request while the main application runs would restart the device in the
    // middle of the import; it is only sent once the card block has stopped it.
    if (st.app_run_flag == 0) {
        st.dev->reboot_request();
        // The hardware server receives no events after a reboot request and the main
        // application is down: announcing each parameter would only fill the server's
        // queue, and every send to a full queue waits 1.5 s before it gives up.
        st.dev->quiet_port_signals();
    } else
        syslog(LOG_NOTICE, "func=[%s]main application running: reset request not sent", __func__);

    static const char *const kLists[2] = {"in", "out"};
    for (const char *list : kLists) {
        const bool in = list[0] == 'i';
        okl_json_debug(in ? "func=[%s]compare input port start ...\n" : "func=[%s]compare output port start ...\n",
                       __func__);
        okl_json_log_handle_key_add(st, list);
        const int res = okl_json_check_key(local, remote, list, Json::arrayValue);
        // Code -5 just says that the lists differ, which the walk sorts out entry by entry. After
        // another code the walk still runs and logs a missing or non-array list itself.
        if (res != 0 && res != -5)
            okl_json_log_record(st, res);
        okl_json_amalyz_port(st, okl_json_member(local, list), okl_json_member(remote, list));
        okl_json_log_handle_key_free(st, 1);
        okl_json_debug(in ? "func=[%s]compare input port end !!!\n" : "func=[%s]compare output port end !!!\n",
                       __func__);
    }
    return 0;
}
