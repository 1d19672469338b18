/* GET and POST handling; each ends in exactly one reply. */
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_labelweb.h"
#include "okl_labelweb_wellformed.h"
#include "okl_root.h"

namespace {

void reply(bool success)
{
    okl_cgi_web_response_http_header();
    okl_cgi_web_response_status(success ? 1 : 0, nullptr);
}

enum class Length { none, bad, ok };

/* CONTENT_LENGTH: missing or empty means no body; otherwise plain digits up to the largest
 * body taken in, so nothing is read for a request that could not be one of ours. */
Length content_length(size_t *len)
{
    const char *text = getenv("CONTENT_LENGTH");
    *len = 0;
    if (text == nullptr || *text == '\0')
        return Length::none;
    size_t v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return Length::bad;
        v = v * 10 + static_cast<size_t>(*p - '0');
        if (v > OKL_CGI_BODY_MAX)
            return Length::bad;
    }
    *len = v;
    return Length::ok;
}

/* Exactly len bytes of standard input; false when fewer come. */
bool read_body(size_t len, std::string &body)
{
    body.assign(len, '\0');
    size_t got = 0;
    while (got < len) {
        const ssize_t n = read(STDIN_FILENO, &body[got], len - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < len)
        return false;
    /* The parser reads the body as a terminated text. */
    body.resize(strnlen(body.c_str(), len));
    return true;
}

}  // namespace

int okl_cgi_mode_get(void)
{
    const std::string path = okl_root_path(OKL_CGI_PORTNAME_JSON);
    if (access(path.c_str(), F_OK) != 0 && okl_cgi_recover_default_portname_jsonfile() != 0) {
        syslog(LOG_ERR, "func=[%s]cant create portname_json file", __func__);
        reply(false);
        return -1;
    }
    reply(true);
    return 0;
}

int okl_cgi_mode_post(void)
{
    size_t len = 0;
    const Length state = content_length(&len);
    if (state == Length::bad) {
        syslog(LOG_ERR, "func=[%s]\"error\":\"CONTENT_LENGTH is not right\"", __func__);
        reply(false);
        return -1;
    }
    if (state == Length::none || len == 0) {
        okl_cgi_btool_system("sync");
        reply(true);
        return 0;
    }
    std::string body;
    if (!read_body(len, body)) {
        syslog(LOG_ERR, "func=[%s]\"error\":\"not read all cmd info\"", __func__);
        reply(false);
        return -1;
    }
    // Only whole JSON is read: a name never closed would otherwise take the rest of the body.
    if (!labelweb::json_well_formed(body)) {
        syslog(LOG_ERR, "func=[%s]\"error\":\"the json cmd is not well-formed\"", __func__);
        reply(false);
        return -1;
    }
    OBJ_CGI_CMD_INFOR infor;
    okl_cgi_webtocgi_cmd_parse(body.c_str(), &infor);
    if (okl_cgi_webtocgi_cmd_valid(&infor) != 0 || okl_cgi_portName_json_update(&infor) != 0) {
        reply(false);
        return -1;
    }
    okl_cgi_btool_system("sync");
    reply(true);
    return 0;
}
