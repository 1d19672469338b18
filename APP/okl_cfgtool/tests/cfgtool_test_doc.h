// Documents of configuration.json's layout for the tests, and a run of the tool on them in
// a temporary root with the recording device.
#ifndef CFGTOOL_TEST_DOC_H
#define CFGTOOL_TEST_DOC_H

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "cfgtool_doc_sample.h"
#include "cfgtool_fake_device.h"
#include "okl_basetool.h"
#include "okl_cfgtool.h"
#include "temp_root.h"

namespace cfgtest {

// Gives one line of text without indentation. Json::Value keeps members sorted by name, so equal
// values give equal bytes, which lets tests compare stored files with documents directly.
inline std::string compact(const Json::Value &v)
{
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

// Text that cannot be parsed gives a null value, so callers test isObject() instead of catching an
// error.
inline Json::Value parse(const std::string &text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::istringstream in(text);
    if (!Json::parseFromStream(b, in, &v, &errs))
        return Json::Value();
    return v;
}

// A missing file reads as an empty string, the same as an empty one; tests that care about the
// difference use access().
inline std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void spit(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// One import in a fresh root: the local document as configuration.json, the upload as
// /tmp/CONFIGURATION.JSON.
struct Import {
    okltest::TempRoot root{{"/nandflash/webserver/thttpd/www"}};
    cfgtool_fake_device dev;
    int status = -1;
    std::string log_text;
    std::string err_text;
    Json::Value log;

    static const char *web(const char *name)
    {
        // The string is shared by all calls, so a returned pointer holds until the next call.
        static std::string s;
        s = std::string(OKL_CFGTOOL_WEB_ROOT "/") + name;
        return s.c_str();
    }

    // Extra arguments follow -R and its path. Both files are rewritten on each call, then
    // run_args() does the run.
    int go(const std::string &local, const std::string &upload, std::vector<std::string> extra = {})
    {
        spit(root.path(OKL_CFGTOOL_LOCAL_FILE), local);
        spit(root.path("/tmp/CONFIGURATION.JSON"), upload);
        std::vector<std::string> args{"okl_cfgtool", "-R", "/tmp/CONFIGURATION.JSON"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_args(args);
    }
    int go(const Json::Value &local, const Json::Value &upload) { return go(compact(local), compact(upload)); }

    // Runs the tool's main function inside the test process against the recording device. Taking
    // args by value gives writable strings that outlive the call, as argv points into them.
    int run_args(std::vector<std::string> args)
    {
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        // The closing null is not counted: argc comes from args, not from argv.
        argv.push_back(nullptr);
        status = okl_cfgtool_main(static_cast<int>(args.size()), argv.data(), dev);
        // Results are read after the run; if no log was written, the texts are empty and log is
        // null.
        log_text = slurp(root.path(OKL_CFGTOOL_LOG_FILE));
        err_text = slurp(root.path(OKL_CFGTOOL_LOG_FILE ".err"));
        log = parse(log_text);
        return status;
    }

    // Records as "code-less" pairs: key -> message, errors and warnings together.
    std::vector<std::pair<std::string, std::string>> records() const
    {
        // Errors come before warnings. On the const log a missing list reads as null and adds no
        // records, so this also works after a run without a log.
        std::vector<std::pair<std::string, std::string>> r;
        for (const char *list : {"errors", "warnings"})
            for (const Json::Value &x : log["details"][list])
                r.emplace_back(x["key"].asString(), x["message"].asString());
        return r;
    }
    // Both texts must match in full; a part of a key or message does not count.
    bool has(const std::string &key, const std::string &message) const
    {
        for (const auto &p : records())
            if (p.first == key && p.second == message)
                return true;
        return false;
    }
    std::string dump() const { return log_text + "\ncalls:\n" + joined(dev.calls); }
    static std::string joined(const std::vector<std::string> &v)
    {
        std::string s;
        for (const std::string &x : v)
            s += x + "\n";
        return s;
    }
};

}  // namespace cfgtest

#endif
