// The result log: key path, records, and the two files (config_log.json and its .err copy).
#include <syslog.h>

#include <cstdio>
#include <ctime>
#include <sstream>

#include "okl_cfgtool.h"
#include "okl_root.h"

// Found by searching for err_id, so the order of the rows does not matter and -8 may stand first.
// A %s marks where the last key component goes; rows without it, such as -3, ignore the component.
const OBJ_JSON_ERRCODE m_okl_json_err_code_list[] = {
    {-8, "file format error,bad json;"},
    {-1, "indicate card error"},
    {-2, "indicate card communication error"},
    {-3, "outline"},
    {-4, "%s's value error"},
    {-5, "%s's value different"},
    {-6, "don't find the %s"},
    {-7, "set %s's value error"},
    {-9, "remote lack of %s"},
    {-10, "local lack of %s"},
    {-11, "remote %s's value type error"},
    {-12, "local %s's value type error"},
    {-13, "no define this error ,key=%s"},
};
const int m_okl_json_err_code_count = sizeof m_okl_json_err_code_list / sizeof m_okl_json_err_code_list[0];

namespace {

// The JSON library writes members sorted by name. The prefixes force build-time, then success,
// ahead of details, and message ahead of key; okl_json_log_strip takes them off again after
// writing.
const char kBuildTime[] = "__zb_1_build-time";
const char kSuccess[] = "__zb_2_success";
const char kMessage[] = "__zb_1_message";
const char kKey[] = "__zb_2_key";
const char kSuffix[] = "__zb_error_";

// The member names the writer gives a prefix, with their plain form.
const struct {
    const char *prefixed;
    const char *plain;
} kPrefixed[] = {{kBuildTime, "build-time"}, {kSuccess, "success"}, {kMessage, "message"}, {kKey, "key"}};

}  // namespace

// Joins the components with dots after a leading slash: data, card, 3 gives /data.card.3. The loop
// stops once the limit is reached and the resize cuts the excess, so a long outside key cannot
// make the text grow further.
std::string okl_json_keypath::text() const
{
    std::string t = "/";
    for (size_t i = 0; i < parts_.size(); ++i) {
        if (i)
            t += '.';
        t += parts_[i];
        if (t.size() >= OKL_CFGTOOL_KEY_MAX)
            break;
    }
    if (t.size() > OKL_CFGTOOL_KEY_MAX)
        t.resize(OKL_CFGTOOL_KEY_MAX);
    return t;
}

void okl_json_log_handle_key_add(OBJ_JSON_ANLYZ &st, const std::string &component) { st.key.add(component); }

void okl_json_log_handle_key_free(OBJ_JSON_ANLYZ &st, size_t n) { st.key.free(n); }

// Picks the block from the first word found in the path, so the order of the tests matters:
// /data.card.3.portnumber holds both card and port and must count as card. Code -8 concerns the
// file as a whole and ignores the path.
int okl_json_record_block(int code, const std::string &path)
{
    if (code == -8)
        return em_json_config_file;
    if (path.find("matrix") != std::string::npos)
        return em_json_config_matrix;
    if (path.find("card") != std::string::npos)
        return em_json_config_card;
    if (path.find("port") != std::string::npos)
        return em_json_config_port;
    if (path.find("switch") != std::string::npos)
        return em_json_config_switch;
    if (path.find("communication") != std::string::npos)
        return em_json_config_communication;
    return em_json_config_header;
}

// Only the first %s is replaced. For example, -4 with slot gives "slot's value error". A code that
// is not in the table gets the same wording as row -13.
std::string okl_json_record_message(int code, const std::string &last)
{
    const char *fmt = nullptr;
    for (int i = 0; i < m_okl_json_err_code_count; ++i)
        if (m_okl_json_err_code_list[i].err_id == code) {
            fmt = m_okl_json_err_code_list[i].err_code;
            break;
        }
    std::string msg;
    if (!fmt) {
        msg = "no define this error ,key=" + last;
    } else {
        // The component is outside text: put in as it is, never used as a format.
        msg = fmt;
        const size_t at = msg.find("%s");
        if (at != std::string::npos)
            msg.replace(at, 2, last);
    }
    if (msg.size() > OKL_CFGTOOL_MSG_MAX)
        msg.resize(OKL_CFGTOOL_MSG_MAX);
    return msg;
}

// Files one record under details, creating the object or list again if it is absent or of another
// type, so a record can be added even when okl_json_log_file_create returned early.
void okl_json_log_record_path(OBJ_JSON_ANLYZ &st, int code, const std::string &path, const std::string &last)
{
    const int block = okl_json_record_block(code, path);
    // Packs block and code into one number: the code's size takes the low five bits and the block
    // sits above. Block 2 with code -4 gives 2 * 32 + 4 = 68. Adding 32 before the second
    // remainder keeps the result non-negative for a positive code, where % gives a negative value.
    const int number = block * 32 + ((-code) % 32 + 32) % 32;
    Json::Value rec(Json::objectValue);
    rec[kMessage] = okl_json_record_message(code, last) + kSuffix + std::to_string(number);
    rec[kKey] = path;
    Json::Value &details = st.out["details"];
    if (!details.isObject())
        details = Json::Value(Json::objectValue);
    // This relies on the order of the enum: communication and the blocks numbered above it are
    // warnings, those below are errors.
    Json::Value &list = details[block >= em_json_config_communication ? "warnings" : "errors"];
    if (!list.isArray())
        list = Json::Value(Json::arrayValue);
    list.append(rec);
}

void okl_json_log_record(OBJ_JSON_ANLYZ &st, int code) { okl_json_log_record_path(st, code, st.key.text(), st.key.last()); }

// Extends the key path just for this record and then removes as many components as it added, so
// the caller's path is unchanged afterwards.
void okl_json_log_record_at(OBJ_JSON_ANLYZ &st, int code, std::initializer_list<std::string> components)
{
    for (const std::string &c : components)
        st.key.add(c);
    okl_json_log_record(st, code);
    st.key.free(components.size());
}

// Prepares the in-memory document and then opens the file. If the open fails the result is -1, but
// st.out is ready and records can still be collected. If the time cannot be formatted, it returns
// before the old log is truncated.
int okl_json_log_file_create(OBJ_JSON_ANLYZ &st)
{
    st.out = Json::Value(Json::objectValue);
    st.log_open = false;
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    char when[32] = "";
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &tm) ||
        std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &tm) == 0)
        return -1;
    st.out[kBuildTime] = when;
    st.out[kSuccess] = 0;
    st.out["details"]["errors"] = Json::Value(Json::arrayValue);
    st.out["details"]["warnings"] = Json::Value(Json::arrayValue);
    st.outfstream.open(okl_root_path(st.log_file), std::ios::out | std::ios::trunc | std::ios::binary);
    st.log_open = st.outfstream.is_open();
    return st.log_open ? 0 : -1;
}

// Works line by line on the styled text, turning prefixed member names into plain ones and cutting
// the number suffix from messages. Other text is passed through unchanged.
std::string okl_json_log_strip(const std::string &text)
{
    std::string res;
    res.reserve(text.size());
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!first)
            res += '\n';
        first = false;
        // The styled writer puts a member name first on its line after the indentation; a
        // text value never starts a line, so only the writer's own names are touched.
        const size_t ind = line.find_first_not_of('\t');
        if (ind != std::string::npos && line[ind] == '"') {
            for (const auto &p : kPrefixed) {
                // The closing quote and " : " belong to the pattern, so only a complete member
                // name as the writer prints it matches.
                const std::string name = std::string("\"") + p.prefixed + "\" : ";
                if (line.compare(ind, name.size(), name) != 0)
                    continue;
                line.replace(ind, name.size(), std::string("\"") + p.plain + "\" : ");
                // Comparing pointers is enough here, because the table row was filled from
                // kMessage itself.
                if (p.prefixed == kMessage) {
                    // The message's own suffix: the last one, right before its closing quote.
                    const size_t close = line.rfind('"');
                    const size_t suf = line.rfind(kSuffix, close);
                    if (close != std::string::npos && suf != std::string::npos && suf > ind) {
                        // The suffix is cut only if at least one character, and nothing but
                        // digits, stands between it and the closing quote. "slot's value
                        // error__zb_error_68" becomes "slot's value error". Searching from the end
                        // leaves the same words alone when they occur earlier in the message.
                        const size_t digits = suf + sizeof kSuffix - 1;
                        bool all = digits < close;
                        for (size_t i = digits; i < close; ++i)
                            all = all && line[i] >= '0' && line[i] <= '9';
                        if (all)
                            line.erase(suf, close - suf);
                    }
                }
                break;
            }
        }
        res += line;
    }
    // getline does not tell whether the last line ended in a newline, so it is put back here.
    // Otherwise unchanged text would differ from its source and be rewritten.
    if (!text.empty() && text.back() == '\n')
        res += '\n';
    return res;
}

// Finishes the document and produces both files. The order matters: write and close, copy to .err,
// strip the log, then append the checksum to .err.
void okl_json_log_file_close(OBJ_JSON_ANLYZ &st)
{
    syslog(LOG_DEBUG, "func=[%s]output [%s]  start", __func__, st.log_file.c_str());
    Json::Value &details = st.out["details"];
    if (!details.isObject())
        details = Json::Value(Json::objectValue);
    const int errors = details.isMember("errors") ? static_cast<int>(details["errors"].size()) : 0;
    const int warnings = details.isMember("warnings") ? static_cast<int>(details["warnings"].size()) : 0;
    syslog(LOG_DEBUG, "func=[%s]errors size=%d\n", __func__, errors);
    syslog(LOG_DEBUG, "func=[%s]warnings size=%d\n", __func__, warnings);
    int flag = 0;
    if (errors)
        flag |= 1;
    else
        details.removeMember("errors");
    if (warnings)
        flag |= 2;
    else
        details.removeMember("warnings");
    syslog(LOG_DEBUG, "func=[%s]bitflag=%x\n", __func__, flag);
    // Indexed by flag, with bit 0 for errors and bit 1 for warnings: nothing recorded gives 1,
    // errors alone 0, warnings alone 2, both 3.
    static const int kSuccessOf[4] = {1, 0, 2, 3};
    st.out[kSuccess] = kSuccessOf[flag];

    if (st.log_open) {
        st.outfstream << st.out;
        // Closing flushes the stream; the copy below reads the file back by name and would
        // otherwise miss buffered text.
        st.outfstream.close();
        st.log_open = false;
    }
    const std::string log = okl_root_path(st.log_file);
    const std::string err = log + ".err";
    // The copy has to come before the strip, because .err keeps the prefixed names and the numbers
    // that the log loses.
    okl_cfgtool_copy_file(log, err);
    std::string text;
    if (okl_cfgtool_read_file(log, text)) {
        const std::string stripped = okl_json_log_strip(text);
        if (stripped != text) {
            std::ofstream f(log, std::ios::out | std::ios::trunc | std::ios::binary);
            f << stripped;
        }
    }
    // Mode r+ opens only an existing file, so when the copy failed and there is no .err, none is
    // created just for the checksum line.
    if (FILE *f = std::fopen(err.c_str(), "r+")) {
        std::fseek(f, 0, SEEK_END);
        std::fprintf(f, "crc16=0x%04X\n", st.load_f_crc);
        std::fclose(f);
    }
}
