// The handshake and the deferred answer of an upload whose installer restarted the
// device: the upload record left on flash is answered on the first matching handshake.
// A record still marked running is not answered while its upload is in progress; after a
// restart that cut its installer short it is answered as the failure it was.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "okl_cmdset.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"
#include "okl_root.h"
#include "okl_upload_record.h"

namespace {

constexpr size_t kRecordBlock = 128;

// Reads a whole block; false when the file ends first.
bool read_block(int fd, char *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        const ssize_t n = read(fd, buf + got, len - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

std::string session_clinfo(const OBJ_Q7_MSG *s)
{
    if (s->pwrite_param == nullptr)
        return std::string();
    return oklq7::bounded(static_cast<const port_ctx *>(s->pwrite_param)->clinfo, OKL_PRTL_CLINFO_LEN);
}

}  // namespace

namespace oklq7 {

std::string clinfo_field(const std::string &clinfo, int field)
{
    size_t start = 0;
    for (int i = 0; i < field; ++i) {
        const size_t blank = clinfo.find(' ', start);
        if (blank == std::string::npos)
            return std::string();
        start = blank + 1;
    }
    const size_t end = clinfo.find(' ', start);
    return clinfo.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace oklq7

void okl_cmdset_get_ok(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    oklq7::emit(s, oklq7::fmt("~%02d@ OK\r\n", s->responseMessage.deviceAddress));
    okl_cmdset_check_echo_load_infor(s);
}

void okl_cmdset_check_echo_load_infor(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string path = okl_root_path(OKL_UPLOAD_RECORD);
    if (access(path.c_str(), F_OK) != 0)
        return;
    // Marked running: its installer has not ended. While the upload is in progress its end
    // is still to come; held by nobody, a restart it did not ask for cut it short.
    const bool cut_short = okl_upload_marked_running() == 1;
    if (cut_short) {
        OBJ_OKL_XBAR_HANDLE *h = okl_cmdset_dll(s);
        if (h != nullptr && okl_xbar_upload_get(h, nullptr) != em_okl_xbar_upload_free)
            return;
    }
    // Taken under a name of this handshake's own before it is read: of two handshakes at
    // once (on two servers) only one answers it.
    static std::atomic<u32> seq{0};
    const std::string taken = oklq7::fmt("%s.%d.%u", path.c_str(), static_cast<int>(getpid()), ++seq);
    if (rename(path.c_str(), taken.c_str()) != 0)
        return;
    // Gone with its mark, or back in place for the peer it belongs to (unless a newer
    // record has come meanwhile).
    auto drop = [&] {
        unlink(taken.c_str());
        okl_upload_mark_ended();
    };
    auto put_back = [&] {
        if (link(taken.c_str(), path.c_str()) != 0 && errno != EEXIST)
            syslog(LOG_ERR, "func=[%s]upload record not put back: %s", __func__, strerror(errno));
        unlink(taken.c_str());
    };
    oklq7::UniqueFd fd(open(taken.c_str(), O_RDONLY | O_CLOEXEC));
    char block[kRecordBlock];
    if (!fd || !read_block(fd.get(), block, sizeof(block))) {
        fd.reset();
        drop();
        syslog(LOG_DEBUG, "func=[%s]Don't ZI7100 upload;(read load command)", __func__);
        return;
    }
    const std::string params = oklq7::bounded(block, sizeof(block));
    const std::string answer =
        cut_short ? oklq7::fmt("~%02d@LOAD ERR %03d\r\n", s->responseMessage.deviceAddress, OKL_Q7_ERR_RANGE)
                  : oklq7::fmt("~%02d@LOAD %sOK\r\n", s->responseMessage.deviceAddress, params.c_str());
    const bool whole = read_block(fd.get(), block, sizeof(block));
    fd.reset();
    if (!whole) {
        drop();
        syslog(LOG_DEBUG, "func=[%s]Don't ZI7100 upload;(read connect port information)", __func__);
        return;
    }
    const std::string record = oklq7::bounded(block, sizeof(block));
    const std::string mine = session_clinfo(s);
    if (record.find("okl_seriald") == std::string::npos) {
        if (record.find("okl_dgramd") == std::string::npos && record.find("okl_streamd") == std::string::npos) {
            syslog(LOG_DEBUG, "func=[%s]ZI7100 upload, don't match; record[%s],process[%s];", __func__,
                   record.c_str(), mine.c_str());
            drop();
            return;
        }
        // A network upload is answered to its own peer address only, compared whole: a
        // part of an address is another peer.
        size_t blanks = 0;
        for (char ch : record)
            blanks += ch == ' ';
        const std::string peer = oklq7::clinfo_field(record, 3);
        if (blanks < 4 || peer.empty()) {
            drop();
            return;
        }
        if (oklq7::clinfo_field(mine, 3) != peer) {
            put_back();
            return;
        }
    }
    okl_cmdset_write_raw(s, answer.data(), static_cast<int>(answer.size()));
    syslog(cut_short ? LOG_WARNING : LOG_DEBUG, "func=[%s]Reply ZI7100 upload%s: %s;", __func__,
           cut_short ? " cut short by a restart" : "", mine.c_str());
    drop();
}
