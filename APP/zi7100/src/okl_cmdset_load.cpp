// LOAD: a file from the client into /tmp over packet mode, then to its installer. The
// upload record left on flash before the installer starts lets the next matching
// handshake answer an upload whose installer restarted the device. The device's one upload
// stays this session's from the command until what it started is over.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "okl_cmdset_iap.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_service.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"
#include "okl_root.h"
#include "okl_upload_record.h"

namespace {

constexpr size_t kRecordHalf = 128;
constexpr int kAnswerLater = 100;

// The announced size: plain digits (leading zeros allowed) within 32 bits.
bool read_size(const std::string &text, u32 &size)
{
    if (text.empty())
        return false;
    unsigned long long v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > 0xFFFFFFFFull)
            return false;
    }
    size = static_cast<u32>(v);
    return true;
}

// Bytes the upload folder can still take (all of them when it cannot be measured).
unsigned long long tmp_free()
{
    struct statvfs st {};
    if (statvfs(okl_root_path("/tmp").c_str(), &st) != 0)
        return ~0ull;
    return static_cast<unsigned long long>(st.f_bavail) * st.f_frsize;
}


void command_step(OBJ_Q7_MSG *s)
{
    prtl_q7_command &c = s->commandMessage;
    OBJ_OKL_IAP info{};
    if (okl_iap_cmdinfo_is_valid(c.currentParameters, &info) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    const std::string params = oklq7::bare(c.currentParameters);
    u32 size = 0;
    if (!read_size(params.substr(params.find(',') + 1), size) || size < 2 || size > tmp_free()) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_PACKET_LEN);
        return;
    }
    c.packetDataTotalLength = size;
    c.previousPacketID = 0;
    c.packetDataReceivedLength = 0;
    c.packetErrorType = 0;
    if (okl_cmdset_set_prtl_mode(s, em_q7_mode_packet) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_BUSY);
        return;
    }
    std::snprintf(s->tmpfile_info.path, sizeof(s->tmpfile_info.path), "%s", info.fpath);
    okl_cmdset_s_back(s, oklq7::fmt("%sREADY", c.currentParameters).c_str());
    s->datatime += OKL_Q7_FIRST_PACKET_GRACE_MS;
}

void finish_step(OBJ_Q7_MSG *s)
{
    prtl_q7_command &c = s->commandMessage;
    OBJ_OKL_IAP info{};
    const int valid = okl_iap_cmdinfo_is_valid(c.currentParameters, &info);
    syslog(LOG_INFO, "func=[%s]%s received, kind %d (%d)", __func__, info.fpath, info.file_type, valid);
    OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
    // The upload stays this session's past its transfer: a package's installer takes it
    // over as it starts (the device stays busy), a configuration import runs with the
    // device normal. Either way no other upload comes in before it is over.
    const bool import = valid == 0 && info.file_type == em_upfile_json;
    if (!oklq7::transfer_done(s, import ? em_okl_xbar_upload_apply : em_okl_xbar_upload_starting)) {
        c.packetErrorType = OKL_Q7_ERR_BUSY;
        return;
    }
    okl_cmdset_load_normal_record_fileinfo(s);
    const int rc = valid == 0 ? okl_iap_process(h, &info) : -1;
    if (rc == kAnswerLater)
        return;
    // Answered now: a record left behind would answer the next handshake once more, with
    // OK even after a failure.
    okl_upload_record_remove();
    if (rc < 0) {
        c.packetErrorType = OKL_Q7_ERR_RANGE;
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
    } else {
        okl_cmdset_s_back(s, oklq7::fmt("%s OK", c.currentParameters).c_str());
    }
    // A package tool that did not start left a failed upload, which okl_hub ends once
    // every client has heard of the failure.
    okl_xbar_upload_release(h, s->busyHolder, 0);
}

}  // namespace

void okl_cmdset_set_load(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    if (s->commandMode == em_q7_mode_packet)
        okl_cmdset_packet_handle(s, okl_cmdset_set_load_normal);
    else
        okl_cmdset_set_load_normal(s);
}

void okl_cmdset_set_load_normal(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    if (s->commandMessage.currentID == OKL_Q7_CMD_ENDED)
        finish_step(s);
    else
        command_step(s);
}

void okl_cmdset_load_normal_record_fileinfo(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    char record[2 * kRecordHalf] = {0};
    const char *params = s->commandMessage.currentParameters;
    std::memcpy(record, params, strnlen(params, kRecordHalf - 1));
    if (s->pwrite_param != nullptr)
        std::memcpy(record + kRecordHalf, static_cast<const port_ctx *>(s->pwrite_param)->clinfo, kRecordHalf);
    // Marked running first: a restart that cuts its installer short leaves it marked.
    if (okl_upload_mark_running() != 0)
        syslog(LOG_ERR, "func=[%s]write %s: %s", __func__, OKL_UPLOAD_RUNNING, strerror(errno));
    // Written whole under another name and renamed, so a reader never sees half a record.
    const std::string path = okl_root_path(OKL_UPLOAD_RECORD);
    const std::string tmp = path + ".new";
    oklq7::UniqueFd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd || write(fd.get(), record, sizeof(record)) != static_cast<ssize_t>(sizeof(record)) ||
        rename(tmp.c_str(), path.c_str()) != 0) {
        syslog(LOG_ERR, "func=[%s]write %s: %s", __func__, OKL_UPLOAD_RECORD, strerror(errno));
        unlink(tmp.c_str());
    }
}
