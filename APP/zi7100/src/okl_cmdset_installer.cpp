// The in-process package installer: a system package's info.xml read into a table of
// sub-files, each image checked by its CRC-16 and handed to the card update of the
// library, board images mapped to their fixed boards, containers unpacked. Exported for
// other programs; the upload tool carries its own installer.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "okl_basetool.h"
#include "okl_cmdset_iap.h"
#include "okl_root.h"

// Two flows live here. In the package flow, okl_iap_xpkb_read_info_xml fills a process-wide table,
// and okl_iap_xpkb_update_info_xml then checks and copies each image, starts it through
// okl_iap_process and empties the table. The table therefore has to be read in again before each
// update run. In the board flow, okl_iap_subboard_process turns a parsed image name into slot and
// type pairs, and okl_iap_signal_board_process sends the file, or the image extracted from it, to
// one board. A recursive lock guards the table inside these functions, which call each other while
// holding it.
OBJ_ZPACK_SUB_FILE m_okl_iap_xpkb_subf_buff[OKL_IAP_SUBF_MAX];
// Nonzero marks the table entry of the same index as in use; the two arrays are changed together
// under g_table.
u8 m_okl_iap_xpkb_subf_flag[OKL_IAP_SUBF_MAX];

namespace {

constexpr size_t kInfoLine = 255;
constexpr size_t kCopyPiece = 512;
// A length field below this makes okl_analize_updatefile treat the file as a plain image, even
// when the magic matches.
constexpr u32 kContainerMin = 70;
constexpr int kRebootAfterUpdate = 200;
constexpr int kAnswerLater = 100;
constexpr char kContainerMagic[] = "OKLUP000";

// Guards the sub-file table.
std::recursive_mutex g_table;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The text after key in line up to the next single quote; false when either is missing.
bool quoted_after(const std::string &line, const char *key, std::string &out)
{
    const size_t k = line.find(key);
    if (k == std::string::npos)
        return false;
    const size_t from = k + std::strlen(key);
    // The search starts behind the key, so for name='a.xpka' the opening quote belongs to the key
    // and the result is a.xpka. Only the first occurrence in the line counts, so one line yields
    // at most one entry.
    const size_t end = line.find('\'', from);
    if (end == std::string::npos)
        return false;
    out = line.substr(from, end - from);
    return true;
}

// A sub-file name that stays inside /tmp.
bool plain_name(const std::string &name)
{
    // The size must stay below the field's 64 bytes to leave room for the terminating NUL. The
    // name is later appended to "/tmp/", hence no slash and no "..".
    return !name.empty() && name.size() < sizeof(OBJ_ZPACK_SUB_FILE::name) && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos;
}

bool digits(const std::string &s, int base)
{
    // At most 9 decimal or 8 hex digits: 999999999 and FFFFFFFF both fit in a u32, so the later
    // strtoul results cannot be cut by the cast.
    if (s.empty() || s.size() > 8 + (base == 10 ? 1 : 0))
        return false;
    for (char c : s)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return false;
    return true;
}

std::string upper(std::string s)
{
    // The cast matters because toupper is undefined for negative char values.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

void okl_iap_xpkb_init_subf_buff(void)
{
    // Callers may already hold the lock, as okl_iap_xpkb_update_info_xml does, which is why the
    // mutex is recursive. Pointers handed out earlier still point into the table but now see
    // zeroed entries.
    std::lock_guard<std::recursive_mutex> g(g_table);
    std::memset(m_okl_iap_xpkb_subf_buff, 0, sizeof(m_okl_iap_xpkb_subf_buff));
    std::memset(m_okl_iap_xpkb_subf_flag, 0, sizeof(m_okl_iap_xpkb_subf_flag));
}

void okl_iap_xpkb_destory_subf_node(void) { okl_iap_xpkb_init_subf_buff(); }

void okl_iap_xpkb_init_subf_node(OBJ_ZPACK_SUB_FILE *node)
{
    if (node != nullptr)
        std::memset(node, 0, sizeof(*node));
}

int okl_iap_xpkb_new_subf_node(OBJ_ZPACK_SUB_FILE **node)
{
    if (node == nullptr)
        return -1;
    std::lock_guard<std::recursive_mutex> g(g_table);
    // The first free entry wins. It is zeroed before being marked, so nothing of an earlier use
    // shows through.
    for (int i = 0; i < OKL_IAP_SUBF_MAX; ++i) {
        if (m_okl_iap_xpkb_subf_flag[i] != 0)
            continue;
        okl_iap_xpkb_init_subf_node(&m_okl_iap_xpkb_subf_buff[i]);
        m_okl_iap_xpkb_subf_flag[i] = 1;
        *node = &m_okl_iap_xpkb_subf_buff[i];
        return 0;
    }
    *node = nullptr;
    return -1;
}

int okl_iap_xpkb_read_info_xml(const char *path, OBJ_ZPACK_SUB_FILE **updatecfg)
{
    if (updatecfg != nullptr)
        *updatecfg = nullptr;
    // A null path leaves the stream unopened and is caught by the next check, before the path is
    // used.
    std::ifstream in(path != nullptr ? okl_root_path(path) : std::string());
    if (path == nullptr || !in) {
        syslog(LOG_ERR, "func=[%s]open info.xml err", __func__);
        return -1;
    }
    std::lock_guard<std::recursive_mutex> g(g_table);
    std::string line;
    while (std::getline(in, line)) {
        // Anything past 255 characters is dropped, so an attribute cut off there makes the entry
        // count as bad.
        if (line.size() > kInfoLine)
            line.resize(kInfoLine);
        std::string name, size, crc;
        if (!quoted_after(line, "<File name='", name))
            continue;
        // A name that matches both patterns is treated as an image, and *updatecfg is not set for
        // it.
        const bool image = name.find(".xpka") != std::string::npos;
        const bool script = name.find("updatecfg") != std::string::npos;
        if (!image && !script)
            continue;
        // Names and numbers that do not fit their fields, or a name that would leave /tmp,
        // take no entry.
        if (!plain_name(name) || !quoted_after(line, "size='", size) || !quoted_after(line, "crc='", crc) ||
            !digits(size, 10) || !digits(crc, 16)) {
            syslog(LOG_ERR, "func=[%s]bad entry: %s", __func__, line.c_str());
            continue;
        }
        OBJ_ZPACK_SUB_FILE *node = nullptr;
        if (okl_iap_xpkb_new_subf_node(&node) != 0) {
            syslog(LOG_ERR, "func=[%s]too many files", __func__);
            // Entries taken before the table filled up stay in it.
            return -1;
        }
        std::snprintf(node->name, sizeof(node->name), "%s", name.c_str());
        node->size = static_cast<u32>(std::strtoul(size.c_str(), nullptr, 10));
        node->check_type = em_check_crc16;
        node->check_value = static_cast<u32>(std::strtoul(crc.c_str(), nullptr, 16));
        node->type = image ? em_zpack_sfile_xpka : em_zpack_sfile_script;
        // Points into the shared table, so it holds only until the table is cleared. With several
        // script entries the last one is reported.
        if (!image && updatecfg != nullptr)
            *updatecfg = node;
    }
    return 0;
}

int okl_iap_update_file(OBJ_OKL_IAP *info, FILE *source)
{
    if (info == nullptr || source == nullptr)
        return -1;
    const std::string dest = okl_root_path(std::string("/tmp/") + info->fname);
    FILE *out = std::fopen(dest.c_str(), "wbe");
    if (out == nullptr)
        return -2;
    std::rewind(source);
    u32 sum = 0;
    u32 left = info->size;
    unsigned char piece[kCopyPiece];
    int rc = 0;
    // Copies in pieces of up to 512 bytes: a size of 1300 goes as 512, 512 and 276 when the reads
    // come back full. Size 0 leaves an empty file and succeeds.
    while (left > 0) {
        const size_t want = left < sizeof(piece) ? left : sizeof(piece);
        const size_t got = std::fread(piece, 1, want, source);
        if (got == 0) {
            rc = -1;  // the source ended first: no short image goes on
            break;
        }
        if (std::fwrite(piece, 1, got, out) != got) {
            rc = -2;
            break;
        }
        for (size_t i = 0; i < got; ++i)
            sum += piece[i];
        left -= static_cast<u32>(got);
    }
    // Buffered data may reach the disk only here, so a failing close counts as a write error. An
    // earlier error code is kept.
    if (std::fclose(out) != 0 && rc == 0)
        rc = -2;
    if (rc != 0) {
        unlink(dest.c_str());
        return rc;
    }
    // The plain sum of all copied bytes, modulo 2^32, stored only on success. The source stays
    // open for the caller to close.
    info->check_value = sum;
    return 0;
}

int okl_iap_xpkb_update_info_xml(OBJ_OKL_XBAR_HANDLE *handle)
{
    std::lock_guard<std::recursive_mutex> g(g_table);
    const OBJ_ZPACK_SUB_FILE *script = nullptr;
    int started = 0;
    for (int i = 0; i < OKL_IAP_SUBF_MAX; ++i) {
        if (m_okl_iap_xpkb_subf_flag[i] == 0)
            continue;
        const OBJ_ZPACK_SUB_FILE &e = m_okl_iap_xpkb_subf_buff[i];
        if (e.type == em_zpack_sfile_script) {
            // Remembered rather than handled in place, so the reboot comes after every image,
            // wherever the script stands in the table.
            script = &e;
            continue;
        }
        const std::string from = std::string("/tmp/") + e.name;
        // Only the low 16 bits of the listed value are compared. An image that differs is skipped
        // and the others still go on.
        if (okl_btool_file_crc16(from.c_str()) != static_cast<u16>(e.check_value)) {
            syslog(LOG_ERR, "func=[%s]%s: CRC differs", __func__, e.name);
            continue;
        }
        OBJ_OKL_IAP info{};
        info.file_type = em_upfile_xpka;
        info.size = e.size;
        // Image names read from info.xml contain a lower-case ".xpka", so the upper-case copy has
        // a different name and opening it for writing does not truncate the source.
        std::snprintf(info.fname, sizeof(info.fname), "%s", upper(e.name).c_str());
        FILE *src = std::fopen(okl_root_path(from).c_str(), "rbe");
        // A source that could not be opened arrives as null and gives -1, which skips the image.
        const int copied = okl_iap_update_file(&info, src);
        if (src != nullptr)
            std::fclose(src);
        if (copied != 0)
            continue;
        // Builds the text form of a LOAD parameter with its closing blank, for example
        // "A.XPKA,1234 ".
        const std::string text = std::string(info.fname) + "," + std::to_string(e.size) + " ";
        if (okl_iap_xpka_cmdinfo_is_valid(text.c_str(), &info) != 0)
            continue;
        info.file_type = em_upfile_xpka;
        if (okl_iap_process(handle, &info) >= 0)
            ++started;
    }
    int rc = 0;
    // The script's content is not run here: its presence with a matching CRC is what triggers the
    // reboot signal and the return value 200. Otherwise the result is 0.
    if (script != nullptr &&
        okl_btool_file_crc16((std::string("/tmp/") + script->name).c_str()) == static_cast<u16>(script->check_value)) {
        // Gives installers that were just started three seconds before the reboot is signalled.
        if (started > 0)
            sleep_ms(3000);
        okl_xbar_set_inner_signal_reboot_opt(handle, em_irq_reboot_update);
        sleep_ms(2000);
        rc = kRebootAfterUpdate;
    }
    // Must come last, since script points into the table.
    okl_iap_xpkb_init_subf_buff();
    return rc;
}

int okl_analize_updatefile(const char *path, char *out_path, int out_len)
{
    if (path == nullptr)
        return -1;
    const std::string file = okl_root_path(path);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return -1;
    char head[12];
    // A file shorter than 12 bytes cannot hold magic and length, so it also counts as a plain
    // image.
    if (!in.read(head, sizeof(head)) || std::memcmp(head, kContainerMagic, 8) != 0)
        return 0;
    // The length is big-endian: bytes 00 00 01 00 give 256.
    const u32 len = static_cast<u32>(static_cast<u8>(head[8])) << 24 | static_cast<u32>(static_cast<u8>(head[9])) << 16 |
                    static_cast<u32>(static_cast<u8>(head[10])) << 8 | static_cast<u8>(head[11]);
    if (len < kContainerMin)
        return 0;
    in.seekg(0, std::ios::end);
    const unsigned long long size = static_cast<unsigned long long>(in.tellg());
    // A container whose length runs past the file is damaged, not a plain image.
    if (8ull + 4ull + len > size) {
        syslog(LOG_ERR, "func=[%s]%s: container of %u bytes in %llu", __func__, path, len, size);
        return -1;
    }
    // The result lies beside the input with "-1" appended; out_len must also cover the NUL.
    const std::string part = std::string(path) + "-1";
    if (out_path == nullptr || out_len <= static_cast<int>(part.size()))
        return -1;
    std::ofstream out(okl_root_path(part), std::ios::binary | std::ios::trunc);
    // Skips the magic but keeps the length field, so a length of 256 writes 260 bytes.
    in.seekg(8);
    std::vector<char> buf(len + 4u);
    if (!out || !in.read(buf.data(), static_cast<std::streamsize>(buf.size())) ||
        !out.write(buf.data(), static_cast<std::streamsize>(buf.size())))
        return -1;
    std::snprintf(out_path, static_cast<size_t>(out_len), "%s", part.c_str());
    return 1;
}

int okl_iap_signal_board_process(OBJ_OKL_XBAR_HANDLE *handle, int io_flag, int board, int type, u32 version,
                                 const char *path)
{
    if (path == nullptr)
        return -1;
    int slot = board;
    // Numbers above 17 are fixed boards, accepted only with io_flag 2. They replace the caller's
    // slot and type, so board 205 becomes slot 20, type 53.
    if (board > 17) {
        if (io_flag != 2)
            return -1;
        io_flag = 3;
        if (board == 203 || board == 204 || board == 206) {
            slot = 19;
            type = 48;
        } else if (board == 205) {
            slot = 20;
            type = 53;
        } else {
            return -1;
        }
    }
    syslog(LOG_INFO, "func=[%s]slot %d type %d version 0x%04X: %s", __func__, slot, type, version, path);
    const EM_MATRIX_IO_TYPE dir = static_cast<EM_MATRIX_IO_TYPE>(io_flag);
    // Large enough for "/tmp/", a 127-character name and "-1", which is 134 characters.
    char part[160] = {0};
    const int kind = okl_analize_updatefile(path, part, sizeof(part));
    if (kind < 0)
        return -2;
    int rc;
    if (kind == 1) {
        rc = okl_xbar_iap_card_SubChip(handle, static_cast<u32>(slot), part, static_cast<s16>(type), dir);
        // The extracted image is temporary and goes away whether or not the update succeeded.
        unlink(okl_root_path(part).c_str());
    } else {
        rc = okl_xbar_iap_card_mainCPU(handle, static_cast<u32>(slot), path, static_cast<s16>(type), dir);
    }
    if (rc != 0)
        return -2;
    if (board == 204) {
        okl_xbar_write_register(handle, em_reg_type_fpga, 0, 0x150, 0);
        sleep_ms(1000);
        okl_xbar_write_register(handle, em_reg_type_fpga, 0, 0x150, 1);
    }
    return 0;
}

int okl_iap_subboard_process(OBJ_OKL_XBAR_HANDLE *handle, IAP_CMD_INFO *cmd)
{
    if (cmd == nullptr || (cmd->app_flag != 2 && cmd->port_number != 2))
        return -2;
    // Packs major and minor into four bits each and build into eight: 1.2.3 becomes 0x1203.
    const u32 version = ((static_cast<u32>(cmd->ver_major) & 15) << 4 | (static_cast<u32>(cmd->ver_minor) & 15)) << 8 |
                        (static_cast<u32>(cmd->ver_build) & 255);
    const std::string path = std::string("/tmp/") + cmd->name;
    // Without a type list the slot number alone selects the board, and 255 is passed as type.
    if (cmd->type_number == 0) {
        if (cmd->slot_id == 206)
            okl_xbar_set_devstat(handle, em_matrix_dev_busy);
        const int rc = okl_iap_signal_board_process(handle, 2, cmd->slot_id, 255, version, path.c_str());
        if (cmd->slot_id == 206) {
            okl_xbar_set_devstat(handle, em_matrix_dev_normal);
            // Success for slot 206 is reported as "answer later" instead of 0.
            return rc == 0 ? kAnswerLater : rc;
        }
        return rc;
    }
    okl_xbar_set_devstat(handle, em_matrix_dev_busy);
    // Slot 255 expands to slots 1 to 17, and each slot is tried with every listed type: two types
    // make 34 calls.
    const int first = cmd->slot_id == 255 ? 1 : cmd->slot_id;
    const int last = cmd->slot_id == 255 ? 17 : cmd->slot_id;
    const int types = cmd->type_number < OKL_IAP_TYPES_MAX ? cmd->type_number : OKL_IAP_TYPES_MAX;
    for (int slot = first; slot <= last; ++slot)
        for (int t = 0; t < types; ++t)
            okl_iap_signal_board_process(handle, cmd->app_flag, slot, cmd->type_value[t], version, path.c_str());
    okl_xbar_set_devstat(handle, em_matrix_dev_normal);
    return 0;
}
