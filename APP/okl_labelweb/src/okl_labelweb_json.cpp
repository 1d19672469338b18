/* portName.json: the default file and the in-place change of one name field. Every name
 * field has the same width, so a change never moves another byte; the scan skips string
 * contents, so no name can steer a later change into another field. */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "okl_labelweb.h"
#include "okl_labelweb_text.h"
#include "okl_root.h"

namespace {

/* A file far beyond the default's size is not ours. */
constexpr off_t kDocumentMax = 1 << 20;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string json_path() { return okl_root_path(OKL_CGI_PORTNAME_JSON); }

std::string default_name(bool chinese, bool out, int n)
{
    const char *word = chinese ? (out ? "\xE8\xBE\x93\xE5\x87\xBA" : "\xE8\xBE\x93\xE5\x85\xA5") : (out ? "OUT" : "IN");
    return word + std::to_string(n);
}

std::string default_entries(bool chinese, bool out)
{
    std::string s;
    for (int n = 1; n <= OKL_CGI_PORT_COUNT; ++n) {
        if (n > 1)
            s += ',';
        s += "{\"index\":" + std::to_string(n) + ",\"name\":\"" + labelweb::name_field(default_name(chinese, out, n)) +
             "\"}";
    }
    return s;
}

bool write_all(int fd, const std::string &text)
{
    size_t off = 0;
    while (off < text.size()) {
        const ssize_t n = write(fd, text.data() + off, text.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

bool read_all(int fd, std::string &doc)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size > kDocumentMax)
        return false;
    doc.assign(static_cast<size_t>(st.st_size), '\0');
    size_t off = 0;
    while (off < doc.size()) {
        const ssize_t n = pread(fd, &doc[off], doc.size() - off, static_cast<off_t>(off));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

/* Walks the structural characters of a JSON text; string contents are stepped over. */
class Cursor {
public:
    explicit Cursor(const std::string &doc) : d_(doc) {}
    size_t pos() const { return i_; }
    /* The next structural character from the current position on (the current one
     * included); false at the end. */
    bool structural()
    {
        while (i_ < d_.size()) {
            if (d_[i_] != '"')
                return true;
            i_ = string_end(i_) + 1;
        }
        return false;
    }
    void step() { ++i_; }
    /* Moves to the next c outside strings, after the current position. */
    bool next(char c)
    {
        step();
        while (structural()) {
            if (d_[i_] == c)
                return true;
            step();
        }
        return false;
    }
    /* Position of the quote closing the string whose opening quote is at open (size()
     * when it is not closed). */
    size_t string_end(size_t open) const
    {
        for (size_t k = open + 1; k < d_.size(); ++k) {
            if (d_[k] == '\\')
                ++k;
            else if (d_[k] == '"')
                return k;
        }
        return d_.size();
    }
    char at() const { return d_[i_]; }

private:
    const std::string &d_;
    size_t i_ = 0;
};

/* No string is left open (one would run to the end, past every bracket it swallowed). */
bool all_closed(const Cursor &c, const std::string &doc)
{
    for (size_t k = 0; k < doc.size(); ++k) {
        if (doc[k] == '"') {
            k = c.string_end(k);
            if (k >= doc.size())
                return false;
        }
    }
    return true;
}

/* One object or array whose brackets balance outside strings, nothing but blanks after it,
 * and no string left open. */
bool well_formed(const std::string &doc)
{
    const size_t first = doc.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || (doc[first] != '{' && doc[first] != '['))
        return false;
    std::string stack;
    Cursor c(doc);
    while (c.structural()) {
        const char ch = c.at();
        if (ch == '{' || ch == '[') {
            stack.push_back(ch);
        } else if (ch == '}' || ch == ']') {
            if (stack.empty() || stack.back() != (ch == '}' ? '{' : '['))
                return false;
            stack.pop_back();
            if (stack.empty())
                return doc.find_first_not_of(" \t\r\n", c.pos() + 1) == std::string::npos && all_closed(c, doc);
        }
        c.step();
    }
    return false;
}

enum class Place { found, missing, index_differs };

/* Offset of the name field of entry index in the chosen array. */
Place find_name_field(const std::string &doc, OKL_ENUM_PORT_DIR dir, uint32_t index, size_t *field, long *found)
{
    Cursor c(doc);
    if (!c.structural())
        return Place::missing;
    if (c.at() != '[' && !c.next('['))
        return Place::missing;
    if (dir == enum_inpot && !c.next('['))
        return Place::missing;
    /* The index-th object directly inside that array. */
    uint32_t count = 0;
    int depth = 0;
    for (;;) {
        c.step();
        if (!c.structural())
            return Place::missing;
        const char ch = c.at();
        if (ch == '{' || ch == '[') {
            if (depth == 0 && ch == '{' && ++count == index)
                break;
            ++depth;
        } else if (ch == '}' || ch == ']') {
            if (depth == 0)
                return Place::missing;
            --depth;
        }
    }
    if (!c.next(':'))
        return Place::missing;
    const size_t num = c.pos() + 1;
    if (!c.next(','))
        return Place::missing;
    const std::string digits = doc.substr(num, c.pos() - num);
    long value = -1;
    if (!digits.empty() && digits.size() <= 10 && digits.find_first_not_of("0123456789") == std::string::npos)
        value = std::stol(digits);
    *found = value;
    if (value != static_cast<long>(index))
        return Place::index_differs;
    if (!c.next(':'))
        return Place::missing;
    const size_t open = c.pos() + 1;
    if (open >= doc.size() || doc[open] != '"')
        return Place::missing;
    /* The field must be exactly as wide as the name it will hold. */
    if (c.string_end(open) != open + 1 + labelweb::kNameField)
        return Place::missing;
    *field = open + 1;
    return Place::found;
}

/* Opens portName.json for reading and writing, creating the default file when missing. */
int open_document()
{
    const std::string path = json_path();
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && okl_cgi_recover_default_portname_jsonfile() == 0)
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd;
}

}  // namespace

int okl_cgi_portName_json_update(const OBJ_CGI_CMD_INFOR *infor)
{
    if (infor == nullptr)
        return -1;
    if (std::strncmp(infor->cgi_dir, "Out", 3) == 0)
        return okl_cgi_portName_json_update_name(enum_outpot, infor);
    if (std::strncmp(infor->cgi_dir, "In", 2) == 0)
        return okl_cgi_portName_json_update_name(enum_inpot, infor);
    return -1;
}

int okl_cgi_portName_json_update_name(OKL_ENUM_PORT_DIR dir, const OBJ_CGI_CMD_INFOR *infor)
{
    if (infor == nullptr || (dir != enum_outpot && dir != enum_inpot))
        return -1;
    Fd fd(open_document());
    if (fd.get() < 0) {
        syslog(LOG_ERR, "func=[%s]\"error\":\"the portname_json does not exit!\"", __func__);
        return -1;
    }
    /* Concurrent requests for other entries would not disturb each other anyway; the lock
     * keeps a reader of the whole file from seeing half a field. */
    flock(fd.get(), LOCK_EX);
    std::string doc;
    if (!read_all(fd.get(), doc) || !well_formed(doc)) {
        syslog(LOG_ERR, "func=[%s]\"error\":\"the portname_json is damaged\"", __func__);
        return -1;
    }
    size_t field = 0;
    long found = -1;
    switch (find_name_field(doc, dir, infor->cgi_index, &field, &found)) {
    case Place::found:
        break;
    case Place::index_differs:
        syslog(LOG_ERR, "func=[%s]the index(%d)!= web_cmd_infor->cgi_index(%d)", __func__, static_cast<int>(found),
               static_cast<int>(infor->cgi_index));
        return -1;
    case Place::missing:
        syslog(LOG_ERR, "func=[%s]\"error\":\"the name of index %d is not found\"", __func__,
               static_cast<int>(infor->cgi_index));
        return -1;
    }
    std::string name(infor->cgi_name, strnlen(infor->cgi_name, sizeof(infor->cgi_name)));
    const std::string text = labelweb::name_field(name);
    if (pwrite(fd.get(), text.data(), text.size(), static_cast<off_t>(field)) != static_cast<ssize_t>(text.size())) {
        syslog(LOG_ERR, "func=[%s]write name error:%s", __func__, strerror(errno));
        return -1;
    }
    return 0;
}

int okl_cgi_recover_default_portname_jsonfile(void)
{
    int oem_id = 0;
    okl_cgi_matrix_get_oem_id(&oem_id);
    syslog(LOG_INFO, "func=[%s]oem_id = %d", __func__, oem_id);
    const bool chinese = oem_id != OEM_NELVOR;
    const std::string doc = "{\"portname\":{\"out\":[" + default_entries(chinese, true) + "],\"in\":[" +
                            default_entries(chinese, false) + "]}}";

    /* Written beside and linked in: a reader never sees a partial file, and a file that
     * appeared meanwhile is kept. */
    const std::string path = json_path();
    const std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    Fd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        syslog(LOG_ERR, "func=[%s]fail to open the portName.json", __func__);
        return -1;
    }
    const bool written = write_all(fd.get(), doc) && fsync(fd.get()) == 0;
    const bool linked = written && (link(tmp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    const int err = errno;
    unlink(tmp.c_str());
    if (!linked) {
        syslog(LOG_ERR, "func=[%s]write portName.json error:%s", __func__, strerror(err));
        return -1;
    }
    return 0;
}
