// Reading the documents (shape pre-check, parse) and the in-process copy and move.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "okl_cfgtool.h"
#include "okl_root.h"

// Copies the whole file through the stream buffer. An empty file sets failbit on ss, not on f, so
// it gives an empty string and true. When the open fails, bytes keeps its old content.
bool okl_cfgtool_read_file(const std::string &path, std::string &bytes)
{
    std::ifstream f(path, std::ios::in | std::ios::binary);
    if (!f)
        return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    bytes = ss.str();
    return !f.bad();
}

// Compares device and inode, so two spellings of a path, a symbolic link or a hard link count as
// the same file. If either stat fails, for instance because the target does not exist yet, the
// answer is false.
bool okl_cfgtool_same_file(const std::string &a, const std::string &b)
{
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes to a temporary name beside the target and renames it into place, so a failed write leaves
// the old target as it was.
bool okl_cfgtool_copy_file(const std::string &from, const std::string &to)
{
    // Copying a file onto itself would truncate its only copy.
    if (okl_cfgtool_same_file(from, to))
        return true;
    std::string bytes;
    if (!okl_cfgtool_read_file(from, bytes))
        return false;
    const std::string tmp = to + ".tmp";
    {
        std::ofstream f(tmp, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!f)
            return false;
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The flush pushes buffered bytes out while the result can still be checked, for example
        // on a full disk. The stream state also keeps an earlier failed write, so this one test
        // covers both.
        if (!f.flush()) {
            f.close();
            unlink(tmp.c_str());
            return false;
        }
    }
    if (rename(tmp.c_str(), to.c_str()) != 0) {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool okl_cfgtool_move_file(const std::string &from, const std::string &to)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Only a rename across file systems may fall back to copying; errno has to be read before
    // another call can change it.
    if (errno != EXDEV)
        return false;
    // Another file system: copy, and remove the upload only once the copy is complete.
    if (!okl_cfgtool_copy_file(from, to))
        return false;
    // If the unlink fails the result is false although the target is already in place.
    return unlink(from.c_str()) == 0;
}

// Cheap check before the parser: it counts bytes and ignores nesting order, so {][} passes here
// and is left to the parser. The first byte must be the brace; leading white space is refused.
bool okl_json_text_valid(const std::string &bytes)
{
    if (bytes.empty() || bytes[0] != '{')
        return false;
    long brackets = 0, braces = 0;
    unsigned quotes = 0;
    for (const char c : bytes) {
        switch (c) {
        case '"': ++quotes; break;
        case '[': ++brackets; break;
        case ']': --brackets; break;
        case '{': ++braces; break;
        case '}': --braces; break;
        default: break;
        }
    }
    return brackets == 0 && braces == 0 && quotes % 2 == 0;
}

int okl_json_file_valid(const std::string &path)
{
    std::string bytes;
    if (!okl_cfgtool_read_file(okl_root_path(path), bytes))
        return -1;
    return okl_json_text_valid(bytes) ? 0 : -1;
}

// Gives -2 when the shape check refuses the text and -1 when the parser does. The result is built
// in v and swapped in at the end, so val is unchanged on failure.
int okl_json_text2val(const std::string &bytes, Json::Value &val)
{
    if (!okl_json_text_valid(bytes)) {
        syslog(LOG_DEBUG, "func=[%s]json file format error \n", "okl_json_file2val");
        return -2;
    }
    Json::Value v;
    bool ok = false;
    try {
        // The reader throws past its nesting limit; such a document is simply not JSON here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::Reader reader;
        ok = reader.parse(bytes.data(), bytes.data() + bytes.size(), v, false);
#pragma GCC diagnostic pop
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok) {
        syslog(LOG_DEBUG, "func=[%s]reader.parse() fail \n", "okl_json_file2val");
        return -1;
    }
    if (v.isNull()) {
        syslog(LOG_DEBUG, "func=[%s]json is NULL \n", "okl_json_file2val");
        return -1;
    }
    val.swap(v);
    return 0;
}

// An unreadable file and a failed shape check both give -2, so callers cannot tell them apart by
// the code.
int okl_json_file2val(const std::string &path, Json::Value &val)
{
    syslog(LOG_DEBUG, "func=[%s]read file:[%s]", __func__, path.c_str());
    std::string bytes;
    if (!okl_cfgtool_read_file(okl_root_path(path), bytes)) {
        syslog(LOG_DEBUG, "func=[%s]json file format error \n", __func__);
        return -2;
    }
    const int r = okl_json_text2val(bytes, val);
    if (r == 0)
        syslog(LOG_DEBUG, "func=[%s]read file end", __func__);
    return r;
}
