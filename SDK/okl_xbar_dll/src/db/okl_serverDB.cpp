// Opening of the state database and its name tables.
#include "okl_serverDB.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_baseDB.h"
#include "okl_root.h"

// Opens and closes the process's connection to the state database, and holds the names and row
// callbacks that the table accessors build on. Accessors pick a table name by em_tab_* value and a
// column name by its position in the matching array, then put both into SQL text.
// okl_serverdb_initial has to succeed before accessors that test for an open connection will run a
// query. The order of entries is therefore part of the contract: em_tab_portedid is 11 and must
// find "tabportedid" there.
const char *const okl_serverdb_c_table_name[13] = {
    "tabcard", "tabpipe", "tabconnect", "tabsignal", "tabversion", "tabinnersignallog", "tabinputsignal",
    "taboutputdisplay", "tabsubfunattribute", "tabcmd", "tabcardnetwork", "tabportedid", "tabcardseamless"};

const char *const okl_serverdb_c_field_tabcard[21] = {
    "slot_id", "card_status", "type", "ver_major", "ver_minor", "ver_build", "direction",
    "link_mode", "generation", "iap", "power_status", "power_work", "iap_prc_flag", "iap_prc_pct",
    "aud_matrix", "network_status", "irq_status", "uartset_status", "sync_status", "subfun_status",
    "cpuchip_type"};
// Positions follow OKL_ENUM_SERVERDB_FIELD_TABPIPE; the pipe accessors also use bare numbers, such
// as 8 for clipper_status and 10 for group_index.
const char *const okl_serverdb_c_field_tabpipe[11] = {
    "tab_id", "phy_index", "type", "direction", "slot_id", "pid_inboard", "power_status", "output_delay",
    "clipper_status", "group_id", "group_index"};
const char *const okl_serverdb_c_field_tabconnect[4] = {"tab_id", "type", "up_pipe_id", "down_pipe_id"};
// The signal accessors insert without naming columns and parse "select *" by position, so this
// order has to agree with the table itself.
const char *const okl_serverdb_c_field_tabsignal[3] = {"pid", "pname", "signal_mark"};
const char *const okl_serverdb_c_field_tabversion[4] = {"tab_name", "ver_major", "ver_minor", "ver_build"};
const char *const okl_serverdb_c_field_tabinnersignallog[5] = {"tab_id", "create_time", "src", "src_parameter",
                                                               "src_bitmap"};
const char *const okl_serverdb_c_field_tabinputsignal[9] = {
    "phy_index", "has_signal", "hdcp_ver", "scdc", "tmds_rates", "cs_status", "cd_status", "active_hor",
    "active_ver"};
const char *const okl_serverdb_c_field_taboutputdisplay[6] = {"phy_index", "has_display", "hdcp_ver",
                                                              "signal_ability", "cs_ability", "cd_ability"};
// Positions follow OKL_ENUM_SERVERDB_FIELD_TABSUBFUNATTR.
const char *const okl_serverdb_c_field_tabsubfunattr[13] = {
    "subfun_enum", "name", "codeid", "ability", "type", "relevance", "occupied_byte", "max", "min",
    "adjust_step", "start_value", "def_value", "supper_card"};
const char *const okl_serverdb_c_field_tabcmd[3] = {"phy_index", "cmd", "send_count"};
const char *const okl_serverdb_c_field_tabcardnetwork[7] = {"slot_id", "net_mac", "net_ip", "net_mask",
                                                            "net_gate", "tcp_port", "udp_port"};
const char *const okl_serverdb_c_field_tabcardseamless[6] = {
    "slot_id", "seamless_outport", "free_inbuffer", "user_inport", "swchip_inport1", "swchip_inport2"};
// Position 0 is the key and position 1 the hexadecimal text.
const char *const okl_serverdb_c_field_tabportedid[2] = {"phy_index", "edid"};

int okl_serverdb_class_get_version(void) { return 0x10001; }

int32_t okl_serverdb_initial(void)
{
    const std::string path = okl_root_path(OKL_SERVERDB_PATH);
    okl_bdb_initial(path.c_str());
    // The outcome of opening is read from the connection state afterwards, not from the call
    // above.
    if (!okl_bdb_IsValid()) {
        syslog(LOG_DEBUG, "func=[%s]DB File path is ERROR! \n", __func__);
        return -2;
    }
    return 0;
}

void okl_serverdb_destroy(void) { okl_bdb_destroy(); }

// Runs once per row, so with several rows the last non-NULL value stays. With no row it does not
// run at all, so the caller must preset the integer to recognise that case.
int okl_serverdb_backcall_Query_integer(void *intvalue_obj, int field_number, char **field_value,
                                        char **field_name)
{
    (void)field_name;
    // Checked before the cast and the store; the nonzero return stops the query.
    if (intvalue_obj == nullptr || field_number != 1)
        return -1;
    // A NULL column leaves the caller's preset ("no value").
    if (field_value != nullptr && field_value[0] != nullptr)
        *static_cast<int32_t *>(intvalue_obj) = static_cast<int32_t>(std::strtol(field_value[0], nullptr, 10));
    return 0;
}

int okl_serverdb_backcall_Query_string(void *strvalue_obj, int field_number, char **field_value,
                                       char **field_name)
{
    (void)field_name;
    if (strvalue_obj == nullptr || field_number != 1)
        return -1;
    char *out = static_cast<char *>(strvalue_obj);
    if (field_value != nullptr && field_value[0] != nullptr) {
        // At most 63 characters are kept: a text of 70 loses its last 7. strncpy also zero-fills
        // up to that length, so a target under 64 bytes would be overrun even by a short text.
        std::strncpy(out, field_value[0], 63);
        out[63] = '\0';
    }
    return 0;
}
