// okl_hub's readers of outside bytes: the default-input file okl_hub.cfg, a switch-group
// line, the command FIFO's text as the line writer cuts it (no server runs, so nothing is
// written), and the JSON escaping of outside text for the segments and configuration.json.
//
// Input: selector byte (n % 4), then the bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "okl_ParameterCfg.h"
#include "okl_hub_text.h"
#include "okl_nlv_daemons.h"

namespace {
std::string m_root;

void remove_root()
{
    unlink((m_root + OKL_CFG_DEFINPUT_FILE).c_str());
    rmdir((m_root + "/nandflash/config").c_str());
    rmdir((m_root + "/nandflash").c_str());
    rmdir(m_root.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char dir[] = "/tmp/okl-fuzz-hub.XXXXXX";
    if (mkdtemp(dir) == nullptr)
        std::abort();
    m_root = dir;
    mkdir((m_root + "/nandflash").c_str(), 0755);
    mkdir((m_root + "/nandflash/config").c_str(), 0755);
    setenv("OKL_ROOT", m_root.c_str(), 1);
    std::atexit(remove_root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (m_root.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        std::ofstream(m_root + OKL_CFG_DEFINPUT_FILE, std::ios::binary | std::ios::trunc) << bytes;
        s32 table[34];
        okl_cfg_loadfile(OKL_CFG_DEFINPUT_FILE, table, 34);
        break;
    }
    case 1: {
        int group = 0, count = 0;
        s32 members[OKL_CFG_GROUP_MEMBERS_MAX + 1] = {0};
        const std::string line = bytes.substr(0, bytes.find('\0'));
        if (okl_cfg_parse_group_line(line.c_str(), &group, members, &count) == 1 &&
            (count < 0 || count > OKL_CFG_GROUP_MEMBERS_MAX))
            __builtin_trap();
        break;
    }
    case 2: {
        // Read by read(2) in pieces: what stays behind is an unfinished line only.
        const std::string text = bytes.substr(0, bytes.find('\0'));
        std::string tail;
        okl_nlv_daemons_send_msg2son(1, text.c_str(), static_cast<int>(text.size()), nullptr, &tail);
        if (tail.find('\r') != std::string::npos || tail.size() > OKL_NLV_LINE_MAX + 1u ||
            (!tail.empty() && tail[0] != '#'))
            __builtin_trap();
        break;
    }
    default: {
        const std::string esc = okl_json_escape(bytes);
        for (const char ch : esc) {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (c < 0x20 || c == ',' || c == ']' || c == '}' || c == '"')
                __builtin_trap();
        }
        break;
    }
    }
    return 0;
}
