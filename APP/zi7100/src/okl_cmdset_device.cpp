// Device and service commands: the front-panel lock, file download, the key test, telnet,
// the system log daemon, card programming, the web security state and password, and the
// configuration-file support flag.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "okl_basetool.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_proc.h"
#include "okl_cmdset_service.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"
#include "okl_root.h"
#include "okl_xbar_app_spawn.h"

namespace {

// Serves device commands that work on files and other programs rather than on card parameters. A
// handler reads the session's parameter text, checks it, then touches a file under okl_root_path
// or runs a program, and most send their answer through the session. Programs are either run to
// their end by run_wait or left running by start_detached. State is kept in files: the lock byte,
// the key-test flag, the programming record and security.json. Where another process depends on
// such a file, it is written and closed before that process is signalled or started.
constexpr char kLockFile[] = "/nandflash/config/.okl_lock_fp";
constexpr char kKbFlag[] = "/tmp/test_kb.flag";
constexpr char kPadCheck[] = "/nandflash/bin/okl_padcheck";
constexpr char kFlasher[] = "/nandflash/bin/okl_flasher";
constexpr char kFlashNet[] = "/nandflash/bin/okl_flashnet";
constexpr char kIspStart[] = "/nandflash/config/okl_flashnet.start.info";
constexpr char kSecurity[] = "/nandflash/webserver/thttpd/bin/security.json";
constexpr char kWww[] = "/nandflash/webserver/thttpd/www";
// Size of one piece of a download, followed by a pause. A file of 1000 bytes takes eight pieces,
// seven of 128 and one of 104, and so eight pauses of 60 ms.
constexpr size_t kGetPiece = 128;
constexpr u32 kGetPauseMs = 60;
// Only this many bytes from the start of security.json are searched, so a key further back counts
// as not found.
constexpr size_t kSecurityRead = 127;
constexpr size_t kPasswordMax = 31;
// The record file has this fixed length, whatever the length of the text in it.
constexpr size_t kIspRecord = 128;

// Maps the requested name to a folder and the file's real name, which has to keep its own case on
// disk.
struct Download {
    const char *name;  // as the client sends it (upper-cased)
    const char *folder;
    const char *file;
};
constexpr Download kDownloads[] = {
    {"CONFIGURATION.JSON", kWww, "configuration.json"},
    {"CONFIG_LOG.JSON", kWww, "config_log.json"},
    {"METADATA.JSON", kWww, "metadata.json"},
    {"MESSAGES", "/nandflash/log", "messages"},
};

using oklq7::no_params;

// Points into the session's own buffer, not to a copy, so the text changes if the buffer is
// rewritten.
const char *params(const OBJ_Q7_MSG *s) { return s->commandMessage.currentParameters; }

bool write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        // write may take only part of the data, so the loop goes on with the remainder. An
        // interrupted call is repeated, and any other result of 0 or less ends in false.
        const ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Up to max bytes from the start of a device file; false when it cannot be opened.
bool read_head(const char *device_path, size_t max, std::string &out)
{
    oklq7::UniqueFd fd(open(okl_root_path(device_path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    // The string is filled to max first so read has room to write into, then cut to the bytes that
    // really arrived.
    out.assign(max, '\0');
    size_t got = 0;
    while (got < max) {
        const ssize_t n = read(fd.get(), &out[got], max - got);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the file and a read error both stop the loop. True therefore means only that
        // the file opened; out can be shorter than max or empty.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
}

// Joins the arguments with blanks for the reply to the client; what is run is the separate list,
// not this text.
std::string run_text(const std::vector<std::string> &argv)
{
    std::string text;
    for (const std::string &a : argv)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

int run_wait(const std::vector<std::string> &argv)
{
    // av holds pointers into the strings of argv, which outlive the call, and ends with the null
    // pointer that marks the end of the list.
    std::vector<const char *> av;
    for (const std::string &a : argv)
        av.push_back(a.c_str());
    av.push_back(nullptr);
    return okl_btool_run_argv(av.data());
}

}  // namespace

// Changes ASCII a..z only and does not depend on the locale; other values come back as they were.
int uppercase(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// Returns the size in bytes, -1 when there is no path or no such file, and -2 when the file cannot
// be opened or positioned. Zero is a real result for an empty file, so callers must choose how to
// treat it.
long okl_cmdset_get_filesize(const char *path)
{
    if (path == nullptr)
        return -1;
    const std::string p = okl_root_path(path);
    if (access(p.c_str(), F_OK) != 0)
        return -1;
    FILE *fp = std::fopen(p.c_str(), "rbe");
    if (fp == nullptr)
        return -2;
    long size = -2;
    if (std::fseek(fp, 0, SEEK_END) == 0)
        size = std::ftell(fp);
    std::fclose(fp);
    return size;
}

int check_isp_parameter(int slot, int baud, int data_bits, int parity, int stop_bits, int wait_s)
{
    // Accepts just these five rates. The limit of 17 slots below is the widest allowed;
    // okl_cmdset_set_fct_isp narrows it further to the cards present in this matrix.
    const bool baud_ok = baud == 9600 || baud == 19200 || baud == 38400 || baud == 57600 || baud == 115200;
    if (slot < 1 || slot > 17 || !baud_ok || (data_bits != 7 && data_bits != 8) || parity < 0 || parity > 2 ||
        (stop_bits != 1 && stop_bits != 2) || wait_s < 0 || wait_s > 60)
        return -1;
    return 0;
}

void okl_cmdset_set_fp_lock(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string path = okl_root_path(kLockFile);
    // The file is created on first use and held open, so the old state is read and the new one
    // written through the same descriptor.
    oklq7::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FILE);
        return;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) == 0 && st.st_size == 0)
        fchmod(fd.get(), 0644);  // the mode of a new file does not depend on the umask
    // A new, empty file has no byte to read and counts as unlocked.
    char old = '0';
    if (pread(fd.get(), &old, 1, 0) != 1)
        old = '0';

    const char *p = params(s);
    oklq7::Scan sc(p);
    long long v = 0;
    char state;
    const char *answer;
    // Two spellings are taken: a number, 0 or 1, and the words handled below. The answer has the
    // same form as the request.
    if (sc.num(v) && sc.end()) {
        if (v > 1) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
        state = v == 0 ? '0' : '1';
        answer = v == 0 ? "0" : "1";
    } else {
        const std::string word = oklq7::bare(p);
        std::string up;
        for (char c : word)
            up += static_cast<char>(uppercase(static_cast<unsigned char>(c)));
        // Case does not matter, and up to two characters may follow LOCK: "locked" has six and is
        // taken, "locking" has seven and is refused.
        if (word.size() <= 6 && up.compare(0, 4, "LOCK") == 0 && up.size() >= 4) {
            state = '1';
            answer = "LOCK";
        } else if (up == "UNLOCK") {
            state = '0';
            answer = "UNLOCK";
        } else {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
    }
    okl_cmdset_s_back(s, answer);
    // The panel reads the file when signalled: the byte goes first.
    if (pwrite(fd.get(), &state, 1, 0) != 1)
        syslog(LOG_ERR, "func=[%s]write %s: %s", __func__, kLockFile, strerror(errno));
    fd.reset();
    // The signal goes out only when the state changes. Any old byte other than '1' counts as
    // unlocked, so locking twice signals once, and unlocking a newly created file signals nothing.
    if (state != (old == '1' ? '1' : '0'))
        okl_xbar_set_inner_signal_lock_fp_opt(okl_cmdset_dll(s));
}

void okl_cmdset_get_fp_lock(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    if (!okl_cmdset_cmd_noparam_valid(s)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    std::string head;
    // A missing file, an empty one or any byte but '1' reads as unlocked, which matches how
    // okl_cmdset_set_fp_lock judges the old state.
    const bool locked = read_head(kLockFile, 1, head) && head == "1";
    okl_cmdset_s_back(s, locked ? "LOCK" : "UNLOCK");
}

// Returns 0 when the name is in the table, even if the download then answered with an error. With
// 1 nothing has been sent and the caller must answer.
int okl_cmdset_get_getfile_json(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return 1;
    const std::string name = oklq7::bare(params(s));
    for (const Download &e : kDownloads) {
        if (name == e.name) {
            okl_cmdset_get_getfile_other(s, e.file, e.folder);
            return 0;
        }
    }
    return 1;
}

void okl_cmdset_get_getfile_other(OBJ_Q7_MSG *s, const char *file, const char *folder)
{
    if (s == nullptr || file == nullptr || folder == nullptr)
        return;
    const std::string path = std::string(folder) + "/" + file;
    // A path outside 5..127 characters is treated like a missing file. Since a size below 1 is
    // refused, an empty file gets the file error too.
    const long size = path.size() >= 5 && path.size() <= 127 ? okl_cmdset_get_filesize(path.c_str()) : -1;
    if (size < 1) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FILE);
        return;
    }
    const int addr = s->responseMessage.deviceAddress;
    // The file must open before READY goes out: a client told READY waits for the bytes.
    FILE *fp = std::fopen(okl_root_path(path).c_str(), "rbe");
    if (fp == nullptr) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FILE);
        return;
    }
    std::fclose(fp);
    // The transfer has three parts: a READY line with the size, that many raw bytes, then an OK
    // line. The size lets the client tell the data from the closing line.
    oklq7::emit(s, oklq7::fmt("~%02d@GET %s,%ld READY\r\n", addr, file, size));
    okl_cmdset_get_getfile_data(s, path.c_str(), size);
    oklq7::emit(s, oklq7::fmt("~%02d@GET %s OK\r\n", addr, file));
}

void okl_cmdset_get_getfile_data(OBJ_Q7_MSG *s, const char *path, long size)
{
    if (s == nullptr || path == nullptr)
        return;
    FILE *fp = std::fopen(okl_root_path(path).c_str(), "rbe");
    if (fp == nullptr)
        return;
    char piece[kGetPiece];
    // At most the announced size is sent, so a log that grows during the transfer does not spill
    // extra bytes into the reply. The loop also stops at an early end of the file.
    long left = size;
    while (left > 0) {
        const size_t want = left < static_cast<long>(sizeof(piece)) ? static_cast<size_t>(left) : sizeof(piece);
        const size_t got = std::fread(piece, 1, want, fp);
        if (got == 0)
            break;
        okl_cmdset_write_raw(s, piece, static_cast<int>(got));
        left -= static_cast<long>(got);
        // The pause follows each piece, the last one included, so the closing line does not run
        // straight into the data.
        okl_cmdset_pace_sleep(kGetPauseMs);
    }
    std::fclose(fp);
}

void okl_cmdset_get_getfile(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    // Only a name missing from the table is answered here; errors of a known file were already
    // sent.
    if (okl_cmdset_get_getfile_json(s) != 0)
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
}

void okl_cmdset_set_kbtest(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    const std::string flag = okl_root_path(kKbFlag);
    // The flag marks a test that has been started. A repeated command is answered OK without
    // stopping the panel or starting the program again.
    if (access(flag.c_str(), F_OK) == 0) {
        okl_cmdset_s_back(s, "OK");
        return;
    }
    {
        oklq7::UniqueFd fd(open(flag.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd || !write_all(fd.get(), "test_kb", 7)) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_TMPFILE);
            return;
        }
    }
    // The key test takes over the panel's UART.
    oklq7::kill_by_name("okl_panel");
    // Leaves the stopped panel program a second to end and let go of the UART before the test
    // opens it.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (okl_app::start_detached(kPadCheck, {}) != 0)
        syslog(LOG_ERR, "func=[%s]start %s failed", __func__, kPadCheck);
    okl_cmdset_s_back(s, "OK");
}

void okl_cmdset_ext_telnetd(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    // A telnetd that still runs would hold the port, and the new one could not listen on it.
    oklq7::kill_by_name("telnetd");
    // telnetd puts itself into the background and asks for its own login.
    const int rc = run_wait({"telnetd"});
    syslog(LOG_INFO, "func=[%s]telnetd: %d", __func__, rc);
}

void okl_cmdset_set_ext_log(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const std::string text = oklq7::bare(params(s));
    // The text is MODE[,COUNT[,REMOTE]]. "ON,5,HOST" gives mode ON, count 5 and remote HOST; with
    // a single comma all text after it is the count. An empty remote is the same as none.
    std::string mode = text, count, remote;
    bool has_remote = false;
    const size_t c1 = text.find(',');
    if (c1 != std::string::npos) {
        mode = text.substr(0, c1);
        const size_t c2 = text.find(',', c1 + 1);
        count = text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
        if (c2 != std::string::npos) {
            remote = text.substr(c2 + 1);
            has_remote = !remote.empty();
        }
    }
    const std::vector<std::string> stop_syslogd = {"start-stop-daemon", "-K", "--name", "syslogd"};
    const std::vector<std::string> stop_klogd = {"start-stop-daemon", "-K", "--name", "klogd"};
    if (mode.compare(0, 2, "ON") == 0) {
        // Options before "--" belong to start-stop-daemon, those after it to syslogd. The first
        // "-b" therefore means run in the background, while the "-b5" added for a count of 5 is
        // syslogd's own. With "-n" syslogd stays in the foreground and leaves the backgrounding to
        // start-stop-daemon.
        std::vector<std::string> start = {"start-stop-daemon", "-S", "-b", "-x", "/sbin/syslogd", "--",
                                          "-n", "-O", "/nandflash/log/messages", "-L"};
        // A count that does not begin with a digit is left out, not refused.
        if (!count.empty() && std::isdigit(static_cast<unsigned char>(count[0])))
            start.push_back("-b" + count);
        if (has_remote) {
            start.push_back("-R");
            start.push_back(remote);
        }
        // The old daemon has to go first: start-stop-daemon -S starts nothing while the same
        // program is running, and the new options would have no effect.
        run_wait(stop_syslogd);
        run_wait(stop_klogd);
        run_wait(start);
        okl_cmdset_s_back(s, run_text(start).c_str());
    } else if (mode.compare(0, 3, "OFF") == 0) {
        // klogd passes kernel messages to syslogd, so it is stopped before its receiver.
        run_wait(stop_klogd);
        run_wait(stop_syslogd);
        okl_cmdset_s_back(s, run_text(stop_syslogd).c_str());
    } else {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
    }
}

void okl_cmdset_set_fct_isp(OBJ_Q7_MSG *s)
{
    if (s == nullptr)
        return;
    const char *p = params(s);
    // Each card carries two ports, so the number of slots is half the number of ports.
    const int slots = okl_cmdset_ports(s) / 2;
    for (const char *word : {"POWERON,", "POWEROFF,"}) {
        if (std::strncmp(p, word, std::strlen(word)) != 0)
            continue;
        // Index 6 is the first letter that differs: 'N' in "POWERON,", 'F' in "POWEROFF,".
        const char *on_off = word[6] == 'N' ? "on" : "off";
        const char *rest = p + std::strlen(word);
        std::string target;
        if (*rest == '*') {
            target = "*";
        } else {
            oklq7::Scan sc(rest);
            long long slot = 0;
            // Leaving the loop sends the text on to the six-number scan, which fails on its first
            // letter, so the client gets a format error.
            if (!sc.num(slot) || !sc.end())
                break;  // not a power request: read as the six values
            if (!oklq7::in_range(slot, 1, slots)) {
                okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
                return;
            }
            target = std::to_string(slot);
        }
        run_wait({okl_root_path(kFlasher), "--power", on_off, target});
        // The parameter text still has its closing blank, so "POWERON,3 " is answered as
        // "POWERON,3 OK".
        okl_cmdset_s_back(s, oklq7::fmt("%sOK", p).c_str());
        return;
    }

    // The order is slot, baud rate, data bits, parity, stop bits and wait in seconds, for example
    // "3,115200,8,0,1,10 ".
    long long v[6] = {0};
    oklq7::Scan sc(p);
    for (int i = 0; i < 6; ++i) {
        if ((i > 0 && !sc.lit(',')) || !sc.num(v[i])) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
            return;
        }
    }
    if (!sc.end()) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FORMAT);
        return;
    }
    // Limits the values before they are cast to int for the check below. Without this, 4294976896
    // would be cut down to 9600 and pass as a valid baud rate.
    for (long long x : v) {
        if (!oklq7::in_range(x, -1000000, 1000000)) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
            return;
        }
    }
    if (!oklq7::in_range(v[0], 1, slots) ||
        check_isp_parameter(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                            static_cast<int>(v[3]), static_cast<int>(v[4]), static_cast<int>(v[5])) != 0) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // The validated numbers in decimal: the same text for every well-formed request.
    char record[kIspRecord] = {0};
    // The longest text that passes the checks, such as "17,115200,8,2,2,60 ", has 19 characters,
    // so it always fits and the rest of the record stays zero.
    std::snprintf(record, sizeof(record), "%lld,%lld,%lld,%lld,%lld,%lld ", v[0], v[1], v[2], v[3], v[4], v[5]);
    {
        oklq7::UniqueFd fd(
            open(okl_root_path(kIspStart).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        // Writes the whole 128 bytes, zeros included. The inner block closes the file before the
        // program is started.
        if (!fd || !write_all(fd.get(), record, sizeof(record))) {
            okl_cmdset_s_err(s, OKL_Q7_ERR_ISP);
            return;
        }
    }
    if (okl_app::start_detached(kFlashNet, {}) != 0)
        syslog(LOG_ERR, "func=[%s]start %s failed", __func__, kFlashNet);
    okl_cmdset_s_back(s, oklq7::fmt("%sOK", p).c_str());
}

void okl_cmdset_get_security(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    std::string text;
    if (!read_head(kSecurity, kSecurityRead, text)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_SECURITY);
        return;
    }
    const size_t k = text.find("\"security\":");
    if (k == std::string::npos) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    // The offset 11 is the length of the key with its quotes and colon, so reading starts right
    // behind the colon. Only the value 1 gives ON.
    okl_cmdset_s_back(s, oklq7::lead_num(text.c_str() + k + 11) == 1 ? "ON" : "OFF");
}

void okl_cmdset_get_webpassword(OBJ_Q7_MSG *s)
{
    if (s == nullptr || !no_params(s))
        return;
    // Only someone at the serial port sees the password; a network client could be anyone.
    const std::string clinfo =
        s->pwrite_param != nullptr
            ? oklq7::bounded(static_cast<const port_ctx *>(s->pwrite_param)->clinfo, OKL_PRTL_CLINFO_LEN)
            : std::string();
    // The first field of the client information must name the serial daemon; any other client gets
    // the security error before the file is opened.
    if (oklq7::clinfo_field(clinfo, 0) != "okl_seriald") {
        okl_cmdset_s_err(s, OKL_Q7_ERR_SECURITY);
        return;
    }
    std::string text;
    if (!read_head(kSecurity, kSecurityRead, text)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_SECURITY);
        return;
    }
    const size_t k = text.find("\"password\":");
    // A search that finds nothing passes npos on to the next step, so the single test of q2 covers
    // a missing key and either missing quote. A value cut off by the read limit has no closing
    // quote and fails the same way.
    const size_t q1 = k == std::string::npos ? k : text.find('"', k + 11);
    const size_t q2 = q1 == std::string::npos ? q1 : text.find('"', q1 + 1);
    if (q2 == std::string::npos || q2 - q1 - 1 > kPasswordMax) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_FAILED);
        return;
    }
    const std::string password = text.substr(q1 + 1, q2 - q1 - 1);
    // An empty password is answered as one blank, so the reply still carries a value.
    okl_cmdset_s_back(s, password.empty() ? " " : password.c_str());
}

void okl_cmdset_get_ext_cfgfile(OBJ_Q7_MSG *s)
{
    // The answer is a fixed "1"; nothing is looked up.
    if (s != nullptr && no_params(s))
        okl_cmdset_s_back(s, "1");
}
