// Reading the panel text configuration file.
#include "okl_menu_cfg.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "okl_menu_text.h"
#include "okl_root.h"

namespace {

// One configuration key. The name lacks the "Manual_cfg_" prefix, and kind decides how target is
// read: a shortcut key number, a heading index or a menu row index.
struct CfgKey {
    const char *name;
    int kind;
    int target;
};

#define OKL_CFG_TABLE_ROW(fn, key, kind, target) {key, kind, target},
// OKL_PANEL_CFG_KEYS is expanded again below for the index enum, the parser functions and the
// parser list. One shared list keeps their order equal, so index_of_ values match positions in
// this table.
const CfgKey m_cfg_keys[] = {OKL_PANEL_CFG_KEYS(OKL_CFG_TABLE_ROW)};
#undef OKL_CFG_TABLE_ROW

constexpr int kKeyCount = static_cast<int>(sizeof(m_cfg_keys) / sizeof(m_cfg_keys[0]));
static_assert(kKeyCount == 84, "the panel configuration has 84 keys");

// The value being copied: at most a line's characters.
char tempbuf[OKL_CFG_LINE_MAX + 1];

// Numbers without a flag give null, and set_target then ignores the entry.
bool_t *flag_of(int n)
{
    switch (n) {
    case 1:
        return &g_okl_shortcut_key1;
    case 3:
        return &g_okl_shortcut_key3;
    case 4:
        return &g_okl_shortcut_key4;
    case 6:
        return &g_okl_shortcut_key6;
    case 7:
        return &g_okl_shortcut_key7;
    case 9:
        return &g_okl_shortcut_key9;
    default:
        return nullptr;
    }
}

// Copies the value as bytes up to its first newline, cut at width, blanks after.
void set_text(u8 *target, int width, const char *value)
{
    // With width 40, the value "AB" becomes two letters and 38 blanks. No zero byte is added, so a
    // caller that needs one must write it.
    int i = 0;
    for (; i < width && value[i] != '\0' && value[i] != '\n'; ++i)
        target[i] = static_cast<u8>(value[i]);
    for (; i < width; ++i)
        target[i] = ' ';
}

void set_target(const CfgKey &k, const char *value)
{
    switch (k.kind) {
    case OKL_CFG_FLAG:
        if (bool_t *f = flag_of(k.target))
            *f = value[0] == '1';
        break;
    case OKL_CFG_HEAD:
        if (k.target >= 0 && k.target < OKL_MENU_HEADS) {
            set_text(MENU_SPC_HEAD[k.target], OKL_HEAD_WIDTH, value);
            // Headings get a zero byte right after their full width; menu rows below are 40 bytes
            // without one.
            MENU_SPC_HEAD[k.target][OKL_HEAD_WIDTH] = '\0';
        }
        break;
    case OKL_CFG_ROW:
        if (k.target >= 0 && k.target < OKL_MENU_ROWS)
            set_text(MENU_ITEM_STR[k.target], 40, value);
        break;
    default:
        break;
    }
}

// One parser: 1 when the key is not in the line; otherwise the value after the first "{"
// up to "}" or the end of the line sets the target (no "{": an empty value), and 0.
int parse_entry(int index, const char *line)
{
    if (line == nullptr || index < 0 || index >= kKeyCount)
        return 1;
    const CfgKey &k = m_cfg_keys[index];
    // The "=" is part of the search, so a key whose name merely begins like this one does not
    // match.
    const std::string key = std::string("Manual_cfg_") + k.name + "=";
    const char *at = std::strstr(line, key.c_str());
    if (at == nullptr)
        return 1;
    // Clearing the whole buffer supplies the zero byte after the copied value and removes the rest
    // of a longer earlier one.
    std::memset(tempbuf, 0, sizeof(tempbuf));
    // The brace is looked for after the key. Without one the value stays empty, which blanks a
    // text and clears a flag.
    const char *open = std::strchr(at + key.size(), '{');
    if (open != nullptr) {
        const char *v = open + 1;
        size_t n = 0;
        // The bound leaves the last byte of tempbuf untouched, so the value is terminated even at
        // full length.
        while (v[n] != '\0' && v[n] != '}' && n < sizeof(tempbuf) - 1)
            ++n;
        std::memcpy(tempbuf, v, n);
    }
    set_target(k, tempbuf);
    return 0;
}

// Lets unique_ptr close the file on leaving okl_cfg_loadfile; it is not called for a null pointer.
struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

}  // namespace

// The macro may name index_of_ values before the enum exists, because it is expanded only after
// it.
#define OKL_CFG_DEFINE_PARSER(fn, key, kind, target) \
    int okl_menu_cfg_##fn(const char *line) { return parse_entry(index_of_##fn, line); }
namespace {
enum CfgIndex {
#define OKL_CFG_INDEX(fn, key, kind, target) index_of_##fn,
    OKL_PANEL_CFG_KEYS(OKL_CFG_INDEX)
#undef OKL_CFG_INDEX
};
}  // namespace
OKL_PANEL_CFG_KEYS(OKL_CFG_DEFINE_PARSER)
#undef OKL_CFG_DEFINE_PARSER

int okl_cfg_key_count(void) { return kKeyCount; }

int okl_cfg_parse_line(const char *line)
{
    using Parser = int (*)(const char *);
#define OKL_CFG_PARSER_PTR(fn, key, kind, target) okl_menu_cfg_##fn,
    static const Parser parsers[] = {OKL_PANEL_CFG_KEYS(OKL_CFG_PARSER_PTR)};
#undef OKL_CFG_PARSER_PTR
    // The first parser that finds its key ends the search, so one line sets at most one target. A
    // null line is refused by each parser and ends in 1.
    for (Parser p : parsers)
        if (p(line) == 0)
            return 0;
    return 1;
}

void okl_cfg_loadfile(const char *cfg_file_path)
{
    if (cfg_file_path == nullptr)
        return;
    const std::string path = okl_root_path(cfg_file_path);
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "r"));
    // When the file cannot be opened, the texts and flags keep their present values.
    if (!f)
        return;
    char line[OKL_CFG_LINE_MAX + 1];
    for (;;) {
        std::memset(line, 0, sizeof(line));
        // One call reads at most OKL_CFG_LINE_MAX characters and keeps the newline, which set_text
        // treats as the end of a value.
        if (std::fgets(line, sizeof(line), f.get()) == nullptr)
            break;
        // The result is ignored, so comments and unknown keys are passed over without stopping the
        // load.
        okl_cfg_parse_line(line);
    }
}
