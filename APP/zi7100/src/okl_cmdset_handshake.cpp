// The handshake and the deferred answer of an upload whose installer restarted the
// device: the upload record left on flash is answered on the first matching handshake.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "okl_cmdset.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_text.h"
#include "okl_root.h"

namespace {

constexpr char kUploadRecord[] = "/nandflash/config/okl_ferry.upfile.infor";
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
    const std::string path = okl_root_path(kUploadRecord);
    oklq7::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return;
    char block[kRecordBlock];
    if (!read_block(fd.get(), block, sizeof(block))) {
        fd.reset();
        unlink(path.c_str());
        syslog(LOG_DEBUG, "func=[%s]Don't ZI7100 upload;(read load command)", __func__);
        return;
    }
    const std::string params = oklq7::bounded(block, sizeof(block));
    const std::string answer =
        oklq7::fmt("~%02d@LOAD %sOK\r\n", s->responseMessage.deviceAddress, params.c_str());
    const bool whole = read_block(fd.get(), block, sizeof(block));
    fd.reset();
    if (!whole) {
        unlink(path.c_str());
        syslog(LOG_DEBUG, "func=[%s]Don't ZI7100 upload;(read connect port information)", __func__);
        return;
    }
    const std::string record = oklq7::bounded(block, sizeof(block));
    const std::string mine = session_clinfo(s);
    if (record.find("okl_seriald") == std::string::npos) {
        if (record.find("okl_dgramd") == std::string::npos && record.find("okl_streamd") == std::string::npos) {
            syslog(LOG_DEBUG, "func=[%s]ZI7100 upload, don't match; record[%s],process[%s];", __func__,
                   record.c_str(), mine.c_str());
            unlink(path.c_str());
            return;
        }
        // A network upload is answered to its own peer address only, compared whole: a
        // part of an address is another peer.
        size_t blanks = 0;
        for (char ch : record)
            blanks += ch == ' ';
        const std::string peer = oklq7::clinfo_field(record, 3);
        if (blanks < 4 || peer.empty()) {
            unlink(path.c_str());
            return;
        }
        if (oklq7::clinfo_field(mine, 3) != peer)
            return;
    }
    okl_cmdset_write_raw(s, answer.data(), static_cast<int>(answer.size()));
    syslog(LOG_DEBUG, "func=[%s]Reply ZI7100 upload: %s;", __func__, mine.c_str());
    unlink(path.c_str());
}
