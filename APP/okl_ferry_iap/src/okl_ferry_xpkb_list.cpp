/* A system package's list info.xml and the check of the files it names. The format has
 * no signature: the CRC16 only guards against damage. A kept line must be whole; a
 * broken one refuses the package rather than being half read. */
#include <ctype.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "okl_basetool.h"
#include "okl_ferry.h"
#include "okl_root.h"

// Holds the list of a system package in a fixed table and checks the files it names against their
// CRC16. okl_iap_xpkb_read_info_xml clears the table, parses info.xml line by line and stores the
// lines it keeps; okl_iap_xpkb_update_info_xml then checks those files in the unpacked folder and
// clears the table again. The two must run in that order for each package, as the table is the
// only link between them. It is global and without a lock, so one package can be handled at a
// time.
OBJ_ZPACK_SUB_FILE m_okl_iap_xpkb_subf_buff[OKL_FERRY_SUBFILE_MAX];
// 1 marks the entry at the same index as taken; an entry's content means nothing while its flag is
// 0.
u8 m_okl_iap_xpkb_subf_flag[OKL_FERRY_SUBFILE_MAX];

void okl_iap_xpkb_init_subf_buff(void)
{
    std::memset(m_okl_iap_xpkb_subf_buff, 0, sizeof(m_okl_iap_xpkb_subf_buff));
    std::memset(m_okl_iap_xpkb_subf_flag, 0, sizeof(m_okl_iap_xpkb_subf_flag));
}

// Hands out the first free entry, zeroed, or null when the table is full. The table keeps
// ownership, and entries are given back only together, by okl_iap_xpkb_init_subf_buff.
OBJ_ZPACK_SUB_FILE *okl_iap_xpkb_new_subf_node(void)
{
    for (int i = 0; i < OKL_FERRY_SUBFILE_MAX; ++i) {
        if (!m_okl_iap_xpkb_subf_flag[i]) {
            m_okl_iap_xpkb_subf_flag[i] = 1;
            std::memset(&m_okl_iap_xpkb_subf_buff[i], 0, sizeof(m_okl_iap_xpkb_subf_buff[i]));
            return &m_okl_iap_xpkb_subf_buff[i];
        }
    }
    return nullptr;
}

namespace {

/* The value between `key` (searched from `from`) and the next apostrophe; false when the
 * key or the closing apostrophe is missing. *after: just past that apostrophe. */
bool quoted(const std::string &line, size_t from, const char *key, std::string *value, size_t *after)
{
    const size_t k = line.find(key, from);
    if (k == std::string::npos)
        return false;
    // The key carries the opening apostrophe, so the value starts right behind it: size='120'
    // gives "120".
    const size_t start = k + std::strlen(key);
    const size_t end = line.find('\'', start);
    if (end == std::string::npos)
        return false;
    *value = line.substr(start, end - start);
    *after = end + 1;
    return true;
}

bool u32_value(const std::string &text, int base, u32 *v)
{
    std::string t = text;
    // A bare "0x" is left as it is and then fails the digit check on its x.
    if (base == 16 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    // Ten digits are enough for the largest u32, 4294967295, and too few to overflow strtoull in
    // either base.
    if (t.empty() || t.size() > 10)
        return false;
    // strtoull alone would accept leading blanks and a sign, and would stop quietly at stray
    // characters.
    for (char c : t)
        if (base == 16 ? !isxdigit(static_cast<unsigned char>(c)) : !isdigit(static_cast<unsigned char>(c)))
            return false;
    errno = 0;
    const unsigned long long n = std::strtoull(t.c_str(), nullptr, base);
    if (errno == ERANGE || n > 0xFFFFFFFFull)
        return false;
    *v = static_cast<u32>(n);
    return true;
}

}  // namespace

// Returns 1 for a line to keep, 0 for one that does not matter here and -1 for a broken one. entry
// is written only with 1, and may be null when just the verdict is wanted.
int okl_iap_xpkb_parse_info_line(const char *text, OBJ_ZPACK_SUB_FILE *entry)
{
    if (!text)
        return 0;
    const std::string line(text);
    static const char kFile[] = "<File name='";
    const size_t at = line.find(kFile);
    if (at == std::string::npos)
        return 0;
    std::string name;
    size_t after = 0;
    if (!quoted(line, at, kFile, &name, &after))
        return -1;
    EM_ZPACK_SFILE_TYPE type;
    // Files of other kinds are passed over before their size and crc are looked at, so a fault in
    // those attributes does not refuse the package.
    if (name.find(".xpka") != std::string::npos)
        type = em_zpack_sfile_xpka;
    else if (name.find(OKL_FERRY_XPKB_SCRIPT) != std::string::npos)
        type = em_zpack_sfile_script;
    else
        return 0;
    /* A kept name is a file of the package's own folder. */
    if (name.size() >= OKL_FERRY_SUBFILE_NAME_LEN || name.find('/') != std::string::npos ||
        name.find("..") != std::string::npos)
        return -1;
    std::string size_text, crc_text;
    u32 size = 0, crc = 0;
    // Each search starts where the last one ended, so the attributes must come in the order name,
    // size, crc; any other order counts as broken.
    if (!quoted(line, after, "size='", &size_text, &after) || !u32_value(size_text, 10, &size))
        return -1;
    if (!quoted(line, after, "crc='", &crc_text, &after) || !u32_value(crc_text, 16, &crc))
        return -1;
    if (entry) {
        std::memset(entry, 0, sizeof(*entry));
        // The length check above leaves room for the terminator, which the memset has already put
        // there.
        std::memcpy(entry->name, name.c_str(), name.size());
        entry->size = size;
        entry->check_type = em_check_crc16;
        entry->check_value = crc;
        entry->type = type;
    }
    return 1;
}

int okl_iap_xpkb_read_info_xml(const char *xml_path)
{
    if (!xml_path)
        return -2;
    std::ifstream in(okl_root_path(xml_path));
    if (!in) {
        syslog(LOG_ERR, "func=[%s]open %s err", __func__, xml_path);
        return -2;
    }
    okl_iap_xpkb_init_subf_buff();
    std::string line;
    while (std::getline(in, line)) {
        // Parsed into a local first, so that skipped and broken lines take no place in the table.
        OBJ_ZPACK_SUB_FILE entry;
        const int r = okl_iap_xpkb_parse_info_line(line.c_str(), &entry);
        if (r == 0)
            continue;
        OBJ_ZPACK_SUB_FILE *node = r > 0 ? okl_iap_xpkb_new_subf_node() : nullptr;
        // A broken line and a full table both end here, with r telling them apart. The table is
        // cleared so that no half-read list is left to be checked.
        if (!node) {
            syslog(LOG_ERR, "func=[%s]%s refused: %s", __func__, xml_path,
                   r < 0 ? "broken file line" : "more than 64 files");
            okl_iap_xpkb_init_subf_buff();
            return -1;
        }
        *node = entry;
        syslog(LOG_DEBUG, "func=[%s]new file node: name = %s; size = %d; crc = %d;", __func__, node->name,
               static_cast<int>(node->size), static_cast<int>(node->check_value));
    }
    syslog(LOG_DEBUG, "func=[%s]read %s file OVER", __func__, xml_path);
    return 0;
}

int okl_iap_xpkb_update_info_xml(const char *folder)
{
    bool script = false;
    int ret = 0;
    for (int i = 0; i < OKL_FERRY_SUBFILE_MAX && ret == 0; ++i) {
        if (!m_okl_iap_xpkb_subf_flag[i])
            continue;
        const OBJ_ZPACK_SUB_FILE &e = m_okl_iap_xpkb_subf_buff[i];
        const std::string path = std::string(folder ? folder : "") + "/" + e.name;
        struct stat st {};
        // lstat does not follow links, so a link standing at a listed name is refused even if it
        // points to a regular file.
        if (lstat(okl_root_path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            syslog(LOG_ERR, "func=[%s]check file[%s] missing;", __func__, e.name);
            ret = -1;
            break;
        }
        const u16 crc = okl_btool_file_crc16(path.c_str());
        // The computed value has 16 bits while the listed one may have 32, so a listed 0x11F2E can
        // match no file.
        if (crc != e.check_value) {
            syslog(LOG_ERR, "func=[%s]check file[%s] CRC16 Error; (count_crc=%d, file_crc=%d)", __func__, e.name,
                   static_cast<int>(crc), static_cast<int>(e.check_value));
            ret = -1;
            break;
        }
        syslog(LOG_DEBUG, "func=[%s]check file[%s] CRC16 OK; (crc=%d)", __func__, e.name, static_cast<int>(crc));
        /* Only the entry named exactly so is the script that runs. */
        if (std::strcmp(e.name, OKL_FERRY_XPKB_SCRIPT) == 0)
            script = true;
    }
    // The table is emptied on success and failure alike; another check needs the list to be read
    // again first.
    okl_iap_xpkb_init_subf_buff();
    if (ret != 0)
        return ret;
    // 1 means the listed files passed but none of them is the script, which is also the answer for
    // an empty table.
    return script ? 0 : 1;
}
