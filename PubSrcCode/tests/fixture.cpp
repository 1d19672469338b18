/*
 * Gives a test its own root: makes the folder tree, points OKL_ROOT at it, and at the end restores
 * the former setting before removing the tree.
 */
#include "fixture.h"

#include <cstdlib>
#include <filesystem>

#include "okl_root.h"

TempRoot::TempRoot()
{
    char tmpl[] = "/tmp/okl-t.XXXXXX";
    dir_ = mkdtemp(tmpl);
    for (const char *d : {"/dev", "/tmp/db", "/var/run", "/var/log", "/nandflash/config", "/nandflash/database"})
        std::filesystem::create_directories(dir_ + d);
    if (const char *old = getenv("OKL_ROOT")) {
        saved_ = old;
        had_saved_ = true;
    }
    setenv("OKL_ROOT", dir_.c_str(), 1);
    // The root is cached, so a changed OKL_ROOT counts only after this reload.
    okl_root_reload();
}

TempRoot::~TempRoot()
{
    if (had_saved_)
        setenv("OKL_ROOT", saved_.c_str(), 1);
    else
        unsetenv("OKL_ROOT");
    okl_root_reload();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}
