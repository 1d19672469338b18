// The text of one inner signal on the bus.
#include "okl_xbar_isig_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::string okl_xbar_isig_format(const std::string &name, pid_t pid, u32 thread_id, int src, u32 src_parameter,
                                 u32 bitmap)
{
    char text[128];
    std::snprintf(text, sizeof(text), "$(%s[%d]_%u,msg,%d,%d,%x)", name.c_str(), static_cast<int>(pid), thread_id,
                  src, static_cast<int>(src_parameter), bitmap);
    return text;
}

bool okl_xbar_isig_parse(const char *data, int len, OKL_XBAR_OBJ_SIGNAL_FLAG *sig)
{
    if (data == nullptr || len <= 0 || sig == nullptr)
        return false;
    const std::string text(data, strnlen(data, static_cast<size_t>(len)));
    // Only a whole message counts: it opens with "$(" and its last field closes it.
    if (text.compare(0, 2, "$(") != 0)
        return false;
    const size_t at = text.find('[');
    if (at == std::string::npos)
        return false;
    int pid = 0;
    unsigned thread = 0;
    int src = 0;
    int param = 0;
    unsigned bits = 0;
    int end = -1;
    if (std::sscanf(text.c_str() + at, "[%d]_%u,msg,%d,%d,%x)%n", &pid, &thread, &src, &param, &bits, &end) != 5 ||
        end < 0 || at + static_cast<size_t>(end) != text.size())
        return false;
    // A source the bus does not know is not an event of this system.
    if (src < em_matrix_sig_src_subboard || src > em_matrix_sig_app)
        return false;
    // The source becomes an enum: only the values senders write.
    if (src < em_matrix_sig_src_subboard || src > em_matrix_sig_app)
        return false;
    sig->thread_id = thread;
    sig->src = static_cast<EM_MATRIX_SIGNAL_SRC>(src);
    sig->src_parameter = static_cast<u32>(param);
    sig->sig_bit_map = bits;
    return true;
}

void okl_xbar_isig_msg(OBJ_OKL_XBAR_MQ_MSG &msg, const std::string &dest, const std::string &text)
{
    std::memset(&msg, 0, sizeof(msg));
    const size_t dn = std::min(dest.size(), sizeof(msg.objname) - 1);
    std::memcpy(msg.objname, dest.data(), dn);
    // A path that does not fit stays over-long so that the send refuses it.
    msg.objnamelen = static_cast<int>(dest.size());
    const size_t tn = std::min(text.size(), sizeof(msg.date) - 1);
    std::memcpy(msg.date, text.data(), tn);
    msg.datelen = static_cast<int>(tn);
}
