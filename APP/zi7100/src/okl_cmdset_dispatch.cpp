// The dispatcher: runs the commands of an assembled line through the command table, with
// the machine address and the device-state gate.
#include <syslog.h>

#include <cstring>

#include "okl_cmdset.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

namespace {

// Returns the row's cmd_id, which the dispatcher then uses as an index into the same table, so
// each row must stand at the position of its own id.
u16 lookup(const char *name)
{
    for (int row = 0; row < OKL_Q7_CMD_LOOKUP; ++row)
        if (std::strcmp(m_okl_cmdset_cmd_tag[row].cmdname, name) == 0)
            return static_cast<u16>(m_okl_cmdset_cmd_tag[row].cmd_id);
    return OKL_Q7_CMD_NONE;
}

// The command word ends with '?' (a query): queries are not logged.
bool is_query(const char *name)
{
    const size_t n = std::strlen(name);
    // The word keeps its trailing blank, so the '?' is the last character but one: in "X? " n is 3
    // and name[1] is tested.
    return n >= 2 && name[n - 2] == '?';
}

// A command after an upload command of the same line: the upload owns the session now.
void refuse_after_upload(OBJ_Q7_MSG *s, const char *name)
{
    // A bare "# " is dropped without a reply.
    if (std::strcmp(name, "# ") == 0)
        return;
    syslog(LOG_WARNING, "func=[%s]don't handle cmd : %s", __func__, name);
    oklq7::emit(s, oklq7::fmt("~%02d@ ERR %03d\r\n", s->responseMessage.deviceAddress, OKL_Q7_ERR_BUSY));
}

}  // namespace

void okl_cmdset_handle_normal(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    prtl_q7_command &c = s->commandMessage;
    // Ends the line for the string functions below, even when the buffer is full.
    c.content[OKL_Q7_LINE_MAX] = '\0';
    u16 addr = 1;
    char *rest = c.content;
    char *after_at = nullptr;
    // Without an address the whole line is parsed from its start, for address 1.
    if (okl_cmdset_get_dev_address(c.content, &addr, &after_at) == 0) {
        rest = after_at;
        // The refusal is sent under address 1, and the rest of the line is dropped.
        if (addr < 1 || addr > 255) {
            c.deviceAddress = 1;
            s->responseMessage.deviceAddress = 1;
            okl_cmdset_no_cmd(s);
            return;
        }
    }
    c.deviceAddress = addr;
    s->responseMessage.deviceAddress = addr;

    while (rest != nullptr) {
        char name[OKL_Q7_NAME_BUF];
        char params[OKL_Q7_PARAM_BUF];
        char *next = nullptr;
        if (okl_cmdset_get_order(rest, name, sizeof(name), params, sizeof(params), &next) != 0)
            return;
        okl_cmdset_delet_SP(params);
        rest = next;
        // Tested for each command, because a handler run earlier in this line may have switched
        // the mode.
        if (s->commandMode == em_q7_mode_packet) {
            refuse_after_upload(s, name);
            continue;
        }
        // Copies the size of the destination, so the local buffers must be at least as large as
        // the message fields.
        std::memcpy(c.currentName, name, sizeof(c.currentName));
        std::memcpy(c.currentParameters, params, sizeof(c.currentParameters));
        c.currentID = lookup(c.currentName);
        if (c.currentID >= OKL_Q7_CMD_LOOKUP || m_okl_cmdset_cmd_tag[c.currentID].function_handel == nullptr) {
            okl_cmdset_no_cmd(s);
            continue;
        }
        if (!is_query(c.currentName))
            syslog(LOG_DEBUG, "func=[%s]Get cmd_name(%d)=%s, cmd_val=%s ", __func__, c.currentID, c.currentName,
                   c.currentParameters);
        // The state is read anew for each command. Outside the normal state the echo row still
        // runs, the handshake row is dropped silently, and other commands get the busy error.
        const EM_MATRIX_DEVSTAT st = okl_xbar_get_devstat(okl_cmdset_dll(s));
        if (st == em_matrix_dev_normal || c.currentID == OKL_Q7_ROW_ECHO)
            m_okl_cmdset_cmd_tag[c.currentID].function_handel(s);
        else if (c.currentID != OKL_Q7_ROW_HANDSHAKE)
            okl_cmdset_s_err_busy(s);
    }
}
