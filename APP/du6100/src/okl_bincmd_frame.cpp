// Frame assembly one byte at a time, execution through the instruction table, and the
// two reply frames.
#include <syslog.h>

#include <cstring>

#include "okl_bincmd.h"
#include "okl_bincmd_intra.h"

namespace {

OBJ_Q6_MSG *session_of(void *h) { return static_cast<OBJ_Q6_MSG *>(h); }

void send(OBJ_Q6_MSG *s, const u8 (&frame)[OKL_BINCMD_FRAME_LEN])
{
    if (s->p_write != nullptr)
        s->p_write(frame, OKL_BINCMD_FRAME_LEN, s->pwrite_param);
}

bool starts_frame(u8 b) { return (b & 0xC0) == 0; }

}  // namespace

void okl_bincmd_s_back(OBJ_Q6_MSG *s)
{
    if (s == nullptr || !oklq6::addressed(s))
        return;
    const u8 frame[OKL_BINCMD_FRAME_LEN] = {static_cast<u8>(s->cmdbuff[0] | 0x40), s->cmdbuff[1], s->cmdbuff[2],
                                            s->cmdbuff[3]};
    send(s, frame);
}

void okl_bincmd_s_err(OBJ_Q6_MSG *s, int code)
{
    if (s == nullptr || !oklq6::addressed(s))
        return;
    const u8 second = (code == 4 || code == 5) ? s->cmdbuff[1] : oklq6::kMark;
    const u8 frame[OKL_BINCMD_FRAME_LEN] = {0x50, second, static_cast<u8>((code & 0x7F) | oklq6::kMark),
                                            static_cast<u8>(oq_prtl_q6_machine_number | oklq6::kMark)};
    send(s, frame);
}

int okl_bincmd_unpacks(void *session, const u8 *databuff, int datalen)
{
    OBJ_Q6_MSG *s = session_of(session);
    if (s == nullptr || databuff == nullptr || datalen < 1)
        return -1;
    const u8 b = databuff[0];
    syslog(LOG_DEBUG, "okl_bincmd:\tcount=%d data:0x%02x\n", s->count, b);
    if (s->mode != em_okl_bincmd_normal) {
        s->mode = em_okl_bincmd_normal;
        return -1;
    }
    // A finished frame that nobody executed is not kept: the next byte starts afresh, and
    // the buffer index never passes the frame.
    if (s->count >= OKL_BINCMD_FRAME_LEN || s->error != 0) {
        s->count = 0;
        s->error = 0;
    }
    if (s->count == 0) {
        if (!starts_frame(b))
            return -1;
        syslog(LOG_DEBUG, "okl_bincmd:\tget start %x\n", b);
        std::memset(s->cmdbuff, 0, sizeof(s->cmdbuff));
        s->error = 0;
        s->cmdbuff[0] = b;
        s->count = 1;
        return -1;
    }
    s->cmdbuff[s->count] = b;
    if ((b & oklq6::kMark) == 0) {
        // Broken: the byte is consumed here and starts nothing.
        s->error = OKL_BINCMD_ERR_RANGE;
        return 0;
    }
    if (++s->count < OKL_BINCMD_FRAME_LEN)
        return -1;
    syslog(LOG_DEBUG, "okl_bincmd:\trecv OK,0x%02x 0x%02x 0x%02x 0x%02x \n", s->cmdbuff[0], s->cmdbuff[1],
           s->cmdbuff[2], s->cmdbuff[3]);
    return 0;
}

int okl_bincmd_handle_packs(void *session, PORT_WRITE)
{
    OBJ_Q6_MSG *s = session_of(session);
    if (s == nullptr)
        return 0;
    if (s->error != 0) {
        syslog(LOG_ERR, "okl_bincmd:\terror no zero \n");
        // The break is answered only when it came at the address byte and that names us.
        okl_bincmd_s_err(s, s->error);
        s->error = 0;
        s->count = 0;
        return -1;
    }
    if (s->count < OKL_BINCMD_FRAME_LEN)
        return 0;  // nothing complete: a frame is executed once
    const int instr = s->cmdbuff[0] & 0x3F;
    const OKL_BINCMD_HANDLER h = m_okl_bincmd_cmd_tag[instr].function_handel;
    if (h == nullptr) {
        syslog(LOG_ERR, "okl_bincmd:\tno function_handel \n");
        okl_bincmd_s_err(s, OKL_BINCMD_ERR_REFUSED);
    } else {
        h(s);
    }
    s->count = 0;
    return 0;
}
