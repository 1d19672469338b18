/* Update files: the byte count and sum of a main-CPU image, the analysis of a sub-chip
 * update file (descriptor blocks, program data) and the sending of its descriptors. */
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "okl_prtl_iap.h"
#include "okl_root.h"

namespace {

// Reads update files from the device and prepares them for the card. For a sub-chip file the
// analysis comes first: it checks the layout, records where the custom segments lie and writes the
// program data to a second file. The descriptor sender then reopens the analysed file and uses the
// recorded offsets, so both calls need the same file and the same struct. The layout is a 4-byte
// size, a chain of length-prefixed blocks, a 4-byte data length, and program data up to the end of
// the file.
struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File open_device_path(const char *path, const char *mode)
{
    return File(fopen(okl_root_path(path).c_str(), mode));
}

constexpr u32 kMinProgramSize = 70;
constexpr size_t kCopyChunk = 256;
/* Where an image that sums to 0 keeps its own checksum (big-endian). */
constexpr size_t kEmbeddedCrc = 62;
constexpr size_t kEmbeddedCrcMinChunk = 70;

bool read_exact(FILE *f, u8 *buf, size_t len)
{
    return fread(buf, 1, len, f) == len;
}

bool read_be32(FILE *f, u32 *v)
{
    u8 b[4];
    if (!read_exact(f, b, sizeof(b)))
        return false;
    *v = static_cast<u32>(b[0]) << 24 | static_cast<u32>(b[1]) << 16 | static_cast<u32>(b[2]) << 8 | b[3];
    return true;
}

/* Walks the custom segments of one descriptor block (bytes at file offset base). Each
 * segment is a length byte and that many bytes, all before the block's flag byte; a segment
 * that is empty or runs into the flag byte makes the file malformed. */
bool walk_block(const std::vector<u8> &block, size_t first, u32 base, OKL_STRUCT_IAP_PROGRAM_SEGMENT *obj)
{
    // The block must not be empty, or this subtraction wraps; analyse rejects such lengths before
    // it calls.
    const size_t flag_at = block.size() - 1;
    size_t i = first;
    while (i < flag_at) {
        const size_t seg_len = block[i];
        // In a 70-byte first block the flag is at 69 and segments start at 64. A length of 4 there
        // ends just before the flag and passes; a length of 5 would take in the flag and fails.
        if (seg_len == 0 || i + 1 + seg_len > flag_at) {
            syslog(LOG_ERR, "func=[%s]bad segment at offset %u, length %zu;", __func__,
                   static_cast<unsigned>(base + i), seg_len);
            return false;
        }
        // Segments beyond the tenth are still checked but not recorded, and so are not sent later.
        // The offset is that of the length byte, not of the data.
        if (obj->cus_segment_number < OKL_IAP_CUS_SEGMENT_MAX)
            obj->cus_segment_offset[obj->cus_segment_number++] = static_cast<u32>(base + i);
        i += 1 + seg_len;
    }
    return true;
}

OKL_ERROR analyse(FILE *src, FILE *dst, OKL_STRUCT_IAP_PROGRAM_SEGMENT *obj)
{
    // Sets the segment counter to 0 before walk_block adds to it. The two card_max fields are
    // cleared as well, so a caller has to fill them in after the analysis.
    memset(obj, 0, sizeof(*obj));
    u32 program_size;
    if (!read_be32(src, &program_size) || program_size < kMinProgramSize)
        return em_err_inparam;
    obj->program_size = program_size;

    u8 l1;
    // The first block needs at least 65 bytes: the 64 fixed ones and the flag.
    if (!read_exact(src, &l1, 1) || l1 <= OKL_IAP_FIX_SEGMENT_LEN)
        return em_err_inparam;
    std::vector<u8> block(l1);
    if (!read_exact(src, block.data(), block.size()))
        return em_err_inparam;
    memcpy(obj->fix_segment, block.data(), OKL_IAP_FIX_SEGMENT_LEN);
    // Four size bytes and one length byte come before the first block.
    u32 offset = 5;
    if (!walk_block(block, OKL_IAP_FIX_SEGMENT_LEN, offset, obj))
        return em_err_inparam;
    offset += l1;
    // A last byte other than 0 announces another block. With a first block of 70 bytes its length
    // byte is at offset 75 and its data start at 76; with a flag of 0 the data length is at 75 and
    // the program data start at 79.
    while (block.back() != 0) {
        u8 lk;
        if (!read_exact(src, &lk, 1) || lk == 0)
            return em_err_inparam;
        offset += 1;
        block.assign(lk, 0);
        if (!read_exact(src, block.data(), block.size()))
            return em_err_inparam;
        if (!walk_block(block, 0, offset, obj))
            return em_err_inparam;
        offset += lk;
    }

    u32 data_len;
    if (!read_be32(src, &data_len))
        return em_err_inparam;
    offset += 4;
    syslog(LOG_DEBUG, "func=[%s]program   = %d ;", __func__, static_cast<int>(data_len));
    obj->program_data_len = data_len;
    obj->program_data_start = offset;

    u32 count = 0;
    u16 sum = 0;
    u8 chunk[kCopyChunk];
    size_t got;
    // The first pass only counts and sums, because the whole sum must be known before the first
    // chunk can be written.
    while ((got = fread(chunk, 1, sizeof(chunk), src)) > 0) {
        count += static_cast<u32>(got);
        for (size_t i = 0; i < got; ++i)
            sum = static_cast<u16>(sum + chunk[i]);
    }
    // The data must reach exactly to the end of the file; missing or extra bytes both fail here,
    // before anything is written to dst.
    if (count != data_len) {
        syslog(LOG_ERR, "func=[%s]program true size  = %d ;", __func__, static_cast<int>(count));
        return em_err_inparam;
    }

    obj->program_data_reng = sum;
    if (fseek(src, static_cast<long>(obj->program_data_start), SEEK_SET) != 0)
        return em_err_read;
    bool first = true;
    while ((got = fread(chunk, 1, sizeof(chunk), src)) > 0) {
        /* An image summing to 0 carries its checksum itself, which is then blanked. */
        if (first && sum == 0 && got > kEmbeddedCrcMinChunk) {
            // Stored bytes 12 34 give checksum 0x1234, and a stored 0 is reported as 1. Only the
            // copy in dst gets the zeros; the source file keeps its bytes.
            u16 crc = static_cast<u16>(chunk[kEmbeddedCrc] << 8 | chunk[kEmbeddedCrc + 1]);
            obj->program_data_reng = crc == 0 ? 1 : crc;
            chunk[kEmbeddedCrc] = 0;
            chunk[kEmbeddedCrc + 1] = 0;
        }
        first = false;
        if (fwrite(chunk, 1, got, dst) != got)
            return em_err_write;
    }
    return em_success;
}

} // namespace

OKL_ERROR okl_inner_prtl_update_get_upfile_infor(const char *filepath, u32 *upfile_size, u16 *upfile_crc)
{
    if (!filepath || !upfile_size || !upfile_crc)
        return em_err_inparam;
    File f = open_device_path(filepath, "rb");
    if (!f)
        return em_err_open;
    u32 count = 0;
    u16 sum = 0;
    u8 chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), f.get())) > 0) {
        count += static_cast<u32>(got);
        // The sum wraps at 16 bits: 0xFFFF plus 2 gives 1. An empty file gives size 0 and sum 0.
        for (size_t i = 0; i < got; ++i)
            sum = static_cast<u16>(sum + chunk[i]);
    }
    *upfile_size = count;
    *upfile_crc = sum;
    return em_success;
}

OKL_ERROR okl_inner_prtl_analyse_segment(const char *filepath, OKL_STRUCT_IAP_PROGRAM_SEGMENT *pgm_segment_obj,
                                         const char *tmppath)
{
    if (!filepath || !pgm_segment_obj || !tmppath)
        return em_err_inparam;
    syslog(LOG_DEBUG, "func=[%s]OPEN start;", __func__);
    File src = open_device_path(filepath, "rb");
    if (!src)
        return em_err_open;
    syslog(LOG_DEBUG, "func=[%s]OPEN src OK ;", __func__);
    // This mode empties an existing file, so the source is opened first: if it is missing, the old
    // copy stays as it was.
    File dst = open_device_path(tmppath, "wb+");
    if (!dst)
        return em_err_open;
    return analyse(src.get(), dst.get(), pgm_segment_obj);
}

OKL_ERROR okl_ex_iap_updata_subboard_chip_check(const char *filepath, OKL_STRUCT_IAP_PROGRAM_SEGMENT *pgm_segment_obj)
{
    if (!filepath || !pgm_segment_obj)
        return em_err_inparam;
    File f = open_device_path(filepath, "rb");
    if (!f)
        return em_err_open;
    // Cleared in the caller's struct, so the two bytes stay zero after the call.
    pgm_segment_obj->fix_segment[61] = 0;
    pgm_segment_obj->fix_segment[62] = 0;
    OKL_ERROR r = okl_inner_prtl_send_des_seg(OKL_IAP_FIX_SEGMENT_LEN, pgm_segment_obj->fix_segment);
    if (r != em_success)
        return r;
    int segments = pgm_segment_obj->cus_segment_number;
    if (segments > OKL_IAP_CUS_SEGMENT_MAX)
        segments = OKL_IAP_CUS_SEGMENT_MAX;
    for (int i = 0; i < segments; ++i) {
        u8 seg[OKL_IAP_CUS_SEGMENT_LEN_MAX];
        u8 len;
        // Goes to the recorded length byte and reads the length again, as the struct holds only
        // offsets.
        if (fseek(f.get(), static_cast<long>(pgm_segment_obj->cus_segment_offset[i]), SEEK_SET) != 0 ||
            !read_exact(f.get(), &len, 1))
            return em_err_read;
        // The limit protects seg and matches what one descriptor frame can hold. The analysis
        // accepts longer segments, so such a file passes there and stops here.
        if (len == 0 || len > OKL_IAP_CUS_SEGMENT_LEN_MAX || !read_exact(f.get(), seg, len))
            return em_err_read;
        // The first refused segment ends the call; the descriptors before it have already been
        // sent.
        r = okl_inner_prtl_send_des_seg(len, seg);
        if (r != em_success)
            return r;
    }
    return em_success;
}
