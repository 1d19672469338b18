/*
 * Turns the command-line words into a slot number, a mode index, a wait in ms and the bytes to
 * send. The slot and mode are checked first; the third word is then cut at its bracketed wait by
 * sys_get_delay_time, and only the text left over goes to bytes_to_send. That order matters,
 * because a value still carrying "[300]" does not read as hex pairs and would give no bytes.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "okl_basetool.h"
#include "okl_slotpoke.h"

const char *const m_okl_opt_tag[3] = {"OKLA", "UART", "UHEX"};

namespace {

constexpr int kSlotLetters = 20;
constexpr size_t kModeLen = 4;

bool hex_digit(char c) { return okl_btool_strhex2Dec(c) != 0xFF; }

/* "EB 5F 01": pairs of hex digits, single blanks between them, blanks allowed at the end
 * (left by the cut before the wait). */
bool hex_pairs(const std::string &value, size_t *pairs)
{
    size_t end = value.find_last_not_of(' ');
    if (end == std::string::npos)
        return false;
    ++end;
    size_t n = 0;
    // A pair and its blank take three characters. "EB 5F" passes at i = 0 and i = 3 and counts 2;
    // "EB5F" fails at i = 0, because the third character is not a blank.
    for (size_t i = 0; i < end; i += 3) {
        if (i + 1 >= end || !hex_digit(value[i]) || !hex_digit(value[i + 1]))
            return false;
        if (i + 2 < end && value[i + 2] != ' ')
            return false;
        ++n;
    }
    *pairs = n;
    return true;
}

}  // namespace

int sys_get_card_ID(const char *arg)
{
    if (arg == nullptr || std::strlen(arg) != 1 || arg[0] < 'A' || arg[0] >= 'A' + kSlotLetters)
        return -1;
    // 'A' is 65, so A gives 1 and T (84) gives 20.
    return arg[0] - 64;
}

int sys_get_opt_ID(const char *arg)
{
    if (arg == nullptr || std::strlen(arg) != kModeLen)
        return -1;
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(arg, m_okl_opt_tag[i]) == 0)
            return i;
    return -1;
}

int sys_check_paramter(int argc, char **argv, int *slot, int *opt)
{
    if (argc != 4) {
        okl_uass_msg();
        return 1;
    }
    *slot = sys_get_card_ID(argv[1]);
    if (*slot < 0) {
        std::printf(">> ERROR: the slot ID is invalid! \n");
        return 1;
    }
    *opt = sys_get_opt_ID(argv[2]);
    if (*opt < 0) {
        std::printf(">> ERROR: operation flag is invalid! \n");
        return 1;
    }
    return 0;
}

int sys_get_delay_time(char *value)
{
    if (value == nullptr)
        return 0;
    // The "]" is looked for from the "[" onwards, so "abc ]12[" is left whole.
    char *open = std::strchr(value, '[');
    if (open == nullptr || std::strchr(open, ']') == nullptr)
        return 0;
    *open = '\0';
    errno = 0;
    // Reading stops at the first character that is not a digit, normally the "]". A number too
    // large for long long comes back as its maximum and is then capped.
    const long long v = std::strtoll(open + 1, nullptr, 10);
    if (v <= 0)
        return 0;
    return v > OKL_SLOTPOKE_WAIT_MAX ? OKL_SLOTPOKE_WAIT_MAX : static_cast<int>(v);
}

void okl_uass_msg(void)
{
    std::printf("\n");
    std::printf("Oklen UartBypass, Version 1.0.1 \n");
    std::printf("\tBuild(%s %s) \n", __DATE__, __TIME__);
    std::printf("run: ./okl_slotpoke SLOT_ID [UART | OKLA | UHEX] \"cmd_value [time]\" \n");
    std::printf("run parameter: SLOT_ID - A~T;  R is Ethnet, S is LinuxARM, T is EMonitor; \n");
    std::printf("            OKLA - the Oklen's A_Command ;  \n");
    std::printf("            UART - None format ;  \n");
    std::printf("            UHEX - the Oklen's A_Command, but use UART functions ;  \n");
    std::printf("            cmd_value - send data ;  \n");
}

namespace slotpoke {

bool bytes_to_send(int opt, const std::string &value, std::vector<u8> &out)
{
    out.clear();
    if (opt == em_slotpoke_uart) {
        if (value.size() > OKL_SLOTPOKE_BUFFER)
            return false;
        out.assign(value.begin(), value.end());
        return true;
    }
    size_t pairs = 0;
    // Unreadable hex is not reported as a failure: the result is true with out empty.
    if (!hex_pairs(value, &pairs))
        return true;
    // Pairs past the buffer are dropped, so 1500 pairs give 1024 bytes, whereas UART refuses a
    // longer value.
    out.resize(pairs < OKL_SLOTPOKE_BUFFER ? pairs : OKL_SLOTPOKE_BUFFER);
    int count = 0;
    okl_btool_scanef_hex_array(value.c_str(), " ", out.data(), static_cast<int>(out.size()), &count);
    out.resize(static_cast<size_t>(count));
    return true;
}

}  // namespace slotpoke
