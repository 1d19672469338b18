// The device behind the import: the matrix control library, the device-information
// interface, okl_net_db and okl_hub.db (bound values only), the command FIFO and the
// outside programs (argv, no shell).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "okl_basetool.h"
#include "okl_cfgtool_device.h"
#include "okl_root.h"
#include "okl_xbar_app_device_info.h"
#include "okl_xbar_dll_for_app.h"

namespace {

// Carries out the import's changes on the device: library calls through one session handle, SQL
// updates on two SQLite databases, a command written to a FIFO, and outside programs started from
// argument arrays. Fixed paths pass through okl_root_path() when they are used, so another root
// moves them all. The card and port calls use the handle that open_session() stores, so they
// belong between it and close_session(). The database methods need no session: each opens its own
// connection, which is closed again on return.
const char kNetDb[] = "/nandflash/database/okl_net_db";
const char kHubDb[] = "/nandflash/database/okl_hub.db";
const char kHubFifo[] = "/var/run/okl_hub.stdin";
const char kStopScript[] = "/nandflash/script/kill_matrix_app.sh";
const char kLeaseDir[] = "/nandflash/config/okludhcp/";

// unique_ptr skips the deleter for null. Declare a Stmt after its Db, so that it is finalized
// first: sqlite3_close() refuses a connection that still has statements.
struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StmtCloser {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// Opens without SQLITE_OPEN_CREATE, so a missing database is an error and no empty file appears in
// its place.
Db open_db(const char *path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(okl_root_path(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        syslog(LOG_ERR, "func=[%s]cannot open %s", __func__, path);
        // SQLite can hand out a connection even when opening fails, and it must be closed too;
        // null is harmless here.
        sqlite3_close(db);
        return Db();
    }
    // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db, 5000);
    return Db(db);
}

Stmt prepare(sqlite3 *db, const std::string &sql)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        syslog(LOG_ERR, "func=[%s]%s", __func__, sqlite3_errmsg(db));
        return Stmt();
    }
    return Stmt(s);
}

// For fixed SQL only; anything with values goes through prepare() and binding.
bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Table and column names cannot be bound: only these.
bool net_names_ok(const std::string &ifname, const char *column)
{
    static const char *const kColumns[] = {"MAC", "IP", "MASK", "GATEWAY", "DHCP"};
    if (ifname != "eth0" && ifname != "eth1")
        return false;
    for (const char *c : kColumns)
        if (std::strcmp(c, column) == 0)
            return true;
    return false;
}

// bind receives the prepared statement and must fill ?1. For eth0 and MASK the text becomes UPDATE
// eth0 SET MASK=?1 WHERE cfgname='USER'.
template <typename Bind>
bool net_db_update(const std::string &ifname, const char *column, Bind bind)
{
    // Has to come before the SQL is put together, since both names are pasted into it.
    if (!net_names_ok(ifname, column))
        return false;
    Db db = open_db(kNetDb);
    if (!db)
        return false;
    Stmt st = prepare(db.get(), std::string("UPDATE ") + ifname + " SET " + column + "=?1 WHERE cfgname='USER'");
    if (!st)
        return false;
    bind(st.get());
    // An UPDATE that matches no row also ends in SQLITE_DONE, so the change count is what tells a
    // missing USER row. A row set to the value it already had still counts.
    return sqlite3_step(st.get()) == SQLITE_DONE && sqlite3_changes(db.get()) > 0;
}

}  // namespace

okl_cfg_device_real::~okl_cfg_device_real() { close_session(); }

bool okl_cfg_device_real::open_session()
{
    // A second open keeps the existing session, so the handle is not leaked.
    if (!handle_)
        handle_ = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    return handle_ != nullptr;
}

void okl_cfg_device_real::close_session()
{
    if (handle_)
        okl_xbar_close(handle_);
    // Cleared so that a second close, such as the destructor's after an explicit one, does
    // nothing.
    handle_ = nullptr;
}

int okl_cfg_device_real::device_type() { return handle_ ? okl_xbar_get_device_type(handle_) : -1; }

int okl_cfg_device_real::set_name(const std::string &name)
{
    return okl_xbar_app_set_name(nullptr, name.c_str(), static_cast<int>(name.size()));
}

int okl_cfg_device_real::set_sn(const std::string &sn)
{
    return okl_xbar_app_set_sn(nullptr, sn.c_str(), static_cast<int>(sn.size()));
}

bool okl_cfg_device_real::net_db_set_text(const std::string &ifname, const char *column, const std::string &value)
{
    return net_db_update(ifname, column, [&](sqlite3_stmt *s) {
        // SQLITE_TRANSIENT makes SQLite take its own copy; the length is in bytes.
        sqlite3_bind_text(s, 1, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    });
}

bool okl_cfg_device_real::net_db_set_int(const std::string &ifname, const char *column, int value)
{
    return net_db_update(ifname, column, [&](sqlite3_stmt *s) { sqlite3_bind_int(s, 1, value); });
}

void okl_cfg_device_real::remove_dhcp_lease(const std::string &ifname)
{
    // The name becomes part of a path to delete, so only the two known interfaces pass.
    if (ifname != "eth0" && ifname != "eth1")
        return;
    // For eth0 this gives /nandflash/config/okludhcp/.udhcp_eth0.record under the root.
    const std::string path = okl_root_path(std::string(kLeaseDir) + ".udhcp_" + ifname + ".record");
    unlink(path.c_str());
}

int okl_cfg_device_real::run_ifcfg(const std::string &ifname, const char *key, int value)
{
    // Held in a named string because argv keeps only a pointer to its text until the program has
    // been run.
    const std::string v = std::to_string(value);
    const char *const argv[] = {"okl_ifcfg", ifname.c_str(), key, v.c_str(), nullptr};
    return okl_btool_run_argv(argv);
}

bool okl_cfg_device_real::set_uart_rate(int speed)
{
    Db db = open_db(kHubDb);
    if (!db)
        return false;
    // There is no WHERE, so the rate is set in every row of tabdevice.
    Stmt st = prepare(db.get(), "UPDATE tabdevice SET uart_rate=?1");
    if (!st)
        return false;
    sqlite3_bind_int(st.get(), 1, speed);
    return sqlite3_step(st.get()) == SQLITE_DONE;
}

bool okl_cfg_device_real::write_command_fifo(const std::string &text)
{
    // Never created here and never waited on: without a reader the open fails at once.
    const int fd = open(okl_root_path(kHubFifo).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        syslog(LOG_WARNING, "func=[%s]%s: %s", __func__, kHubFifo, std::strerror(errno));
        return false;
    }
    struct stat sb {};
    // A regular file at this path would also open and accept the text, so the type is checked
    // before writing.
    bool ok = fstat(fd, &sb) == 0 && S_ISFIFO(sb.st_mode);
    // A partial write counts as failure. If the reader leaves after the open, write() returns an
    // error and does not kill the tool, because okl_cfgtool_main() ignores SIGPIPE.
    if (ok)
        ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!ok)
        syslog(LOG_WARNING, "func=[%s]%s not written", __func__, kHubFifo);
    close(fd);
    return ok;
}

void okl_cfg_device_real::run_stop_script()
{
    const std::string script = okl_root_path(kStopScript);
    const char *const argv[] = {script.c_str(), nullptr};
    // Only there to receive the script's output; neither it nor the status is looked at, so a
    // failing script does not stop the import.
    char discard[256];
    int status = 0;
    okl_btool_run_argv_back(argv, discard, sizeof discard, &status);
}

void okl_cfg_device_real::reboot()
{
    const char *const argv[] = {"reboot", "-f", "-h", nullptr};
    okl_btool_run_argv(argv);
}

void okl_cfg_device_real::sleep_ms(int ms)
{
    // 1500 ms becomes 1 s and 500000000 ns. The nanosecond part must stay below one second, hence
    // the split.
    struct timespec ts {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep() stores the time left in ts when a signal interrupts it, so the loop sleeps only
    // the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Like the other card and port calls below, hands handle_ on unchecked: call it only while a
// session is open.
int okl_cfg_device_real::card_information(u32 slot, OKL_XBAR_OBJ_CARD *card)
{
    return okl_xbar_get_card_information(handle_, slot, card);
}
int okl_cfg_device_real::card_typeid(u32 slot) { return okl_xbar_get_card_infor_typeid(handle_, slot); }
int okl_cfg_device_real::set_card_mac(u32 slot, const u8 *mac) { return okl_xbar_set_card_mac(handle_, slot, mac); }
int okl_cfg_device_real::set_card_ip(u32 slot, const u8 *ip) { return okl_xbar_set_card_ip(handle_, slot, ip); }
int okl_cfg_device_real::set_card_mask(u32 slot, const u8 *mask) { return okl_xbar_set_card_mask(handle_, slot, mask); }
int okl_cfg_device_real::set_card_gate(u32 slot, const u8 *gate) { return okl_xbar_set_card_gate(handle_, slot, gate); }
int okl_cfg_device_real::set_card_net_port(u32 slot, EM_MATRIX_NET_PORT_TYPE type, u16 port)
{
    return okl_xbar_set_card_net_port(handle_, slot, type, port);
}
int okl_cfg_device_real::card_net_operate(u32 slot, EM_MATRIX_NET_PORT_OPERATION op)
{
    return okl_xbar_card_net_operate(handle_, slot, op);
}
int okl_cfg_device_real::reboot_request() { return okl_xbar_set_inner_signal_reboot_opt(handle_, em_irq_reboot_reset); }
void okl_cfg_device_real::quiet_port_signals()
{
    if (handle_)
        okl_xbar_pipe_param_disable_sig(handle_);
}
// sid is cast to the library's enum without a range check, so the caller must pass a valid
// parameter id.
int okl_cfg_device_real::set_port_parameter(u32 port, int sid, u32 value)
{
    return okl_xbar_set_port_parameter_value(handle_, port, static_cast<EM_MATRIX_PARA_LIST>(sid), value);
}
int okl_cfg_device_real::set_port_edid(u32 port, const std::vector<u8> &edid)
{
    return okl_xbar_set_port_edid(handle_, port, em_matrix_edid_in, edid.data(), static_cast<int>(edid.size()));
}
int okl_cfg_device_real::video_pipe_io(u32 port) { return okl_xbar_get_video_pipe_io(handle_, port); }
int okl_cfg_device_real::audio_pipe_io(u32 port) { return okl_xbar_get_audio_pipe_io(handle_, port); }

// Deletes and inserts in one transaction, so other connections see either the old routing or the
// complete new one. An empty list is valid and leaves the table empty.
bool okl_cfg_device_real::replace_routing(const std::vector<okl_cfg_route> &rows)
{
    Db db = open_db(kHubDb);
    if (!db)
        return false;
    // IMMEDIATE takes the write lock at the start, so a busy database is noticed before anything
    // is deleted.
    if (!exec(db.get(), "BEGIN IMMEDIATE"))
        return false;
    bool ok = exec(db.get(), "DELETE FROM tabconnect");
    // Prepared once for all rows, and only when the delete worked; otherwise the empty Stmt keeps
    // ok false.
    Stmt ins = ok ? prepare(db.get(), "INSERT INTO tabconnect(type, up_pipe_id, down_pipe_id) VALUES(?1, ?2, ?3)")
                  : Stmt();
    ok = ok && ins;
    for (size_t i = 0; ok && i < rows.size(); ++i) {
        // A stepped statement must be reset before it can be bound again; on the first pass this
        // does nothing. Old bindings survive a reset, but all three are overwritten for each row.
        sqlite3_reset(ins.get());
        sqlite3_bind_int(ins.get(), 1, rows[i].type);
        sqlite3_bind_int(ins.get(), 2, rows[i].in);
        sqlite3_bind_int(ins.get(), 3, rows[i].out);
        ok = sqlite3_step(ins.get()) == SQLITE_DONE;
    }
    // Finalizes the insert now, so no statement is left open when the transaction ends.
    ins.reset();
    if (ok)
        ok = exec(db.get(), "COMMIT");
    // Also reached when COMMIT itself fails, for instance on a busy database, which leaves the
    // transaction open; the rollback brings the old rows back.
    if (!ok)
        exec(db.get(), "ROLLBACK");
    return ok;
}

// Takes no session handle, unlike the port calls; the preset is addressed by number alone.
int okl_cfg_device_real::set_preset_state(int preset, char type, const u8 *buff, int len)
{
    return okl_xbar_app_set_preset_state(preset, type, buff, len);
}

int okl_cfg_device_real::set_preset_used(int preset, int flag) { return okl_xbar_app_set_preset_used(preset, flag); }
