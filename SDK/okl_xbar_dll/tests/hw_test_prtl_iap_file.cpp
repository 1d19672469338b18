// Update files: byte count and sum, sub-chip file analysis and the descriptor segments.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>

#include "hw_fake_card.h"
#include "okl_inner_prtl_form.h"
#include "temp_root.h"

namespace {

// Walks from byte 3 down to byte 0, so the most significant byte goes first: 5000 (0x1388) becomes
// 00 00 13 88. Both 32-bit fields of an update file, the program size and the data length, are
// written through here.
void put_be32(Bytes &b, u32 v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<u8>(v >> (8 * i)));
}

// Each byte is 0x40 plus its index, so no two of the 64 are equal and a shifted or reordered copy
// fails the comparison.
Bytes fixed_descriptor()
{
    Bytes d(64);
    for (int i = 0; i < 64; ++i)
        d[i] = static_cast<u8>(0x40 + i);
    return d;
}

// A custom segment: its length byte and bytes.
Bytes segment(u8 len, u8 fill)
{
    // The braces make a one-element vector holding len; parentheses would make len zero bytes
    // instead.
    Bytes s = {len};
    s.insert(s.end(), len, fill);
    return s;
}

// A sub-chip update file from its blocks (each without its length byte, flag byte included).
Bytes update_file(u32 program_size, const std::vector<Bytes> &blocks, u32 data_len_field, const Bytes &data)
{
    Bytes f;
    put_be32(f, program_size);
    for (const Bytes &b : blocks) {
        // The length is narrowed to one byte, so a block must stay within 255 bytes or the written
        // length no longer matches it.
        f.push_back(static_cast<u8>(b.size()));
        f.insert(f.end(), b.begin(), b.end());
    }
    // The length field is a separate argument and not data.size(), which lets the malformed cases
    // declare 21 or 19 bytes for 20 bytes of data.
    put_be32(f, data_len_field);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Appends the segments in order and the flag last. The tests use flag 1 when another block follows
// and 0 on the final one. Further blocks pass an empty head, as only the first carries the fixed
// descriptor.
Bytes block(Bytes head, std::initializer_list<Bytes> segs, u8 flag)
{
    for (const Bytes &s : segs)
        head.insert(head.end(), s.begin(), s.end());
    head.push_back(flag);
    return head;
}

Bytes program(size_t n)
{
    Bytes d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = static_cast<u8>(i * 13 + 1);
    return d;
}

// Adds in 32 bits and keeps the low 16, the same wrap-around the tests expect in
// program_data_reng.
u16 sum16(const Bytes &d)
{
    return static_cast<u16>(std::accumulate(d.begin(), d.end(), 0u));
}

class UpdateFile : public ::testing::Test {
protected:
    void write(const Bytes &b)
    {
        // The stream is a temporary, so it is flushed and closed at the end of the statement,
        // before the analysis opens the file. Opening also truncates, so a shorter file leaves
        // nothing of an earlier one behind.
        std::ofstream(root.path(kFile), std::ios::binary).write(reinterpret_cast<const char *>(b.data()), b.size());
    }
    Bytes copied()
    {
        std::ifstream in(root.path(kTmp), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Passes the plain paths, while write() and copied() map the same names through root.path. seg
    // is reused by repeated calls in one test, so each analysis has to overwrite the previous
    // results.
    int analyse() { return okl_inner_prtl_analyse_segment(kFile, &seg, kTmp); }

    static constexpr const char *kFile = "/tmp/subchip.bin";
    static constexpr const char *kTmp = "/tmp/subchip.tmp";
    okltest::TempRoot root;
    OKL_STRUCT_IAP_PROGRAM_SEGMENT seg{};
};

TEST_F(UpdateFile, ByteCountAndSumOfAnImage)
{
    Bytes image(70000, 0xFF);
    write(image);
    u32 size = 0;
    u16 crc = 0;
    ASSERT_EQ(okl_inner_prtl_update_get_upfile_infor(kFile, &size, &crc), 0);
    EXPECT_EQ(size, 70000u);
    // 70000 * 255 is 17850000, which leaves 24208 (0x5E90) in 16 bits, so the image is large
    // enough to prove the wrap.
    EXPECT_EQ(crc, static_cast<u16>(70000u * 0xFF));
    EXPECT_EQ(okl_inner_prtl_update_get_upfile_infor("/tmp/missing.bin", &size, &crc), em_err_open);
    EXPECT_EQ(okl_inner_prtl_update_get_upfile_infor(kFile, nullptr, &crc), em_err_inparam);
}

TEST_F(UpdateFile, OneBlockWithOneSegment)
{
    const Bytes data = program(300);
    write(update_file(5000, {block(fixed_descriptor(), {segment(4, 0xAB)}, 0)}, 300, data));
    ASSERT_EQ(analyse(), 0);
    EXPECT_EQ(seg.program_size, 5000u);
    EXPECT_EQ(Bytes(seg.fix_segment, seg.fix_segment + 64), fixed_descriptor());
    EXPECT_EQ(seg.cus_segment_number, 1);
    // Four size bytes and one length byte put block 1 at 5, and its 64 fixed bytes end at 68. The
    // recorded offset is that of the segment's length byte, not of its first content byte.
    EXPECT_EQ(seg.cus_segment_offset[0], 69u);
    // The segment fills 69 to 73, the flag is at 74 and the data length at 75 to 78, so the data
    // starts at 79.
    EXPECT_EQ(seg.program_data_start, 79u);
    EXPECT_EQ(seg.program_data_len, 300u);
    EXPECT_EQ(seg.program_data_reng, sum16(data));
    EXPECT_EQ(copied(), data);
}

TEST_F(UpdateFile, FurtherBlocksCountTheirOffsetsFromTheFileStart)
{
    const Bytes data = program(10);
    write(update_file(70,
                      {block(fixed_descriptor(), {segment(2, 1)}, 1), block({}, {segment(3, 2), segment(1, 3)}, 1),
                       block({}, {}, 0)},
                      10, data));
    ASSERT_EQ(analyse(), 0);
    ASSERT_EQ(seg.cus_segment_number, 3);
    // Block 1 at offset 5 (64 fixed, segment at 69, flag at 72); block 2's length byte at 73.
    EXPECT_EQ(seg.cus_segment_offset[0], 69u);
    EXPECT_EQ(seg.cus_segment_offset[1], 74u);
    EXPECT_EQ(seg.cus_segment_offset[2], 78u);
    // Block 2's flag is at 80, block 3 is a length byte at 81 and a flag at 82, and the data
    // length takes 83 to 86.
    EXPECT_EQ(seg.program_data_start, 87u);
    EXPECT_EQ(copied(), data);
}

TEST_F(UpdateFile, OnlyTenSegmentsAreRecorded)
{
    Bytes b = fixed_descriptor();
    for (int i = 0; i < 12; ++i) {
        const Bytes s = segment(1, static_cast<u8>(i));
        b.insert(b.end(), s.begin(), s.end());
    }
    b.push_back(0);
    write(update_file(100, {b}, 5, program(5)));
    ASSERT_EQ(analyse(), 0);
    // Twelve segments are present, yet the file is accepted and the count stops at 10. Each takes
    // two bytes, so the tenth lies at 69 + 18 = 87.
    EXPECT_EQ(seg.cus_segment_number, 10);
    EXPECT_EQ(seg.cus_segment_offset[9], 69u + 2 * 9);
}

TEST_F(UpdateFile, MalformedFilesAreRefused)
{
    const Bytes data = program(20);
    struct {
        const char *what;
        Bytes file;
    } cases[] = {
        {"data shorter than its length field", update_file(100, {block(fixed_descriptor(), {}, 0)}, 21, data)},
        {"data longer than its length field", update_file(100, {block(fixed_descriptor(), {}, 0)}, 19, data)},
        {"program size under 70", update_file(69, {block(fixed_descriptor(), {}, 0)}, 20, data)},
        {"first block without room for its flag", update_file(100, {fixed_descriptor()}, 20, data)},
        {"empty segment", update_file(100, {block(fixed_descriptor(), {Bytes{0}}, 0)}, 20, data)},
        {"segment running into the flag", update_file(100, {block(fixed_descriptor(), {Bytes{3, 1, 1}}, 0)}, 20, data)},
        {"segment running past its block", [&] {
             // Flag 1 announces a second block. That block's segment claims 9 bytes, but only one
             // byte and the flag follow.
             Bytes b = block(fixed_descriptor(), {}, 1);
             return update_file(100, {b, Bytes{9, 1, 0}}, 20, data);
         }()},
        {"empty further block", update_file(100, {block(fixed_descriptor(), {}, 1), Bytes{}}, 20, data)},
        {"truncated block", [&] {
             Bytes f;
             put_be32(f, 100);
             // The length byte promises 80 bytes and only 40 follow.
             f.push_back(80);
             f.insert(f.end(), 40, 0);
             return f;
         }()},
        {"no data length", [&] {
             Bytes f = update_file(100, {block(fixed_descriptor(), {}, 0)}, 0, {});
             // Cuts the four-byte data length in half, so the file ends inside the field.
             f.resize(f.size() - 2);
             return f;
         }()},
    };
    for (const auto &c : cases) {
        write(c.file);
        EXPECT_EQ(analyse(), em_err_inparam) << c.what;
    }
}

TEST_F(UpdateFile, ImageSummingToZeroCarriesItsOwnChecksum)
{
    Bytes data(100, 0x00);
    data[62] = 0x12;
    data[63] = 0x34;
    // 0x12 + 0x34 is 70, so 65466 is missing to reach 0x10000. The loop appends 256 bytes of 0xFF
    // and one of 0xBA, giving 357 bytes whose 16-bit sum is 0.
    u32 rest = (0x10000u - sum16(data)) & 0xFFFF;
    while (rest > 0) {
        const u8 b = static_cast<u8>(std::min<u32>(rest, 0xFF));
        data.push_back(b);
        rest -= b;
    }
    ASSERT_EQ(sum16(data), 0);
    write(update_file(100, {block(fixed_descriptor(), {}, 0)}, static_cast<u32>(data.size()), data));
    ASSERT_EQ(analyse(), 0);
    EXPECT_EQ(seg.program_data_reng, 0x1234);
    Bytes want = data;
    // The checksum is taken from bytes 62 and 63, high byte first, and both are zeroed in the
    // copy.
    want[62] = want[63] = 0;
    EXPECT_EQ(copied(), want);

    // An embedded checksum of 0 is sent as 1; a short image keeps the plain sum.
    Bytes zero(80, 0);
    write(update_file(100, {block(fixed_descriptor(), {}, 0)}, 80, zero));
    ASSERT_EQ(analyse(), 0);
    EXPECT_EQ(seg.program_data_reng, 1);
    Bytes small(70, 0);
    write(update_file(100, {block(fixed_descriptor(), {}, 0)}, 70, small));
    ASSERT_EQ(analyse(), 0);
    EXPECT_EQ(seg.program_data_reng, 0);
}

TEST_F(UpdateFile, MissingFilesAndArguments)
{
    // Nothing has been written yet, so the open of the source file fails. The next call has a
    // valid source and fails on the destination instead.
    EXPECT_EQ(analyse(), em_err_open);
    write(update_file(100, {block(fixed_descriptor(), {}, 0)}, 0, {}));
    EXPECT_EQ(okl_inner_prtl_analyse_segment(kFile, &seg, "/no/such/dir/tmp"), em_err_open);
    EXPECT_EQ(okl_inner_prtl_analyse_segment(nullptr, &seg, kTmp), em_err_inparam);
    EXPECT_EQ(okl_inner_prtl_analyse_segment(kFile, nullptr, kTmp), em_err_inparam);
}

class Descriptors : public UpdateFile {
protected:
    FakeCard card;
};

TEST_F(Descriptors, FixedDescriptorThenEachSegment)
{
    write(update_file(100, {block(fixed_descriptor(), {segment(2, 0x11)}, 1), block({}, {segment(3, 0x22)}, 0)}, 4,
                      program(4)));
    ASSERT_EQ(analyse(), 0);
    for (int i = 0; i < 3; ++i)
        card.reply(card_frame(0x20, {0x05, 0xFA, 0x01}));
    ASSERT_EQ(okl_ex_iap_updata_subboard_chip_check(kFile, &seg), 0);
    const auto frames = card.requests();
    ASSERT_EQ(frames.size(), 3u);
    Bytes fix = fixed_descriptor();
    // Bytes 61 and 62 go out as zero although the file holds 0x7D and 0x7E there.
    fix[61] = fix[62] = 0;
    // The length byte counts the 0x05 and the descriptor: 1 + 64 = 65 here, then 3 and 4 for the
    // segments of two and three bytes.
    Bytes want = {0xEB, 0x5F, 0x20, 65, 0x05};
    want.insert(want.end(), fix.begin(), fix.end());
    want.push_back(0xA5);
    EXPECT_EQ(frames[0], want);
    EXPECT_EQ(frames[1], (Bytes{0xEB, 0x5F, 0x20, 3, 0x05, 0x11, 0x11, 0xA5}));
    EXPECT_EQ(frames[2], (Bytes{0xEB, 0x5F, 0x20, 4, 0x05, 0x22, 0x22, 0x22, 0xA5}));
}

TEST_F(Descriptors, RefusalsStopTheSending)
{
    write(update_file(100, {block(fixed_descriptor(), {segment(2, 0x11)}, 0)}, 4, program(4)));
    ASSERT_EQ(analyse(), 0);
    card.reply(card_frame(0x20, {0x05, 0xFA, 0x02}));
    EXPECT_EQ(okl_ex_iap_updata_subboard_chip_check(kFile, &seg), em_err_inprtl_com_noiap);
    // The descriptor also had a segment to send, so a single request proves that nothing followed
    // the refusal.
    EXPECT_EQ(card.requests().size(), 1u);

    // A segment too long for one descriptor frame.
    write(update_file(100, {block(fixed_descriptor(), {}, 1), block({}, {segment(200, 0x33)}, 0)}, 4, program(4)));
    ASSERT_EQ(analyse(), 0);
    // One reply is enough: the fixed descriptor is accepted, and the 200-byte segment fails before
    // a second answer is needed.
    card.reply(card_frame(0x20, {0x05, 0xFA, 0x01}));
    EXPECT_EQ(okl_ex_iap_updata_subboard_chip_check(kFile, &seg), em_err_read);
    EXPECT_EQ(okl_ex_iap_updata_subboard_chip_check("/tmp/missing.bin", &seg), em_err_open);
}

} // namespace
