/* The reply: four header lines, the empty line, one status object and two line feeds. */
#include <cstdio>

#include "okl_labelweb.h"

void okl_cgi_web_response_http_header(void)
{
    std::fputs("Content-type: application/json; charset=utf-8\r\n"
               "Cache-Control: no-cache\r\n"
               "Pragma: no-cache\r\n"
               "Expires: 0\r\n"
               "\r\n",
               stdout);
}

void okl_cgi_web_response_status(int success, const char *extra)
{
    std::printf("{\"cmd\":\"SetPortName\",\"status\":\"%s\"%s%s}\n\n", success ? "SUCCESS" : "ERROR",
                (extra && *extra) ? "," : "", (extra && *extra) ? extra : "");
    std::fflush(stdout);
}
