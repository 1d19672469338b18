// Input EDID files: analogue-audio and SDI cards keep no EDID of their own, so the
// controller keeps one file per input port: the card type that wrote it, then the EDID.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "okl_root.h"
#include "okl_xbar_card_info.h"
#include "okl_xbar_edid_intra.h"

namespace okl_xbar::edid {

namespace {

constexpr int kKnownTypeMax = 64;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release_close()
    {
        const int rc = fd_ >= 0 ? close(fd_) : 0;
        fd_ = -1;
        return rc;
    }

private:
    void reset()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    int fd_;
};

ssize_t read_full(int fd, u8 *buf, size_t len)
{
    size_t got = 0;
    while (got < len) {
        const ssize_t n = read(fd, buf + got, len - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool write_full(int fd, const u8 *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        const ssize_t n = write(fd, buf + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The card default of the port's slot, when one can be built.
bool card_default(OBJ_OKL_XBAR_HANDLE *handle, u32 port, u8 *edid)
{
    return okl_xbar_get_edid_cardDefault(handle, slot_of(port), edid) == 0;
}

}  // namespace

std::string input_file_path(u32 port)
{
    return okl_root_path(std::string(OKL_XBAR_EDID_DIR) + "/in_" + std::to_string(port) + ".edid");
}

int read_input_file(u32 port, int card_type, u8 *buf, int buflen)
{
    Fd fd(open(input_file_path(port).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    u8 type = 0;
    if (read_full(fd.get(), &type, 1) != 1 || type != static_cast<u8>(card_type))
        return -1;
    // Read into a scratch area first: a short or failed read leaves the caller's buffer alone.
    std::vector<u8> edid(static_cast<size_t>(buflen));
    const ssize_t n = read_full(fd.get(), edid.data(), edid.size());
    if (n < OKL_XBAR_EDID_BLOCK_LEN)
        return -1;
    std::memcpy(buf, edid.data(), static_cast<size_t>(n));
    return static_cast<int>(n);
}

int write_input_file(u32 port, int card_type, const u8 *edid, int len)
{
    const std::string path = input_file_path(port);
    std::string tmp = path + ".XXXXXX";
    // A new file beside the old one, renamed over it when complete: a reader never sees half
    // an EDID and a failed write leaves the old file.
    Fd fd(mkostemp(&tmp[0], O_CLOEXEC));
    if (fd.get() < 0) {
        syslog(LOG_ERR, "func=[%s]don't open file wb+:%s; \n", __func__, path.c_str());
        return -2;
    }
    const u8 type = static_cast<u8>(card_type);
    const bool ok = write_full(fd.get(), &type, 1) && write_full(fd.get(), edid, static_cast<size_t>(len)) &&
                    fchmod(fd.get(), 0644) == 0 && fd.release_close() == 0 && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        syslog(LOG_ERR, "func=[%s]write %s failed: %s; \n", __func__, path.c_str(), strerror(errno));
        unlink(tmp.c_str());
        return -2;
    }
    return 0;
}

}  // namespace okl_xbar::edid

namespace okl_xbar::edid {

int input_from_file(OBJ_OKL_XBAR_HANDLE *handle, u32 phy_id, u8 *pbuffer, int buflen)
{
    if (handle == nullptr || pbuffer == nullptr || buflen < OKL_XBAR_EDID_LEN)
        return -2;
    const int type = okl_xbar_get_card_infor_typeid(handle, slot_of(phy_id));
    if (!file_type(type)) {
        const std::string path = input_file_path(phy_id);
        // A card that keeps its own EDID now sits in the slot: the old file is stale.
        if (type >= 0 && type <= kKnownTypeMax && access(path.c_str(), F_OK) == 0)
            unlink(path.c_str());
        return -1;
    }
    const int n = read_input_file(phy_id, type, pbuffer, buflen);
    if (n > 0)
        return n;
    // Missing or written for another card: heal it with the card default.
    u8 edid[OKL_XBAR_EDID_LEN];
    if (!card_default(handle, phy_id, edid)) {
        syslog(LOG_ERR, "func=[%s]Port[%u] no card default;", __func__, phy_id);
        return -2;
    }
    write_input_file(phy_id, type, edid, OKL_XBAR_EDID_LEN);
    std::memcpy(pbuffer, edid, sizeof(edid));
    return OKL_XBAR_EDID_LEN;
}

}  // namespace okl_xbar::edid

int okl_xbar_get_inport_fromfile(OBJ_OKL_XBAR_HANDLE *handle, u32 phy_id, u8 *pbuffer, int buflen)
{
    const int n = okl_xbar::edid::input_from_file(handle, phy_id, pbuffer, buflen);
    return n > 0 ? 0 : n;
}

int okl_xbar_set_inport_tofile(OBJ_OKL_XBAR_HANDLE *handle, u32 phy_id, const u8 *pbuffer, int buflen)
{
    if (handle == nullptr || pbuffer == nullptr || buflen < 1)
        return -2;
    const int type = okl_xbar_get_card_infor_typeid(handle, okl_xbar::edid::slot_of(phy_id));
    if (!okl_xbar::edid::file_type(type))
        return -1;
    return okl_xbar::edid::write_input_file(phy_id, type, pbuffer, buflen);
}
