// The schema of the state database, created by the core where tables are missing, and the
// provided rows of tabsubfunattribute.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "okl_dbAccess.h"
#include "okl_dbTable.h"

using namespace okl_dbx;

namespace {
// Column order follows the field-name arrays; keys are PRIMARY KEY (tables with a row
// number keep their two-part key UNIQUE).
const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS tabcard(slot_id INTEGER PRIMARY KEY, card_status INTEGER, type INTEGER, "
    "ver_major INTEGER, ver_minor INTEGER, ver_build INTEGER, direction INTEGER, link_mode INTEGER, "
    "generation INTEGER, iap INTEGER, power_status INTEGER, power_work INTEGER, iap_prc_flag INTEGER, "
    "iap_prc_pct INTEGER, aud_matrix INTEGER, network_status INTEGER, irq_status INTEGER, "
    "uartset_status INTEGER, sync_status INTEGER, subfun_status INTEGER, cpuchip_type INTEGER);",
    "CREATE TABLE IF NOT EXISTS tabpipe(tab_id INTEGER PRIMARY KEY AUTOINCREMENT, phy_index INTEGER, "
    "type INTEGER, direction INTEGER, slot_id INTEGER, pid_inboard INTEGER, power_status INTEGER, "
    "output_delay INTEGER, clipper_status INTEGER, group_id INTEGER, group_index INTEGER, "
    "UNIQUE(phy_index, type));",
    "CREATE TABLE IF NOT EXISTS tabconnect(tab_id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER, "
    "up_pipe_id INTEGER, down_pipe_id INTEGER, UNIQUE(type, down_pipe_id));",
    "CREATE TABLE IF NOT EXISTS tabsignal(pid INTEGER PRIMARY KEY, pname TEXT, signal_mark TEXT);",
    "CREATE TABLE IF NOT EXISTS tabversion(tab_name TEXT PRIMARY KEY, ver_major INTEGER, ver_minor INTEGER, "
    "ver_build INTEGER);",
    "CREATE TABLE IF NOT EXISTS tabinnersignallog(tab_id INTEGER PRIMARY KEY AUTOINCREMENT, create_time TEXT, "
    "src INTEGER, src_parameter INTEGER, src_bitmap INTEGER);",
    "CREATE TABLE IF NOT EXISTS tabinputsignal(phy_index INTEGER PRIMARY KEY, has_signal INTEGER, "
    "hdcp_ver INTEGER, scdc TEXT, tmds_rates INTEGER, cs_status INTEGER, cd_status INTEGER, "
    "active_hor INTEGER, active_ver INTEGER);",
    "CREATE TABLE IF NOT EXISTS taboutputdisplay(phy_index INTEGER PRIMARY KEY, has_display INTEGER, "
    "hdcp_ver INTEGER, signal_ability INTEGER, cs_ability INTEGER, cd_ability INTEGER);",
    "CREATE TABLE IF NOT EXISTS tabsubfunattribute(subfun_enum INTEGER PRIMARY KEY, name TEXT, "
    "codeid INTEGER, ability INTEGER, type INTEGER, relevance INTEGER, occupied_byte INTEGER, max INTEGER, "
    "min INTEGER, adjust_step INTEGER, start_value INTEGER, def_value INTEGER, supper_card TEXT);",
    "CREATE TABLE IF NOT EXISTS tabcmd(phy_index INTEGER PRIMARY KEY, cmd TEXT, send_count INTEGER);",
    "CREATE TABLE IF NOT EXISTS tabcardnetwork(slot_id INTEGER PRIMARY KEY, net_mac TEXT, net_ip TEXT, "
    "net_mask TEXT, net_gate TEXT, tcp_port INTEGER, udp_port INTEGER);",
    "CREATE TABLE IF NOT EXISTS tabportedid(phy_index INTEGER PRIMARY KEY, edid TEXT);",
    "CREATE TABLE IF NOT EXISTS tabcardseamless(slot_id INTEGER PRIMARY KEY, seamless_outport INTEGER, "
    "free_inbuffer INTEGER, user_inport INTEGER, swchip_inport1 INTEGER, swchip_inport2 INTEGER);",
};

// Must equal both the number of columns of tabsubfunattribute and the number of placeholders in
// the insert below.
constexpr size_t kSubfunColumns = 13;

// Keeps empty fields, so n separators always give n + 1 parts: "a||b" gives "a", "" and "b", and a
// trailing separator adds an empty last part. The column count check relies on this.
std::vector<std::string> split(const std::string &line, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = line.find(sep, start);
        out.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return out;
        start = at + 1;
    }
}

// Accepts a number only when the whole field is used up: "12a" stops after 2 of 3 characters and
// is refused. Base 0 lets the prefix decide, so "0x10" is 16 and "010" is 8, not 10.
bool parse_int(const std::string &s, long long &v)
{
    if (s.empty())
        return false;
    size_t used = 0;
    try {
        // stoll throws when there are no digits or the value does not fit; both become a plain
        // false here, so one bad field cannot end the load.
        v = std::stoll(s, &used, 0);
    } catch (...) {
        return false;
    }
    return used == s.size();
}
}  // namespace

int okl_dbtable_create_schema(void)
{
    if (!is_open())
        return kNotOpen;
    int rc = kOk;
    // A failed statement does not stop the loop: the remaining tables are still created, and the
    // failure is kept in rc.
    for (const char *sql : kSchema)
        if (exec(sql) != kOk)
            rc = kFailed;
    return rc;
}

int okl_dbtable_load_subfun_rows(const char *path)
{
    if (!is_open())
        return kNotOpen;
    // Rows already in the table win over the file: any count above 0 ends the load before the file
    // is opened.
    const int have = okl_bdb_opt_query_record_number(okl_serverdb_c_table_name[em_tab_subfunattribute], nullptr);
    if (have < 0)
        return kFailed;
    if (have > 0)
        return 0;
    std::ifstream in(path != nullptr ? path : "");
    if (!in)
        return -1;
    const std::string sql =
        "insert into tabsubfunattribute values(?,?,?,?,?,?,?,?,?,?,?,?,?);";
    int inserted = 0;
    // Begun only after the early returns, so those leave no transaction behind. All inserts share
    // one commit, made when tx is destroyed at the return.
    Transaction tx;
    std::string line;
    while (std::getline(in, line)) {
        // getline removes only the line feed. In a file with CRLF ends the carriage return would
        // otherwise stay in the last column, supper_card, which is stored as text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = split(line, '|');
        // A line needs exactly 12 separators to give 13 fields; a line with another count is
        // skipped without being reported.
        if (f.size() != kSubfunColumns)
            continue;
        std::vector<OKL_BDB_VALUE> params;
        bool ok = true;
        for (size_t i = 0; i < kSubfunColumns && ok; ++i) {
            // The two text columns are bound as they stand, even when empty. In the other columns
            // an empty field fails parse_int and drops the whole line.
            if (i == em_field_subfunattr_name || i == em_field_subfunattr_supper_card) {
                params.push_back(okl_bdb_text(f[i]));
            } else {
                long long v = 0;
                // The first bad number ends the loop with params only partly filled; ok then keeps
                // the row from being inserted.
                ok = parse_int(f[i], v);
                params.push_back(okl_bdb_int(v));
            }
        }
        // A row the database refuses, such as a repeated subfun_enum (the primary key), is left
        // out of the count and the load goes on with the next line.
        if (ok && exec_bind(sql, params) == kOk)
            ++inserted;
    }
    return inserted;
}
