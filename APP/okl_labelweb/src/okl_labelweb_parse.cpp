/* The request body: only the positions of its colons count, the keys are never looked at.
 * Colons inside strings do not count, so a text holding one cannot shift the fields. */
#include <syslog.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "okl_labelweb.h"
#include "okl_labelweb_text.h"

namespace {

constexpr uint32_t kColons = 5;
/* Characters of the index text that count. */
constexpr size_t kIndexDigits = 19;

void copy_text(char *dst, size_t cap, const std::string &src)
{
    const size_t n = src.size() < cap ? src.size() : cap;
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

/* The string value after a colon at p: the next character must be its opening quote.
 * Returns the position of its closing quote (or end), where the scan goes on. */
const char *take_string(const char *p, const char *end, char *dst, size_t cap, bool name)
{
    if (end - p < 2 || p[1] != '"')
        return p;
    const char *stop = end;
    std::string text = labelweb::read_json_string(p + 2, end, &stop, 4 * cap + 8);
    if (name)
        text = labelweb::utf8_cut(labelweb::utf8_clean(text), cap);
    copy_text(dst, cap, text);
    return stop;
}

/* Plain decimal digits up to the next comma; anything else, or a value beyond 32 bits,
 * reads as 0 (out of range). */
uint32_t take_index(const char *p, const char *end, const char **stop)
{
    const char *q = p + 1;
    while (q < end && *q != ',')
        ++q;
    *stop = q;
    const size_t len = static_cast<size_t>(q - (p + 1));
    if (len == 0 || len > kIndexDigits)
        return 0;
    uint64_t v = 0;
    for (const char *d = p + 1; d < q; ++d) {
        if (*d < '0' || *d > '9')
            return 0;
        v = v * 10 + static_cast<uint64_t>(*d - '0');
    }
    return v > UINT32_MAX ? 0 : static_cast<uint32_t>(v);
}

}  // namespace

void okl_cgi_webtocgi_cmd_parse(const char *body, OBJ_CGI_CMD_INFOR *infor)
{
    if (infor == nullptr)
        return;
    std::memset(infor, 0, sizeof(*infor));
    if (body == nullptr)
        return;
    const char *end = body + std::strlen(body);
    bool in_string = false;
    for (const char *p = body; p < end && infor->cgi_colon_num < kColons; ++p) {
        if (in_string) {
            if (*p == '\\' && p + 1 < end)
                ++p;
            else if (*p == '"')
                in_string = false;
            continue;
        }
        if (*p == '"') {
            in_string = true;
            continue;
        }
        if (*p != ':')
            continue;
        switch (++infor->cgi_colon_num) {
        case 1:
            p = take_string(p, end, infor->cgi_cmd, OKL_CGI_CMD_LEN, false);
            break;
        case 3:
            p = take_string(p, end, infor->cgi_dir, OKL_CGI_DIR_LEN, false);
            break;
        case 4: {
            const char *stop = end;
            infor->cgi_index = take_index(p, end, &stop);
            p = stop - 1;
            break;
        }
        case 5:
            take_string(p, end, infor->cgi_name, OKL_CGI_NAME_LEN, true);
            break;
        default:
            break;
        }
    }
}

int okl_cgi_webtocgi_cmd_valid(const OBJ_CGI_CMD_INFOR *infor)
{
    if (infor == nullptr) {
        syslog(LOG_ERR, "func=[%s]\"error\":\"the json cmd is NULL\"", __func__);
        return -1;
    }
    if (infor->cgi_colon_num != kColons) {
        syslog(LOG_ERR, "func=[%s]\"error\":\"the json cmd format is not right\"", __func__);
        return -2;
    }
    if (std::strncmp(infor->cgi_cmd, "SetPortName", 11) != 0) {
        syslog(LOG_ERR, "func=[%s]\"error\":\"the json cmd=(%s) is not SetPortName\"", __func__,
               labelweb::log_text(infor->cgi_cmd).c_str());
        return -3;
    }
    if (std::strncmp(infor->cgi_dir, "Out", 3) != 0 && std::strncmp(infor->cgi_dir, "In", 2) != 0) {
        syslog(LOG_ERR, "func=[%s]\"error\":\"the json cmd_info_dir=(%s) is either \"in\" not \"out\"\"", __func__,
               labelweb::log_text(infor->cgi_dir).c_str());
        return -4;
    }
    if (infor->cgi_index < 1 || infor->cgi_index > OKL_CGI_PORT_COUNT) {
        syslog(LOG_ERR, "func=[%s]\"error\":\"the json cmd_info_index=(%d) is out range\"", __func__,
               static_cast<int>(infor->cgi_index));
        return -5;
    }
    if (infor->cgi_name[0] == '\0' || infor->cgi_name[0] == ' ') {
        syslog(LOG_ERR, "func=[%s]\"error\":\"the json cmd_info_name=(%s) is not right\"", __func__,
               labelweb::log_text(infor->cgi_name).c_str());
        return -6;
    }
    return 0;
}
