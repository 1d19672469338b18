// The front panel's readers of outside bytes: the key-board link parser, the text
// configuration file, outside tool output (addresses, version lines), the lock file and
// inner-signal parameters with the update page's progress. Every frame the panel sends on
// the way must be well formed and every LCD text frame must stay inside the 40 columns.
//
// Input: a selector byte (n % 5: 0 link bytes, 1 configuration file, 2 tool output,
// 3 lock file, 4 inner signals), then
//   0: a chunk-size byte (1 + n % 16), then the key board's bytes;
//   1: the file; 2: the text; 3: the file;
//   4: records of 8 bytes: page, bit map (2 bytes, MSB first), parameter (4 bytes, MSB
//      first), progress (signed; also the number of update-page ticks run, n % 8).
#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "okl_hard_key.h"
#include "okl_menu_cfg.h"
#include "okl_menu_ctl.h"
#include "okl_menu_irq.h"
#include "okl_menu_pages.h"
#include "okl_menu_rows.h"
#include "okl_menu_text.h"
#include "okl_root.h"

namespace {

std::string g_dir;
// Controlling side of the pty that stands in for the key-board UART; LLVMFuzzerInitialize makes it
// non-blocking and check_sent drains it.
int g_master = -1;
int g_progress = 0;

// rmdir only removes empty directories, so the files go first, then the directories from the
// deepest up; the empty string last stands for the scratch root itself.
void remove_dir()
{
    for (const char *f : {"/dev/ttyPSC3", "/nandflash/config/okl_panel.cfg", "/nandflash/config/.okl_lock_fp"})
        unlink((g_dir + f).c_str());
    for (const char *d : {"/nandflash/config", "/nandflash", "/dev", "/tmp", ""})
        rmdir((g_dir + d).c_str());
}

void write_file(const std::string &rel, const uint8_t *data, size_t size)
{
    std::ofstream(g_dir + rel, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data),
                                                                        static_cast<std::streamsize>(size));
}

// Every frame the panel wrote since the last call: whole, and LCD text inside the row.
void check_sent()
{
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    // The master is non-blocking, so read returns -1 once nothing is waiting, and that ends the
    // loop.
    for (;;) {
        const ssize_t n = read(g_master, buf, sizeof(buf));
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    size_t i = 0;
    while (i < bytes.size()) {
        // Four header bytes, one payload byte and one closing byte make six the shortest frame; in
        // general a frame takes len + 5 bytes.
        if (bytes.size() - i < 6 || bytes[i] != 0xEB || bytes[i + 1] != 0x5F)
            __builtin_trap();
        const size_t len = bytes[i + 3];
        if (len == 0 || bytes.size() - i < len + 5)
            __builtin_trap();
        // The payload is p[0] to p[len - 1] and the closing byte is p[len], which the length check
        // above has shown to be in the buffer.
        const uint8_t *p = &bytes[i + 4];
        if (bytes[i + 2] == 0x00) {
            if (len != 1 || p[0] != 0xF7 || p[1] != 0xA5)
                __builtin_trap();
        } else if (bytes[i + 2] != 0x21 || p[len] != 0x0F) {
            __builtin_trap();
        } else if (p[0] == 0x04 && (len < 4 || p[1] > 1 || p[2] + (len - 3) > 40)) {
            // For text, p[1] is the row (0 or 1), p[2] the start column, and the characters are
            // the len - 3 bytes left. Column 14 with len 29 gives 14 + 26 = 40 and passes; len 30
            // traps.
            __builtin_trap();
        }
        i += len + 5;
    }
}

int fake_progress(OBJ_OKL_XBAR_HANDLE *, u32) { return g_progress; }

// Reads n bytes, most significant first: 01 02 gives 0x0102 = 258. n may be at most 4, or the top
// bytes are shifted out of the u32.
u32 be(const uint8_t *p, int n)
{
    u32 v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

void link_bytes(const uint8_t *data, size_t size)
{
    if (size < 1)
        return;
    const size_t chunk = 1 + data[0] % 16;
    okl_comint();
    for (size_t i = 1; i < size; i += chunk) {
        okl_analyze_data(data + i, static_cast<int>(std::min(chunk, size - i)));
        const OKL_COM_STRUCT c = okl_get_com_state();
        if (c.com_current > OKL_KB_MAX_LEN + 5)
            __builtin_trap();
    }
}

void configuration(const uint8_t *data, size_t size)
{
    write_file(OKL_PANEL_CFG_PATH, data, size);
    // The process lives on from input to input, so the defaults are put back before the load;
    // otherwise a result could depend on an earlier file.
    okl_menu_text_defaults();
    okl_menu_shortcut_defaults();
    okl_cfg_loadfile(OKL_PANEL_CFG_PATH);
    u8 buf[OKL_ROW_BUF];
    for (int r = 0; r < OKL_MENU_ROWS; ++r) {
        okl_menu_get_spcstr(buf, r);
        okl_menu_put_xx(buf, static_cast<unsigned>(r));
        okl_menu_put_2d(buf, 39, static_cast<unsigned>(r));
        // r & 1 sends the rows alternately to LCD rows 0 and 1, the only two check_sent accepts.
        okl_menu_send_row(r & 1, buf);
    }
    const u8 ports[3] = {17, 18, 1};
    OKL_PORT_STATE states[OKL_PORT_LIST_LEN] = {};
    // Port numbers start at 1 and this table at 0, so ports 17 and 18 use entries 16 and 17; port
    // 1 keeps its zeroed entry.
    states[16] = {em_matrix_out, 1};
    states[17] = {em_matrix_out, 0};
    u8 rows[2][OKL_ROW_BUF];
    for (int av = 1; av <= 2; ++av) {
        okl_menu_print_sw_outin(av, 0, ports, 2, states, rows[0], rows[1]);
        okl_menu_print_io_outin(av, 0, ports, 2, ports + 2, 1, 2, rows[0], rows[1]);
        okl_menu_print_str_for_switch_all(av, 0, ports, 3, rows[0]);
        okl_menu_send_row(0, rows[0]);
        okl_menu_send_row(1, rows[1]);
    }
}

void tool_output(const uint8_t *data, size_t size)
{
    // As the runner copies a first line: at most the field less its terminator.
    char field[OKL_ETH_FIELD];
    const size_t n = std::min(size, sizeof(field) - 1);
    std::memcpy(field, data, n);
    field[n] = '\0';
    AddIP_GATE_MASK_0(field);
    if (std::memchr(field, '\0', sizeof(field)) == nullptr)
        __builtin_trap();
    u8 row[OKL_ROW_BUF];
    std::memset(row, ' ', 40);
    row[40] = '\0';
    // 14 + 29 = 43 runs past the 40 columns, so a long field tries the row's right edge;
    // check_sent traps if the frame sent crosses it.
    okl_menu_put_text(row, 14, field, 29);
    okl_menu_send_row(1, row);

    char line[30];
    const size_t m = std::min(size, sizeof(line) - 1);
    std::memcpy(line, data, m);
    line[m] = '\0';
    char version[OKL_VERSION_FIELD + 4];
    // The filler shows how far the call writes: the terminator must be at index 10 and index 11
    // must still hold 'Z'.
    std::memset(version, 'Z', sizeof(version));
    okl_version_add_0(line, version);
    if (version[10] != '\0' || version[11] != 'Z')
        __builtin_trap();
}

void lock_file(const uint8_t *data, size_t size)
{
    write_file("/nandflash/config/.okl_lock_fp", data, size);
    // An empty input gives false without touching data[0].
    g_okl_lock = size > 0 && data[0] & 1;
    okl_update_to_lock(OKL_LOCK_REREAD);
    okl_update_to_lock(OKL_LOCK_TOGGLE);
    struct stat st {};
    // After the reread and the toggle the file must have its old length, except that an empty one
    // must have become one byte long.
    if (stat((g_dir + "/nandflash/config/.okl_lock_fp").c_str(), &st) != 0 ||
        static_cast<size_t>(st.st_size) != std::max<size_t>(size, 1))
        __builtin_trap();
}

void inner_signals(const uint8_t *data, size_t size)
{
    okl_menu_updating_init();
    okl_menu_card_plug_init();
    // A tail shorter than 8 bytes is ignored: 20 bytes make two records.
    for (size_t i = 0; i + 8 <= size; i += 8) {
        const uint8_t *r = data + i;
        g_okl_menu = r[0] % menu_page_count;
        OKL_XBAR_OBJ_SIGNAL_FLAG sig{};
        sig.sig_bit_map = be(r + 1, 2);
        sig.src_parameter = be(r + 3, 4);
        // The same byte gives progress and tick count: 0xFF means progress -1 and 7 ticks.
        g_progress = static_cast<int8_t>(r[7]);
        okl_menu_irq_dispatch(&sig);
        // The page is tested again before each tick, so ticking stops once g_okl_menu is no longer
        // menu_update.
        for (int t = 0; t < (r[7] & 7); ++t)
            if (g_okl_menu == menu_update)
                okl_menu_updating();
        okl_nomal_display();
        // Must hold even for progress values outside 0 to 100, which run from -128 to 127 here.
        if (okl_menu_updating_percent() > 100)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/okl_fuzz_panel.XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_dir = tmpl;
    for (const char *d : {"/dev", "/tmp", "/nandflash", "/nandflash/config"})
        mkdir((g_dir + d).c_str(), 0755);
    int slave = -1;
    char name[128];
    // The link puts the pty's slave at the scratch root's /dev/ttyPSC3, so it must exist before
    // okl_inituart runs.
    if (openpty(&g_master, &slave, name, nullptr, nullptr) != 0 || symlink(name, (g_dir + "/dev/ttyPSC3").c_str()) != 0)
        abort();
    fcntl(g_master, F_SETFL, fcntl(g_master, F_GETFL) | O_NONBLOCK);
    setenv("OKL_ROOT", g_dir.c_str(), 1);
    okl_root_reload();
    atexit(remove_dir);
    okl_hardkey_init();
    if (okl_inituart(OKL_HARD_KEY_UART_SETTINGS, OKL_HARD_KEY_UART_ID) != 0)
        abort();
    // Closed only after okl_inituart has succeeded: on Linux, reads from a master fail with EIO
    // while no slave is open.
    close(slave);
    okl_menu_init();
    okl_menu_updating_set_source(fake_progress);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Covers a runner that doesn't call LLVMFuzzerInitialize; an empty g_dir means setup hasn't
    // run.
    if (g_dir.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 1)
        return 0;
    switch (data[0] % 5) {
    case 0:
        link_bytes(data + 1, size - 1);
        break;
    case 1:
        configuration(data + 1, size - 1);
        break;
    case 2:
        tool_output(data + 1, size - 1);
        break;
    case 3:
        lock_file(data + 1, size - 1);
        break;
    default:
        inner_signals(data + 1, size - 1);
        break;
    }
    check_sent();
    return 0;
}
