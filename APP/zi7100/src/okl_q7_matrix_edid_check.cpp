// EDID checks and repairs of the EDID commands, the destination bitmap and the device's
// notice scripts.
#include <syslog.h>

#include <cctype>
#include <string>

#include "okl_basetool.h"
#include "okl_q7_matrix_edid_intra.h"

namespace {

constexpr int kBlock = 128;
constexpr int kEdidLen = 256;
constexpr int kExtCount = 126;
// Ten digits are 40 bits, more than the 34 ports need, so edid_bitmap also checks the value
// itself.
constexpr int kMaxBitmapDigits = 10;
constexpr int kPortsMax = 34;

const unsigned char kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The checksum byte block (0 or 1) needs.
u8 checksum_of(const u8 *edid, int block)
{
    unsigned sum = 0;
    for (int i = 0; i < kBlock - 1; ++i)
        sum += edid[block * kBlock + i];
    // Makes the block's 128 bytes add up to 0 modulo 256. A sum ending in 0xF0 gives 0x10; one
    // ending in 0x00 gives 0x100, which the last mask turns into 0.
    return static_cast<u8>((0x100 - (sum & 0xFF)) & 0xFF);
}

void run_script(const std::vector<std::string> &args)
{
    std::vector<const char *> argv;
    // The pointers borrow the strings in args, which stay alive until the call returns. The null
    // pointer ends the list.
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    okl_btool_run_argv(argv.data());
}

}  // namespace

namespace oklq7 {

bool edid_bitmap(const std::string &text, std::string &normalised, u64 &bits)
{
    if (text.empty() || text.size() > kMaxBitmapDigits)
        return false;
    u64 v = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        v = v << 4 | static_cast<u64>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                  : std::toupper(c) - 'A' + 10);
    }
    // Port 34 alone is "200000000", the highest single bit allowed; "400000000" is refused, as is
    // 0. The outputs are set only on success. "f" gives bits 15 and the normalised form "0F".
    if (v == 0 || (v >> kPortsMax) != 0)
        return false;
    normalised = text.size() % 2 ? "0" + text : text;
    for (char &c : normalised)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bits = v;
    return true;
}

}  // namespace oklq7

int okl_cmdset_CountEDIDCRC(u8 *edid, int block)
{
    if (edid == nullptr || block < 0 || block > 1)
        return -1;
    const u8 sum = checksum_of(edid, block);
    // Besides returning the checksum, this stores it in the block's last byte, 127 or 255.
    edid[block * kBlock + kBlock - 1] = sum;
    return sum;
}

int okl_cmdset_ediddata_is_valid(u8 *edid, int size)
{
    if (edid == nullptr || (size != kBlock && size != kEdidLen))
        return -1;
    for (int i = 0; i < 8; ++i)
        if (edid[i] != kHeader[i]) {
            syslog(LOG_ERR, "func=[%s]EDID Data Header Error! \n", __func__);
            return -1;
        }
    // An extension announced but not sent is a wrong block count too.
    if (edid[kExtCount] > 1 || (size == kBlock && edid[kExtCount] != 0)) {
        syslog(LOG_ERR, "func=[%s]EDID Don't support Block_3! \n", __func__);
        return -4;
    }
    // With 256 bytes and an extension count of 0, the second half is not examined.
    const int blocks = size == kEdidLen && edid[kExtCount] == 1 ? 2 : 1;
    if (edid[54] == 0 && edid[55] == 0)
        return -1;
    if (blocks == 2) {
        if (edid[128] != 0x02 || edid[129] != 0x03)
            return -1;
        // The offset of the detailed timings. 109 is the highest that leaves room for one 18-byte
        // timing before the checksum at 127.
        if (edid[130] < 4 || edid[130] > 109)
            return -2;
        if ((edid[131] & 0x0F) > 7)
            return -3;
        if (edid[254] != 0)
            return -4;
    }
    int rc = 0;
    for (int b = 0; b < blocks; ++b) {
        // The stored byte is read first because the call below overwrites it. After a -6 both
        // checksums are therefore correct, and checking again succeeds.
        const u8 stored = edid[b * kBlock + kBlock - 1];
        if (stored != static_cast<u8>(okl_cmdset_CountEDIDCRC(edid, b))) {
            syslog(LOG_ERR, "func=[%s]EDID Data Block_%d Redun Error! \n", __func__, b + 1);
            rc = -6;
        }
    }
    return rc;
}

void okl_cmdset_update_ediddata_blocknum(u8 *edid, int size)
{
    if (edid == nullptr)
        return;
    if (size == kBlock) {
        edid[kExtCount] = 0;
        okl_cmdset_CountEDIDCRC(edid, 0);
    } else if (size == kEdidLen) {
        // Also clears byte 254, which the check reports with the same verdict as a wrong block
        // count.
        edid[kExtCount] = 1;
        edid[254] = 0;
        okl_cmdset_CountEDIDCRC(edid, 0);
        okl_cmdset_CountEDIDCRC(edid, 1);
    }
}

void okl_cmdset_update_ediddata_block2_offset(u8 *edid, int len)
{
    if (edid == nullptr || len < kEdidLen)
        return;
    // Walk the data blocks; the walk never reads past the block's end.
    int pos = 132;
    // A data block's first byte has its type in the top three bits and its length in the low five.
    // 0x23 at 132 has length 3 and leads to 136; a zero there ends the walk with offset 8.
    while (pos <= 236 && (edid[pos] >> 5) != 0)
        pos += 1 + (edid[pos] & 31);
    if (pos > 236)
        return;
    edid[130] = static_cast<u8>(pos - kBlock);
    okl_cmdset_CountEDIDCRC(edid, 1);
}

void okl_cmdset_update_ediddata_block2_DIDsnum(u8 *edid, int len)
{
    if (edid == nullptr || len < kEdidLen)
        return;
    // Counts the 18-byte timings that fit before the checksum: offset 4 gives 123 / 18 = 6. The
    // upper four bits of byte 131 are kept.
    const int n = (127 - static_cast<int>(edid[130])) / 18;
    if (n > 0 && n < 16) {
        edid[131] = static_cast<u8>((edid[131] & 0xF0) | n);
        okl_cmdset_CountEDIDCRC(edid, 1);
    }
}

int okl_cmdset_update_ediddata_block2(OBJ_OKL_XBAR_HANDLE *handle, u8 *edid, int len)
{
    if (handle == nullptr || edid == nullptr || len < kEdidLen)
        return -1;
    std::vector<u8> def(kEdidLen, 0xFF);
    // The default is read before edid is touched, so a failure leaves the caller's data unchanged.
    if (okl_xbar_get_port_real_edid(handle, 0, em_matrix_edid_default, def.data(), kEdidLen) != 0)
        return -1;
    edid[kExtCount] = 1;
    // The new extension count changes the base block's sum, so its checksum is renewed too.
    okl_cmdset_CountEDIDCRC(edid, 0);
    for (int i = kBlock; i < kEdidLen; ++i)
        edid[i] = def[static_cast<size_t>(i)];
    okl_cmdset_CountEDIDCRC(edid, 1);
    return 0;
}

void okl_dup_bcast_edid_cpedid(int src_type, int src_port, int dst_port, int safe)
{
    std::vector<std::string> args = {"okl_echo_cpedid", std::to_string(src_type), std::to_string(src_port),
                                     std::to_string(dst_port)};
    // A negative flag leaves the argument out, whereas the LDEDID notice passes 0 for it.
    if (safe >= 0)
        args.push_back(std::to_string(safe));
    run_script(args);
}

void okl_dup_bcast_edid_ldedid(int size, int dst_port, int safe)
{
    run_script({"okl_echo_ldedid", std::to_string(size), std::to_string(dst_port), std::to_string(safe < 0 ? 0 : safe)});
}
