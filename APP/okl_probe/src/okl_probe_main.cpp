/* okl_probe op base offset value: one EPLD register byte, read or written, without any
 * lock of the matrix control library (it sees and changes the registers as they are). */
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "okl_basespp.h"
#include "okl_probe.h"

namespace {

/* The device wants a short rest around opening and closing. */
constexpr useconds_t kSettleUs = 2000;

void print_help()
{
    const std::string stars(72, '*');
    std::printf("\n%s\n", stars.c_str());
    std::printf(" Oklen Trellis_2.0 SPP Interface Tool, Version 1.0.1(%s %s)  \n", __DATE__, __TIME__);
    std::printf(" Usage: okl_probe [option] [REG_BASEAddress] [REG_OFFSETAddress] [Value] \n");
    std::printf("\n");
    std::printf(" [option]: \n");
    std::printf(" \tw - write value to register; \n");
    std::printf(" \tr - read value from register;\n");
    std::printf(" [REG_BASEAddress]: UINT16, base address for register; \n");
    std::printf("                    default value is 0x0000 or 0; \n");
    std::printf(" [REG_OFFSETAddress]: UINT16, offset address for register; \n");
    std::printf(" [Value]: UINT8, if option is \"w\", this value will be write to register; \n");
    std::printf("                 if option is \"r\", this value will be return when failed; \n");
    std::printf("%s\n", stars.c_str());
}

}  // namespace

// The descriptor is judged before the check result, so with no device even a malformed command
// reports the bad descriptor. op and reg are used only after both have passed.
int okl_probe_operation(int spp_fid, int check_result, char op, const OKL_STU_REG_OBJECT *reg)
{
    if (spp_fid < 0) {
        std::printf("Error: Bad Parallel File ID!\n");
        return 1;
    }
    if (check_result == OKL_PROBE_FORMAT_ERROR || reg == nullptr) {
        std::printf("Error: Command Format!\n");
        return 1;
    }
    if (check_result != OKL_PROBE_OK) {
        std::printf("Error: Value is invalid!\n");
        return 1;
    }
    if (op == 'r' || op == 'R') {
        // The value from the command line is handed over as the fallback for a failed read. The
        // exit status is 0 either way, so a caller can recognise a failure only by choosing a
        // value the register cannot hold.
        std::printf("%d\n", okl_bspp_read_byte(spp_fid, reg->reg_addr_base, reg->reg_addr_offset, reg->reg_value));
        return 0;
    }
    // Any letter other than r or R ends up here as a write, which relies on the parameter check
    // letting only r, R, w and W through.
    return okl_bspp_write_byte(spp_fid, reg->reg_addr_base, reg->reg_addr_offset, reg->reg_value) == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
            print_help();
        else
            std::printf("Error: Command Format!\n");
        return 1;
    }
    size_t total = 0;
    for (int i = 1; i < 5; ++i)
        total += std::strlen(argv[i]);
    // The limit leaves out the three joining blanks, so the joined line has at most 20 characters.
    // "r" with three numbers like 0x0000 makes 19 and is refused.
    if (total > OKL_PROBE_ARGS_MAX) {
        std::printf("Error: Command Format!\n");
        return 1;
    }
    // A blank inside an argument becomes one blank too many in the joined line, which the check
    // then refuses as a format error.
    const std::string cmdline =
        std::string(argv[1]) + " " + argv[2] + " " + argv[3] + " " + argv[4];

    const int spp_fid = okl_bspp_open();
    usleep(kSettleUs);
    char op = 0;
    OKL_STU_REG_OBJECT reg = {0, 0, 0};
    // The result is not tested here: okl_probe_operation turns it into the error text, so the
    // pause and the close below run on that path too.
    const int check = okl_lpt_check_paramter(cmdline.c_str(), &op, &reg);
    const int status = okl_probe_operation(spp_fid, check, op, &reg);
    usleep(kSettleUs);
    okl_bspp_close(spp_fid);
    return status;
}
