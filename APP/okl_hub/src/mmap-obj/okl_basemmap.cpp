// Segment file store: creation, mapping, format check, in-place value edits and copies.
#include "okl_basemmap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "okl_root.h"

namespace {

// The key fills the first 12 bytes of a segment. Six characters for the size and a comma follow,
// so the size can be rewritten in place without moving the data.
const char kHeadKey[] = "{\"datasize\":";
constexpr size_t kHeadKeyLen = sizeof(kHeadKey) - 1;

// Holds the mutex for a scope, so early returns release it too. With on false the pointer stays
// null and both ends do nothing, which lets build make locking conditional.
class MutexLock {
public:
    explicit MutexLock(pthread_mutex_t *m, bool on = true) : m_(on ? m : nullptr)
    {
        if (m_)
            pthread_mutex_lock(m_);
    }
    ~MutexLock()
    {
        if (m_)
            pthread_mutex_unlock(m_);
    }
    // A copy would unlock the same mutex a second time.
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

private:
    pthread_mutex_t *m_;
};

// The datasize of a valid header, or -1: blanks then digits at 12..17, a comma at 18, the
// closing brace right behind the data and a zero byte inside the file.
long header_datasize(const char *map, size_t size)
{
    if (std::memcmp(map, kHeadKey, kHeadKeyLen) != 0 || map[18] != ',')
        return -1;
    long v = 0;
    size_t i = kHeadKeyLen;
    // The size is right-aligned, so "  1234" skips two blanks and yields 1234. A blank inside the
    // digits fails the check below, and a field of six blanks reads as 0.
    while (i < 18 && map[i] == ' ')
        ++i;
    for (; i < 18; ++i) {
        if (map[i] < '0' || map[i] > '9')
            return -1;
        v = v * 10 + (map[i] - '0');
    }
    // Checked before the brace is looked up, so a damaged size can't send the reads below outside
    // the mapping. The two spare bytes are the brace and the zero byte.
    if (static_cast<size_t>(v) > size - OKL_BMMAP_HEAD_LEN - 2)
        return -1;
    if (map[OKL_BMMAP_HEAD_LEN + v] != '}' || map[OKL_BMMAP_HEAD_LEN + v + 1] != '\0')
        return -1;
    return v;
}

int open_rw(const std::string &path) { return open(path.c_str(), O_RDWR | O_CLOEXEC); }

}  // namespace

// Creates or truncates the file and fills it to the full size. A size of 300 is written as 128,
// 128 and 44 bytes.
int okl_basemmap_create_emptyfile(const char *path, int size, u8 fill)
{
    if (path == nullptr || size < 8)
        return -2;
    const std::string mapped = okl_root_path(path);
    const int fd = open(mapped.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -3;
    char chunk[128];
    std::memset(chunk, fill, sizeof chunk);
    int left = size;
    while (left > 0) {
        const int n = left < static_cast<int>(sizeof chunk) ? left : static_cast<int>(sizeof chunk);
        // A short write counts as failure: the loop stops with left above 0, and the function
        // returns -3.
        if (write(fd, chunk, static_cast<size_t>(n)) != n)
            break;
        left -= n;
    }
    close(fd);
    return left == 0 ? 0 : -3;
}

// A null object or a size of 0 falls back to the default, so size arithmetic elsewhere has a
// usable value.
size_t okl_basemmap_size(const OKL_BMMAP_SEGMENT_OBJ *obj)
{
    return obj == nullptr || obj->segment_size == 0 ? OKL_BMMAP_SEGMENT_SIZE : obj->segment_size;
}

// What remains for data after the header, the closing brace and the terminating zero byte.
size_t okl_basemmap_fragment_max(const OKL_BMMAP_SEGMENT_OBJ *obj)
{
    return okl_basemmap_size(obj) - OKL_BMMAP_HEAD_LEN - 2;
}

int okl_basemmap_create(const char *name, OKL_BMMAP_SEGMENT_OBJ *obj)
{
    return okl_basemmap_create_sized(name, obj, OKL_BMMAP_SEGMENT_SIZE);
}

// Sets up two shared files of S bytes, the segment and its .size companion, and maps both. The
// object counts as mapped once this returns 0; the segment still has no header until build writes
// one.
int okl_basemmap_create_sized(const char *name, OKL_BMMAP_SEGMENT_OBJ *obj, size_t S)
{
    if (name == nullptr || obj == nullptr || S < 64 || S > (1u << 20))
        return -2;
    const size_t len = std::strlen(name);
    if (len == 0 || len > 31)
        return -2;
    const std::string text_path = std::string("/tmp/") + name;
    const std::string size_path = text_path + ".size";
    // Both files must reach their full length before mapping, as touching a shared mapping past
    // the end of its file raises SIGBUS. Truncation also discards the contents of an earlier run.
    if (okl_basemmap_create_emptyfile(text_path.c_str(), static_cast<int>(S), 0) != 0 ||
        okl_basemmap_create_emptyfile(size_path.c_str(), static_cast<int>(S), 0) != 0)
        return -1;
    const int fd_text = open_rw(okl_root_path(text_path));
    const int fd_size = open_rw(okl_root_path(size_path));
    if (fd_text < 0 || fd_size < 0) {
        if (fd_text >= 0)
            close(fd_text);
        if (fd_size >= 0)
            close(fd_size);
        return -1;
    }
    std::memset(obj->segment_file_name, 0, sizeof obj->segment_file_name);
    std::memcpy(obj->segment_file_name, name, len);
    // The pointers stay null until both mappings succeed, so a failed call leaves an object that
    // the other functions treat as unmapped.
    obj->segment_mmap_point = nullptr;
    obj->segment_size_mmap_point = nullptr;
    obj->segment_record_length = 0;
    obj->segment_size = S;
    pthread_mutex_init(&obj->opt_mutex, nullptr);
    void *text = mmap(nullptr, S, PROT_READ | PROT_WRITE, MAP_SHARED, fd_text, 0);
    // The second mapping is tried after the first has worked, so on failure the text mapping is
    // the one that may need undoing.
    void *twin = text == MAP_FAILED ? MAP_FAILED : mmap(nullptr, S, PROT_READ | PROT_WRITE, MAP_SHARED, fd_size, 0);
    // A mapping outlives its descriptor, so both can be closed whether or not mmap succeeded.
    close(fd_text);
    close(fd_size);
    if (text == MAP_FAILED || twin == MAP_FAILED) {
        if (text != MAP_FAILED)
            munmap(text, S);
        return -3;
    }
    obj->segment_mmap_point = static_cast<char *>(text);
    obj->segment_size_mmap_point = static_cast<char *>(twin);
    return 0;
}

int okl_basemmap_is_mapped(const OKL_BMMAP_SEGMENT_OBJ *obj)
{
    return obj != nullptr && obj->segment_mmap_point != nullptr ? 1 : 0;
}

// The caller must be sure no other thread is using the object. The pointers are cleared at the
// end, so a second call finds nothing to unmap.
void okl_basemmap_destroy(OKL_BMMAP_SEGMENT_OBJ *obj)
{
    if (obj == nullptr)
        return;
    // Read up front because munmap needs the same length that was mapped.
    const size_t S = okl_basemmap_size(obj);
    if (obj->segment_mmap_point) {
        munmap(obj->segment_mmap_point, S);
        // The mutex is tied to the segment pointer: it is destroyed when that pointer was set,
        // which avoids destroying one that was not initialised.
        pthread_mutex_destroy(&obj->opt_mutex);
    }
    if (obj->segment_size_mmap_point)
        munmap(obj->segment_size_mmap_point, S);
    obj->segment_mmap_point = nullptr;
    obj->segment_size_mmap_point = nullptr;
    obj->segment_record_length = 0;
}

// Blocks until the pages are written out. It takes the object's mutex itself, so a caller must not
// already hold it.
void okl_basemmap_sync(OKL_BMMAP_SEGMENT_OBJ *obj)
{
    if (!okl_basemmap_is_mapped(obj))
        return;
    const size_t S = okl_basemmap_size(obj);
    MutexLock lk(&obj->opt_mutex);
    msync(obj->segment_mmap_point, S, MS_SYNC);
    if (obj->segment_size_mmap_point)
        msync(obj->segment_size_mmap_point, S, MS_SYNC);
}

int okl_basemmap_check_file_format(OKL_BMMAP_SEGMENT_OBJ *obj)
{
    if (!okl_basemmap_is_mapped(obj))
        return -1;
    return header_datasize(obj->segment_mmap_point, okl_basemmap_size(obj)) < 0 ? -2 : 0;
}

long okl_basemmap_get_file_datasize(OKL_BMMAP_SEGMENT_OBJ *obj)
{
    if (!okl_basemmap_is_mapped(obj))
        return -1;
    // An unmapped object gives -1 and a malformed header -2; 0 is a valid size for an empty
    // fragment.
    const long v = header_datasize(obj->segment_mmap_point, okl_basemmap_size(obj));
    return v < 0 ? -2 : v;
}

// Takes no lock; set_segment_string calls it with the mutex held. It silently does nothing when
// the key is not yet in place, so the header has to be written first.
void okl_basemmap_set_file_datasize(OKL_BMMAP_SEGMENT_OBJ *obj, long length)
{
    if (!okl_basemmap_is_mapped(obj) || length < 0 || static_cast<size_t>(length) > okl_basemmap_fragment_max(obj))
        return;
    if (std::memcmp(obj->segment_mmap_point, kHeadKey, kHeadKeyLen) != 0)
        return;
    obj->segment_record_length = length;
    char digits[8];
    // Pads on the left to six characters, so 1234 becomes "  1234". Copying six bytes leaves out
    // the terminator and keeps the comma behind the field intact.
    snprintf(digits, sizeof digits, "%6ld", length);
    std::memcpy(obj->segment_mmap_point + kHeadKeyLen, digits, 6);
}

// The pointer leads into the live mapping, not to a copy: later edits show through it, and it
// becomes invalid once the object is destroyed.
char *okl_basemmap_get_file_data_point(OKL_BMMAP_SEGMENT_OBJ *obj)
{
    if (okl_basemmap_check_file_format(obj) != 0)
        return nullptr;
    return obj->segment_mmap_point + OKL_BMMAP_HEAD_LEN;
}

// With the header gone the format check fails, so value edits and file writes are refused until
// build runs again.
void okl_basemmap_clear(OKL_BMMAP_SEGMENT_OBJ *obj)
{
    if (!okl_basemmap_is_mapped(obj))
        return;
    MutexLock lk(&obj->opt_mutex);
    std::memset(obj->segment_mmap_point, 0, okl_basemmap_size(obj));
    obj->segment_record_length = 0;
}

// The fragment is the inside of a JSON object without its closing brace, which is added here. The
// recorded size counts the fragment alone.
int okl_basemmap_build(OKL_BMMAP_SEGMENT_OBJ *obj, const std::string &fragment, int lock)
{
    if (!okl_basemmap_is_mapped(obj))
        return -1;
    if (fragment.size() > okl_basemmap_fragment_max(obj))
        return OKL_BMMAP_ERR_NOROOM;
    {
        MutexLock lk(&obj->opt_mutex, lock != 0);
        char *map = obj->segment_mmap_point;
        // The size is left blank at first, because set_file_datasize looks for the key before it
        // writes the digits.
        std::memcpy(map, "{\"datasize\":      ,", OKL_BMMAP_HEAD_LEN);
        std::memcpy(map + OKL_BMMAP_HEAD_LEN, fragment.data(), fragment.size());
        size_t end = OKL_BMMAP_HEAD_LEN + fragment.size();
        map[end++] = '}';
        // Clearing the rest removes the tail of a longer previous fragment and ends the text for
        // the string functions.
        std::memset(map + end, 0, okl_basemmap_size(obj) - end);
        okl_basemmap_set_file_datasize(obj, static_cast<long>(fragment.size()));
    }
    // Stays outside the block above: sync locks the same mutex, so calling it while the lock is
    // held would block the thread on itself.
    okl_basemmap_sync(obj);
    return 0;
}

// The locator finds the value of key and returns its length and position. A value that fits is
// overwritten in place and padded; a longer one, or force_format 1, moves the rest of the text.
// The result is the new value's length, or a negative code.
int okl_basemmap_set_segment_string(OKL_BMMAP_SEGMENT_OBJ *obj, MMAP_FUN_GET_STR_LOCAL locator, const char *key,
                                    const char *value, int force_format)
{
    if (okl_basemmap_check_file_format(obj) != 0)
        return -3;
    if (key == nullptr || value == nullptr)
        return -2;
    if (locator == nullptr)
        return -10;
    MutexLock lk(&obj->opt_mutex);
    char *map = obj->segment_mmap_point;
    // The header is read again because the check above ran before the lock was taken and the text
    // may have changed since.
    const long ds = header_datasize(map, okl_basemmap_size(obj));
    if (ds < 0)
        return -3;
    obj->segment_record_length = ds;
    char *data = map + OKL_BMMAP_HEAD_LEN;
    char *pos = nullptr;
    const int found = locator(data, key, &pos);
    if (found < 0 || pos == nullptr)
        return found < 0 ? found : -1;
    const long L = found;
    const long V = static_cast<long>(std::strlen(value));
    // Rejects a position outside the recorded data, since the moves below compute their lengths
    // from it.
    if (pos < data || pos + L > data + ds)
        return -3;
    if (L < V || force_format == 1) {
        const long new_len = ds - L + V;
        if (new_len > static_cast<long>(okl_basemmap_fragment_max(obj)))
            return OKL_BMMAP_ERR_NOROOM;
        // Bytes from the end of the old value through the closing brace.
        const long tail = ds + 1 - (pos - data) - L;
        // In "a":12,"b":3 the size is 12; replacing 12 by 345 gives new_len 13 and a tail of 13 -
        // 4 - 2 = 7 bytes, which is ,"b":3 with the brace. The ranges overlap, so memmove is
        // required, and it must run before the new value covers the old bytes.
        std::memmove(pos + V, pos + L, static_cast<size_t>(tail));
        std::memcpy(pos, value, static_cast<size_t>(V));
        // After shrinking, the old brace and leftover characters still stand behind the new brace.
        // Going from 12 to 10 clears offsets 11 and 12.
        if (new_len < ds)
            std::memset(data + new_len + 1, 0, static_cast<size_t>(ds - new_len));
        data[new_len + 1] = '\0';
        okl_basemmap_set_file_datasize(obj, new_len);
    } else {
        // The size and everything behind the value stay put: 120 replaced by 7 becomes 7 and two
        // blanks. In a quoted value the blanks end up inside the quotes, where the right-blank
        // helper can strip them.
        std::memset(pos, ' ', static_cast<size_t>(L));
        std::memcpy(pos, value, static_cast<size_t>(V));
    }
    return static_cast<int>(V);
}

// Narrows a range to the text between two marks. In ab[cd] with the marks [ and ] start moves to
// the opening bracket, end to the closing one, and the result is 3. On failure neither pointer is
// changed.
int okl_basemmap_get_range_point(char **start, char **end, const char *smark, const char *emark)
{
    if (start == nullptr || *start == nullptr || reinterpret_cast<void *>(start) == reinterpret_cast<void *>(end) ||
        smark == nullptr || emark == nullptr)
        return -1;
    char *s = std::strstr(*start, smark);
    // Searched from the original start, not from the first mark, so an end mark that already
    // occurs earlier gives -3.
    char *e = std::strstr(*start, emark);
    if (s == nullptr || e == nullptr)
        return -2;
    if (e < s)
        return -3;
    // The incoming *end, if set, limits where the start mark may lie; it does not limit the end
    // mark.
    if (end == nullptr || *end == nullptr || s <= *end) {
        *start = s;
        if (end)
            *end = e;
        return static_cast<int>(e - s);
    }
    return -4;
}

char *okl_basemmap_get_json_obj_start(char *start, char *end, const char *name)
{
    if (start == nullptr || name == nullptr || std::strlen(name) >= 61)
        return nullptr;
    // Including both quotes and the colon keeps a name from matching inside a longer one or as a
    // plain value. The key must be written without a blank before the colon.
    const std::string search = std::string("\"") + name + "\":";
    char *hit = std::strstr(start, search.c_str());
    if (hit == nullptr || (end != nullptr && hit > end))
        return nullptr;
    return hit;
}

// Expects text to start at a key, as okl_basemmap_get_json_obj_start returns it. The result is the
// length and *place the first character; nothing is copied or terminated.
int okl_basemmap_get_json_obj_value(char *text, char *end, char **place)
{
    if (text == nullptr || place == nullptr)
        return -1;
    *place = nullptr;
    char *colon = std::strchr(text, ':');
    if (colon == nullptr)
        return -2;
    int quotes = 0;
    char *p = colon + 1;
    char *term = nullptr;
    char *last = nullptr;
    for (; *p != '\0'; ++p) {
        // end itself still belongs to the range, so a terminator standing exactly there is found.
        if (end != nullptr && p > end)
            break;
        last = p;
        if (*p == '"')
            ++quotes;
        // Quotes are counted but do not protect these characters, so a comma inside a quoted value
        // ends it early.
        if (*p == ',' || *p == ']' || *p == '}') {
            term = p;
            break;
        }
    }
    if (term == nullptr) {
        // Text that runs out without a terminator is accepted when it stops at a quote, as for a
        // last quoted value; a bare number cut off this way gives -3.
        if (last == nullptr || *last != '"')
            return -3;
        term = p;
    }
    // Two quotes mean a complete string, returned without them: "n":"abc", gives 3. Otherwise
    // everything up to the terminator counts, blanks included, so "n":12} gives 2.
    if (quotes == 2) {
        char *q1 = std::strchr(colon + 1, '"');
        char *q2 = q1 ? std::strchr(q1 + 1, '"') : nullptr;
        if (q1 == nullptr || q2 == nullptr || q2 > term)
            return -4;
        *place = q1 + 1;
        return static_cast<int>(q2 - q1 - 1);
    }
    *place = colon + 1;
    return static_cast<int>(term - colon - 1);
}

void okl_basemmap_delete_string_sp(char *text)
{
    if (text == nullptr)
        return;
    // The write position can't overtake the read position, so the text is compacted in place.
    // Blanks inside values go as well.
    char *w = text;
    for (char *r = text; *r; ++r)
        if (*r != ' ')
            *w++ = *r;
    *w = '\0';
}

// Removes the padding that an in-place edit leaves behind a shorter value; inner blanks are kept.
void okl_basemmap_delete_string_right_blank(char *text)
{
    if (text == nullptr)
        return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ')
        text[--n] = '\0';
}

// Nonzero marks a character with a meaning in JSON structure; 0 is ordinary text, backslashes
// included.
int okl_json_char_flag(int c)
{
    switch (c) {
    case ':':
        return 1;
    case '{':
        return 2;
    case '}':
        return 3;
    case '[':
        return 4;
    case ']':
        return 5;
    case '"':
        return 6;
    case ',':
        return 7;
    default:
        return 0;
    }
}

// Prepares free text for storage, because the value parser stops at commas and closing brackets
// even between quotes. Length is unchanged: a:b,c becomes a_b_c.
void okl_json_replace_keychar(char *text)
{
    if (text == nullptr)
        return;
    for (char *p = text; *p; ++p)
        if (okl_json_char_flag(static_cast<unsigned char>(*p)) != 0)
            *p = '_';
}

int okl_basemmap_writefile(FILE *fp, OKL_BMMAP_SEGMENT_OBJ *obj)
{
    if (fp == nullptr || obj == nullptr)
        return -2;
    if (okl_basemmap_check_file_format(obj) != 0)
        return -3;
    const long ds = okl_basemmap_get_file_datasize(obj);
    // An empty fragment is well formed but gives nothing to write, so it is reported as -3 too.
    if (ds < 1)
        return -3;
    // Writes the bare fragment without header and closing brace. The data may still sit in the
    // stream's buffer on success, so the caller has to flush or close fp.
    if (fwrite(obj->segment_mmap_point + OKL_BMMAP_HEAD_LEN, 1, static_cast<size_t>(ds), fp) !=
        static_cast<size_t>(ds))
        return -3;
    return 0;
}

// A piece goes in whole or not at all; after false the text is as before, so no half-written entry
// is left.
bool OklSegmentText::add(const std::string &piece)
{
    if (!room_for(piece.size()))
        return false;
    text_ += piece;
    return true;
}

// Lets pieces be added with a trailing comma each and the last one be trimmed before the closing
// brace follows. One comma is removed per call, and an empty text is left alone.
void OklSegmentText::drop_last_comma()
{
    if (!text_.empty() && text_.back() == ',')
        text_.pop_back();
}
