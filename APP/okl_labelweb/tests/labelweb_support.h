// Helpers of the port-name CGI tests: the program run with a CGI environment, the OEM
// database, and the expected portName.json.
#ifndef LABELWEB_SUPPORT_H
#define LABELWEB_SUPPORT_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "okl_test_support.h"

// Starts okl_labelweb as a child process with a chosen CGI environment, and builds the inputs and
// expected results to compare it with. run_cgi does the work; get() and post() fill in its
// environment, and set_name_body() makes the body for post(). set_oem() prepares the database that
// decides the language of the default names. default_document() gives the exact text of a new
// file, while names_of() reads any file back strictly, so that tests can compare names instead of
// bytes. POSIX leaves it to the program to declare this variable.
extern char **environ;

namespace labelwebtest {

const char kJson[] = "/nandflash/webserver/thttpd/www/portName.json";
const char kOemDb[] = "/nandflash/database/matrix_oem_info.db";
// Covers all that the program prints, from the first header to the two line ends after the object.
// kError differs from it in the status word alone.
const char kSuccess[] =
    "Content-type: application/json; charset=utf-8\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
    "Expires: 0\r\n\r\n{\"cmd\":\"SetPortName\",\"status\":\"SUCCESS\"}\n\n";
const char kError[] =
    "Content-type: application/json; charset=utf-8\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
    "Expires: 0\r\n\r\n{\"cmd\":\"SetPortName\",\"status\":\"ERROR\"}\n\n";

inline std::string program() { return okltest::build_dir() + "/bin/okl_labelweb"; }
inline std::string json_file() { return okltest::path(kJson); }

struct CgiResult {
    int status = -1;  // exit status, 128 + signal, or -1
    std::string out;
};

// Runs the CGI with the sandbox's environment minus the CGI variables, plus env (entries
// "NAME=value"), feeding body on standard input.
inline CgiResult run_cgi(const std::vector<std::string> &env, const std::string &body = "")
{
    std::vector<std::string> envs;
    for (char **e = environ; *e; ++e) {
        const std::string kv = *e;
        // Variables inherited from the caller would hide the case of a missing one, so a test gets
        // just those it lists. The equals sign keeps longer names with the same beginning.
        if (kv.rfind("REQUEST_METHOD=", 0) == 0 || kv.rfind("CONTENT_LENGTH=", 0) == 0 ||
            kv.rfind("QUERY_STRING=", 0) == 0)
            continue;
        envs.push_back(kv);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char *> envp;
    // envp points into the strings of envs, so envs must not change from here until execve.
    for (auto &s : envs)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string prog = program();
    char *argv[] = {&prog[0], nullptr};

    int in[2], out[2];
    CgiResult r;
    // Close-on-exec keeps the child from holding its own write end of the input pipe, which would
    // stop it from ever seeing the end of the body. The copies made by dup2 do not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        return r;
    const std::string log = okltest::Log::file();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        if (fd >= 0)
            dup2(fd, 2);
        execve(prog.c_str(), argv, envp.data());
        // Reached only when execve fails. _exit skips the exit handlers of the copied test
        // program, and the test sees status 127.
        _exit(127);
    }
    close(in[0]);
    // The read loop below ends when the last write end is closed, so the parent must give up its
    // own.
    close(out[1]);
    // The program may refuse a request without reading the body. The write then fails and ends the
    // loop, where the signal would have ended the test program.
    signal(SIGPIPE, SIG_IGN);
    size_t off = 0;
    while (off < body.size()) {
        const ssize_t n = write(in[1], body.data() + off, body.size() - off);
        if (n <= 0)
            break;
        off += static_cast<size_t>(n);
    }
    // Marks the end of the input. A request whose Content-Length exceeds the body would otherwise
    // wait for bytes that never come.
    close(in[1]);
    char buf[4096];
    for (;;) {
        pollfd p = {out[0], POLLIN, 0};
        // Waits up to 20 seconds for each piece of output, then gives up and keeps what was read.
        if (poll(&p, 1, 20000) <= 0)
            break;
        const ssize_t n = read(out[0], buf, sizeof(buf));
        if (n <= 0)
            break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    // An exit code is passed on as it is, and a signal is added to 128: a crash with signal 11
    // gives 139.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1);
    return r;
}

inline CgiResult get() { return run_cgi({"REQUEST_METHOD=GET"}); }

inline CgiResult post(const std::string &body)
{
    return run_cgi({"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(body.size())}, body);
}

// A request body of the shape the web page sends.
inline std::string set_name_body(const std::string &dir, const std::string &index, const std::string &name_json)
{
    // Nothing is escaped or quoted here: index goes in bare and name_json must already be in JSON
    // form. Tests can thus pass a quoted index or a broken escape.
    return "{\"cmd\":\"SetPortName\",\"cmd_info\":{\"dir\":\"" + dir + "\",\"index\":" + index + ",\"name\":\"" +
           name_json + "\"}}";
}

// The OEM database with the given current OEM id; "" removes it.
inline void set_oem(const std::string &id)
{
    const std::string path = okltest::path(kOemDb);
    // The tables are created without a check for old ones, so the database has to start from
    // nothing.
    unlink(path.c_str());
    if (id.empty())
        return;
    sqlite3 *db = nullptr;
    // A failed ASSERT leaves just this function; the calling test goes on.
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    const std::string sql =
        "create table tabname(oem_id text, oem_name text, dev_name text, localhost text);"
        "create table tabrecord(lab text, val text);"
        "insert into tabname values('0','Nelvor','QJ-%d','nelvor'),('1','Okl','QJ-%d','okl'),"
        "('7','Other','X-%d','x');"
        "insert into tabrecord values('current_oem_id','" +
        id + "'),('changeto_oem_id','" + id + "');";
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
    sqlite3_close(db);
}

// A name as its 32-byte field.
inline std::string field(const std::string &name) { return name + std::string(32 - name.size(), ' '); }

// The default file as the web page expects it.
inline std::string default_document(bool chinese)
{
    std::string s = "{\"portname\":{";
    for (int a = 0; a < 2; ++a) {
        const bool out = a == 0;
        // The second round first closes the out array and then opens in, which fixes their order
        // in the file.
        s += out ? "\"out\":[" : "],\"in\":[";
        for (int n = 1; n <= 34; ++n) {
            const std::string word = chinese ? (out ? "\xE8\xBE\x93\xE5\x87\xBA" : "\xE8\xBE\x93\xE5\x85\xA5")
                                             : (out ? "OUT" : "IN");
            if (n > 1)
                s += ",";
            // field() pads by bytes and takes at most 32: a longer name would make its subtraction
            // wrap. A Chinese default such as number 34 has 8 bytes and gets 24 blanks.
            s += "{\"index\":" + std::to_string(n) + ",\"name\":\"" + field(word + std::to_string(n)) + "\"}";
        }
    }
    return s + "]}}";
}

inline bool parse_json(const std::string &text, Json::Value &v)
{
    Json::CharReaderBuilder b;
    // Stricter than the reader's defaults: the root must be an object or array, nothing may follow
    // it, and a key may not occur twice in an object. A name that broke out of its string and
    // added a second index would therefore fail to parse.
    b["strictRoot"] = true;
    b["failIfExtra"] = true;
    b["rejectDupKeys"] = true;
    std::string errs;
    std::istringstream in(text);
    return Json::parseFromStream(b, in, &v, &errs);
}

// Names of portName.json by array ("out", "in") and index 1..34; empty when it does not parse
// or does not hold 34 + 34 entries with their own indexes.
inline std::map<std::string, std::vector<std::string>> names_of(const std::string &text)
{
    Json::Value v;
    std::map<std::string, std::vector<std::string>> out;
    if (!parse_json(text, v) || !v.isObject() || !v["portname"].isObject())
        return out;
    for (const char *dir : {"out", "in"}) {
        const Json::Value &a = v["portname"][dir];
        if (!a.isArray() || a.size() != 34)
            return {};
        for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
            // The entry at position i must carry index i + 1, so entries that are swapped or
            // repeated are not accepted.
            if (!a[i]["index"].isInt() || a[i]["index"].asInt() != static_cast<int>(i + 1) || !a[i]["name"].isString())
                return {};
            // The name is decoded but keeps its padding, so expected values need their blanks too.
            out[dir].push_back(a[i]["name"].asString());
        }
    }
    return out;
}

}  // namespace labelwebtest

#endif
