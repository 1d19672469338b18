// The line writer: every line that reaches clients from outside their own session.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "okl_hub_text.h"
#include "okl_nlv_daemons.h"

namespace {
bool is_network(EM_OKL_NLV_PROC_PORT_TYPE t) { return t >= em_okl_nlv_proc_port_udp && t <= em_okl_nlv_proc_port_client_tcp; }

void write_line(pid_t mask_pid, u32 tid, const std::string &line)
{
    for (OBJ_OKL_NLV_DAEMONS_PROCESS &proc : m_okl_nlv_daemons_process_list) {
        if (proc.comm_port_type == em_okl_nlv_proc_port_none)
            continue;
        const bool network = is_network(proc.comm_port_type);
        if (!network && proc.id == mask_pid)
            continue;
        if (proc.stat != em_okl_nlv_proc_stat_run || proc.stdinfd < 0 || proc.id <= 0 || proc.std_pipin == nullptr)
            continue;
        const std::string out =
            network ? okl_fmt("$P%dT%d", static_cast<int>(mask_pid), static_cast<int>(tid)) + line : line;
        const ssize_t n = write(proc.stdinfd, out.data(), out.size());
        if (n != static_cast<ssize_t>(out.size()))
            syslog(LOG_NOTICE, "func=[%s]write son[%d] stdin error", "okl_nlv_daemons_send_msg2son",
                   static_cast<int>(proc.id));
    }
}
}  // namespace

void okl_nlv_daemons_send_msg2son(pid_t mask_pid, const char *text, int len, const u32 *thread_id, std::string *tail)
{
    (void)len;
    if (text == nullptr)
        return;
    const u32 tid = thread_id ? *thread_id : 0;
    const std::string all(text);
    size_t from = 0;
    for (;;) {
        const size_t cr = all.find('\r', from);
        if (cr == std::string::npos)
            break;
        const size_t hash = all.find('#', from);
        if (hash != std::string::npos && hash < cr) {
            const std::string line = all.substr(hash, cr + 1 - hash);
            if (line.size() > OKL_NLV_LINE_MAX)
                syslog(LOG_WARNING, "func=[%s]line of %zu bytes dropped (longest %d)", __func__, line.size(),
                       OKL_NLV_LINE_MAX);
            else
                write_line(mask_pid, tid, line);
        }
        from = cr + 1;
    }
    std::string rest = all.substr(from);
    // An unfinished line keeps only what can still become a line.
    const size_t hash = rest.find('#');
    rest = hash == std::string::npos ? std::string() : rest.substr(hash);
    if (rest.size() > OKL_NLV_LINE_MAX + 1) {
        // Kept bounded but still too long: the rest of that line, up to its CR, is dropped
        // with it instead of passing as a line of its own.
        syslog(LOG_WARNING, "func=[%s]unfinished line over %d bytes dropped", __func__, OKL_NLV_LINE_MAX);
        rest.resize(OKL_NLV_LINE_MAX + 1);
    }
    if (tail)
        *tail = rest;
    else if (!rest.empty())
        syslog(LOG_WARNING, "func=[%s]text without CR dropped", __func__);
}
