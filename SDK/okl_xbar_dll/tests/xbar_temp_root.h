// A private root for tests that use the state database without the sandbox: OKL_ROOT
// points at a fresh directory with the folders and provided files the library reads.
#ifndef XBAR_TEMP_ROOT_H
#define XBAR_TEMP_ROOT_H

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "okl_root.h"

namespace xbartest {

// The source tree: OKL_SOURCE_DIR (set by ctest), else the tree this header lies in.
inline std::string source_dir()
{
    const char *src = getenv("OKL_SOURCE_DIR");
    if (src != nullptr && *src != '\0')
        return src;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path().string();
}

class TempRoot {
public:
    TempRoot()
    {
        char tmpl[] = "/tmp/xbar-root.XXXXXX";
        const char *d = mkdtemp(tmpl);
        dir_ = d ? d : "";
        for (const char *sub : {"/tmp", "/tmp/db", "/var", "/var/run", "/nandflash", "/nandflash/config",
                                "/nandflash/database", "/nandflash/lib"})
            mkdir((dir_ + sub).c_str(), 0755);
        std::ifstream in(source_dir() + "/platform/rootfs/nandflash/config/okl_xbar_subfunattr.conf");
        std::ofstream out(dir_ + "/nandflash/config/okl_xbar_subfunattr.conf");
        out << in.rdbuf();
        const char *old = getenv("OKL_ROOT");
        if (old != nullptr)
            old_root_ = old, had_root_ = true;
        setenv("OKL_ROOT", dir_.c_str(), 1);
        okl_root_reload();
    }
    ~TempRoot()
    {
        if (had_root_)
            setenv("OKL_ROOT", old_root_.c_str(), 1);
        else
            unsetenv("OKL_ROOT");
        okl_root_reload();
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    std::string old_root_;
    bool had_root_ = false;
};

}  // namespace xbartest

#endif
