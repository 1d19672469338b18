/*
 * Picks the handler for one CGI request from REQUEST_METHOD: GET and POST go to their own
 * functions, which write the reply themselves, while a missing or different method gets an ERROR
 * reply from here.
 */
#include <syslog.h>

#include <cstdlib>
#include <cstring>

#include "okl_labelweb.h"
#include "okl_log.h"

int main(void)
{
    okl_log_open("okl_labelweb", LOG_PID | LOG_NDELAY, LOG_USER);
    const char *method = getenv("REQUEST_METHOD");
    if (method == nullptr) {
        syslog(LOG_ERR, "func=[%s]REQUEST_METHOD is nullptr", __func__);
        okl_cgi_web_response_http_header();
        okl_cgi_web_response_status(0, nullptr);
        return 1;
    }
    if (std::strcmp(method, "GET") == 0) {
        okl_cgi_mode_get();
    } else if (std::strcmp(method, "POST") == 0) {
        okl_cgi_mode_post();
    } else {
        okl_cgi_web_response_http_header();
        okl_cgi_web_response_status(0, nullptr);
    }
    return 0;
}
