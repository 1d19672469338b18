// Service access of the module family: raw card-link frames to a slot, EPLD and
// switch-chip registers, the version records of okl_version and the firmware's commit text.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "okl_basetool.h"
#include "okl_cmdset_devcmd.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_net_intra.h"
#include "okl_root.h"

using oklq7::Scan;

namespace {

constexpr int kDbgDataMax = 139;    // one inner frame: its count byte and frame length
constexpr int kDbgReplyMax = 2049;
constexpr int kDbgDumpMax = 560;
constexpr size_t kRecordNameMax = 127;
constexpr char kCommitFile[] = "/nandflash/.commit";

// "FPGA," or "SWCHIP,": the register type, -1 otherwise.
int reg_type(Scan &sc)
{
    // The comma is part of the word, so after a match the scanner stands on the first address
    // field.
    if (sc.word("FPGA,"))
        return em_reg_type_fpga;
    if (sc.word("SWCHIP,"))
        return em_reg_type_swchip;
    return -1;
}

// "0X" and hex digits.
bool hex_field(Scan &sc, long long &v)
{
    if (!sc.word("0X"))
        return false;
    // The digits are read through a copy of the position, and the scanner is moved behind them
    // only once they have parsed.
    const char *p = sc.rest();
    if (!oklq7::scan_hex(p, v))
        return false;
    sc = Scan(p);
    return true;
}

// Page and register are cut to 16 bits just as reg_command cuts them for the access, so the reply
// names the register really addressed: page 0x12345 is used and shown as 0x2345.
void reg_reply(OBJ_Q7_MSG *s, int type, long long page, long long reg, int value)
{
    okl_cmdset_s_back(s, oklq7::fmt("%s,0x%04X,0x%04X,0x%02X", type == em_reg_type_fpga ? "FPGA" : "SWCHIP",
                                    static_cast<unsigned>(page & 0xFFFF), static_cast<unsigned>(reg & 0xFFFF),
                                    static_cast<unsigned>(value & 0xFF))
                             .c_str());
}

void reg_command(OBJ_Q7_MSG *s, bool write)
{
    Scan sc(s->commandMessage.currentParameters);
    const int type = reg_type(sc);
    long long page = 0, reg = 0, value = 0;
    bool ok = type >= 0 && hex_field(sc, page) && sc.lit(',') && hex_field(sc, reg);
    // A written value must fit one byte, so the cast to u8 further down loses nothing.
    if (write)
        ok = ok && sc.lit(',') && hex_field(sc, value) && oklq7::in_range(value, 0, 255);
    if (!(ok && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    const auto t = static_cast<EM_MATRIX_REGISTER_TYPE>(type);
    const u16 pg = static_cast<u16>(page & 0xFFFF);
    const u16 rg = static_cast<u16>(reg & 0xFFFF);
    const int rc = write ? okl_xbar_write_register(h, t, pg, rg, static_cast<u8>(value))
                         : okl_xbar_read_register(h, t, pg, rg);
    // A read returns the register's value in rc, a write only its status; negative means failure
    // for both. The reply to a write therefore repeats the requested value and isn't a read-back.
    if (rc < 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    reg_reply(s, type, page, reg, write ? static_cast<int>(value) : rc);
}

// Reading and writing a version record both pass the name through here, so a record set as ABC is
// found again as abc. The lambda takes unsigned char because tolower is undefined for negative
// char values.
std::string lower(std::string t)
{
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return t;
}

// Names that okl_version would take as its own options or its list request.
bool reserved_name(const std::string &name) { return name == "*" || name[0] == '-'; }

}  // namespace

extern "C" void okl_cmdset_get_module_dbg(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string params = oklq7::bare(s->commandMessage.currentParameters);
    const size_t c1 = params.find(',');
    if (c1 == std::string::npos) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_NOCMD);
        return;
    }
    const long long slot = oklq7::lead_num(params.c_str());
    if (!oklq7::in_range(slot, 1, 24)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const size_t c2 = params.find(',', c1 + 1);
    if (c2 == std::string::npos) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_NOCMD);
        return;
    }
    const u8 cmd = okl_btool_oneByteHEXStringToByte(params.c_str() + c1 + 1);
    const std::string hex = params.substr(c2 + 1);
    // The buffer is far larger than the 139 bytes allowed, so a list that is somewhat too long is
    // counted in full and refused below.
    std::vector<u8> data(1025);
    int count = 0;
    okl_btool_scanef_hex_array(hex.c_str(), nullptr, data.data(), static_cast<int>(data.size()), &count);
    // The data travel in one inner frame behind its one count byte.
    if (cmd == 0xEB || count < 1 || count > kDbgDataMax) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // Head 0xEB 0x5F, command, count, data, then 0xA5 as the closing byte. Command 0x10 with data
    // 01 02 gives EB 5F 10 02 01 02 A5; the longest frame has 4 + 139 + 1 = 144 bytes.
    std::vector<u8> frame = {0xEB, 0x5F, cmd, static_cast<u8>(count)};
    frame.insert(frame.end(), data.begin(), data.begin() + count);
    frame.push_back(0xA5);
    std::vector<u8> reply(kDbgReplyMax);
    const int n = okl_xbar_bypass_slot_oklCommand(okl_cmdset_dll(s), static_cast<u32>(slot), frame.data(),
                                                  static_cast<u16>(frame.size()), reply.data(),
                                                  static_cast<u16>(reply.size()), 3000);
    // Shorter than a frame's head and check byte there is nothing to show.
    if (n < 5) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    std::vector<char> dump(kDbgDumpMax);
    // Skips the four head bytes and leaves out the last byte, hence n - 5: a reply of 7 bytes
    // shows 2. With n = 5 no data is left to show.
    okl_btool_sprintf_hex_array(dump.data(), kDbgDumpMax, reply.data() + 4, n - 5, " ");
    okl_cmdset_s_back(s, oklq7::fmt("%lld,%02X,%s", slot, cmd, dump.data()).c_str());
}

extern "C" void okl_cmdset_get_module_reg(OBJ_Q7_MSG *s)
{
    if (s != nullptr)
        reg_command(s, false);
}

extern "C" void okl_cmdset_set_module_reg(OBJ_Q7_MSG *s)
{
    if (s != nullptr)
        reg_command(s, true);
}

extern "C" void okl_cmdset_get_ext_module_version_all(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    std::vector<char> back(64 * 1024);
    const char *argv[] = {"okl_version", "--all", nullptr};
    int sent = 0;
    if (okl_btool_run_argv_back(argv, back.data(), static_cast<int>(back.size()), nullptr) > 0) {
        const char *p = back.data();
        while (*p != '\0') {
            const char *e = std::strchr(p, '\n');
            std::string line(p, e ? static_cast<size_t>(e - p) : std::strlen(p));
            // The position must advance by the raw length, before the carriage return is erased.
            // For "abc\r\n" line holds 4 characters and p moves 5; measured after the erase it
            // would stop on the line feed.
            p += line.size() + (e ? 1 : 0);
            line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }),
                       line.end());
            if (line.size() > 5) {
                okl_cmdset_s_back(s, line.c_str());
                ++sent;
            }
        }
    }
    // Covers both a run that delivered nothing and output without a line longer than five
    // characters, so the client gets an answer in either case.
    if (sent == 0)
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
}

extern "C" void okl_cmdset_get_ext_module_version(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string name = lower(oklq7::bare(s->commandMessage.currentParameters));
    if (name.empty()) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // Has to come before the reserved_name test, which would refuse the "*".
    if (name == "*") {
        okl_cmdset_get_ext_module_version_all(s);
        return;
    }
    if (reserved_name(name) || name.size() > kRecordNameMax) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    int major = 0, minor = 0, build = 0;
    okl_xbar_app_get_version(name.c_str(), &major, &minor, &build);
    okl_cmdset_s_back(s, oklq7::fmt("%s,%d.%d.%d", name.c_str(), major, minor, build).c_str());
}

extern "C" void okl_cmdset_set_ext_module_version(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string params = s->commandMessage.currentParameters;
    const size_t comma = params.find(',');
    // The first comma ends the name, so a name can't contain one; a comma at position 0 would
    // leave it empty.
    if (comma == std::string::npos || comma == 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    Scan sc(params.c_str() + comma + 1);
    long long a = 0, b = 0, c = 0;
    if (!(sc.num(a) && sc.lit('.') && sc.num(b) && sc.lit('.') && sc.num(c) && sc.end())) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    const std::string name = lower(params.substr(0, comma));
    // The limits match the two, two and four digits to which version_text pads, so a record set
    // here keeps its width in the module commands.
    if (!oklq7::in_range(a, 0, 99) || !oklq7::in_range(b, 0, 99) || !oklq7::in_range(c, 0, 9999) ||
        reserved_name(name) || name.size() > kRecordNameMax) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    okl_xbar_app_set_version(name.c_str(), static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
    okl_cmdset_s_back(s, oklq7::fmt("%s,%lld.%lld.%lld", name.c_str(), a, b, c).c_str());
}

extern "C" void okl_cmdset_get_ext_commit(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string path = okl_root_path(kCommitFile);
    oklq7::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "func=[%s]open %s: %s", __func__, kCommitFile, strerror(errno));
        okl_cmdset_s_err(s, OKL_Q7_ERR_FILE);
        return;
    }
    // READY and OK enclose the raw file bytes, so the client can tell the text from the replies;
    // an empty file gives just these two.
    okl_cmdset_s_back(s, "READY");
    char piece[64];
    for (;;) {
        const ssize_t n = read(fd.get(), piece, sizeof(piece));
        // A read interrupted by a signal is repeated; without this the text would end early.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        okl_cmdset_write_raw(s, piece, static_cast<int>(n));
    }
    fd.reset();
    okl_cmdset_s_back(s, "OK");
}
