// The sub-chip firmware update file: descriptor blocks with their custom segments, the
// program data and its checksum, the copy of the data, then the sending of the recorded
// segments read back from the file (to a card that accepts every one).
//
// Input: the whole update file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "okl_prtl_iap.h"

namespace {

std::string g_dir;

void remove_dir()
{
    unlink((g_dir + "/update.bin").c_str());
    unlink((g_dir + "/program.bin").c_str());
    rmdir(g_dir.c_str());
}

// Eleven accepted descriptor replies, each behind the two bytes the send drains.
std::vector<uint8_t> accepting_card()
{
    std::vector<uint8_t> line;
    for (int i = 0; i <= OKL_IAP_CUS_SEGMENT_MAX; ++i)
        line.insert(line.end(), {0x00, 0x00, 0xEB, 0x5F, 0x20, 0x03, 0x05, 0xFA, 0x01, 0xA5});
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Real paths: no root is set for the fuzz runs.
    unsetenv("OKL_ROOT");
    char tmpl[] = "/tmp/okl_fuzz_iap.XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_dir = tmpl;
    atexit(remove_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_dir.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    const std::string file = g_dir + "/update.bin", program = g_dir + "/program.bin";
    FILE *f = fopen(file.c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(data, 1, size, f) != size)
        abort();
    fclose(f);

    u32 bytes = 0;
    u16 sum = 0;
    okl_inner_prtl_update_get_upfile_infor(file.c_str(), &bytes, &sum);
    if (bytes != size)
        __builtin_trap();

    OKL_STRUCT_IAP_PROGRAM_SEGMENT seg;
    if (okl_inner_prtl_analyse_segment(file.c_str(), &seg, program.c_str()) != 0)
        return 0;
    if (seg.cus_segment_number < 0 || seg.cus_segment_number > OKL_IAP_CUS_SEGMENT_MAX ||
        seg.program_data_start > size || seg.program_data_len != size - seg.program_data_start)
        __builtin_trap();
    oklfuzz::CardLine card(accepting_card());
    okl_ex_iap_updata_subboard_chip_check(file.c_str(), &seg);
    return 0;
}
