// The port-name CGI's request handling on a scratch portName.json: body parse, validation
// and the in-place change of one name. Whatever the body, the file keeps its length, every
// other field stays as it was and the changed field is valid JSON string content; a damaged
// file is never written to.
//
// Input: one selector byte (bit 7: the file is first cut to the length given by the next two
// bytes, big-endian, modulo its size), then the request body.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "okl_labelweb.h"
#include "okl_root.h"

namespace {

std::string g_dir;
std::string g_file;
std::string g_default;
std::vector<size_t> g_fields;  // offsets of the 68 name fields: out 1..34, then in 1..34

void remove_dir()
{
    unlink(g_file.c_str());
    for (const char *d : {"/nandflash/webserver/thttpd/www", "/nandflash/webserver/thttpd", "/nandflash/webserver",
                          "/nandflash"})
        rmdir((g_dir + d).c_str());
    rmdir(g_dir.c_str());
}

std::string read_file()
{
    std::ifstream in(g_file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string &text)
{
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        abort();
}

// Length of the well-formed UTF-8 character at s[i], 0 when there is none.
size_t utf8_len(const std::string &s, size_t i)
{
    const auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = b(i);
    if (c < 0x80)
        return 1;
    const auto cont = [&](size_t k, unsigned lo, unsigned hi) { return b(k) >= lo && b(k) <= hi; };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF)
        return cont(i + 1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && cont(i + 2, 0x80, 0xBF) ? 3 : 0;
    if (c >= 0xF0 && c <= 0xF4)
        return cont(i + 1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && cont(i + 2, 0x80, 0xBF) &&
                       cont(i + 3, 0x80, 0xBF)
                   ? 4
                   : 0;
    return 0;
}

// The 32 bytes are the whole content of a JSON string: no raw control character, no bare
// quote, only valid escapes, well-formed UTF-8.
bool valid_string_content(const std::string &f)
{
    for (size_t i = 0; i < f.size();) {
        const unsigned char c = static_cast<unsigned char>(f[i]);
        if (c < 0x20 || c == '"')
            return false;
        if (c == '\\') {
            if (i + 1 >= f.size())
                return false;
            const char e = f[i + 1];
            if (e == 'u') {
                if (i + 6 > f.size())
                    return false;
                for (size_t k = i + 2; k < i + 6; ++k)
                    if (!isxdigit(static_cast<unsigned char>(f[k])))
                        return false;
                i += 6;
            } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
                i += 2;
            } else {
                return false;
            }
            continue;
        }
        const size_t n = utf8_len(f, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/okl_fuzz_labelweb.XXXXXX";
    if (!mkdtemp(tmpl))
        abort();
    g_dir = tmpl;
    setenv("OKL_ROOT", g_dir.c_str(), 1);
    okl_root_reload();
    std::string d = g_dir;
    for (const char *part : {"/nandflash", "/webserver", "/thttpd", "/www"}) {
        d += part;
        mkdir(d.c_str(), 0755);
    }
    g_file = okl_root_path(OKL_CGI_PORTNAME_JSON);
    atexit(remove_dir);
    // No OEM database here: the English defaults.
    if (okl_cgi_recover_default_portname_jsonfile() != 0)
        abort();
    g_default = read_file();
    for (size_t at = 0; (at = g_default.find("\"name\":\"", at)) != std::string::npos; at += 8)
        g_fields.push_back(at + 8);
    if (g_fields.size() != 2 * OKL_CGI_PORT_COUNT)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_dir.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 1)
        return 0;
    std::string before = g_default;
    size_t body_at = 1;
    if (data[0] & 0x80) {
        if (size < 3)
            return 0;
        before = g_default.substr(0, ((static_cast<size_t>(data[1]) << 8) | data[2]) % g_default.size());
        body_at = 3;
    }
    write_file(before);
    const std::string body(reinterpret_cast<const char *>(data) + body_at, size - body_at);

    OBJ_CGI_CMD_INFOR infor;
    okl_cgi_webtocgi_cmd_parse(body.c_str(), &infor);
    if (infor.cgi_colon_num > 5 || infor.cgi_cmd[OKL_CGI_CMD_LEN] != '\0' || infor.cgi_dir[OKL_CGI_DIR_LEN] != '\0' ||
        infor.cgi_name[OKL_CGI_NAME_LEN] != '\0')
        __builtin_trap();
    const int valid = okl_cgi_webtocgi_cmd_valid(&infor);
    if (valid > 0 || valid < -6)
        __builtin_trap();
    const int updated = valid == 0 ? okl_cgi_portName_json_update(&infor) : -1;
    const std::string after = read_file();

    if (updated != 0) {
        if (after != before)
            __builtin_trap();
        return 0;
    }
    // Only a whole file is ever changed, and then only the one field.
    if (before != g_default || after.size() != before.size())
        __builtin_trap();
    const bool in = infor.cgi_dir[0] == 'I';
    const size_t field = g_fields[(in ? OKL_CGI_PORT_COUNT : 0) + infor.cgi_index - 1];
    if (after.compare(0, field, before, 0, field) != 0 || after.compare(field + 32, std::string::npos, before, field + 32,
                                                                        std::string::npos) != 0)
        __builtin_trap();
    if (!valid_string_content(after.substr(field, 32)))
        __builtin_trap();
    return 0;
}
