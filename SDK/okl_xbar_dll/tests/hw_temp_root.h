// A temporary OKL_ROOT for the test's process: device paths map into a fresh folder.
#ifndef HW_TEMP_ROOT_H
#define HW_TEMP_ROOT_H

#include <stdlib.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "okl_root.h"

// A temporary OKL_ROOT for the test's process, removed afterwards.
class TempRoot {
public:
    TempRoot()
    {
        char tmpl[] = "/tmp/okl_hw_test.XXXXXX";
        if (!mkdtemp(tmpl))
            throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        for (const char *d : {"/dev", "/tmp", "/nandflash", "/nandflash/config"})
            mkdir((dir_ + d).c_str(), 0755);
        setenv("OKL_ROOT", dir_.c_str(), 1);
        okl_root_reload();
    }
    ~TempRoot()
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0) {
        }
        unsetenv("OKL_ROOT");
        okl_root_reload();
    }
    std::string path(const std::string &abs) const { return dir_ + abs; }

private:
    std::string dir_;
};

#endif
