/*
 * Gives a test its own root folder by changing OKL_ROOT for the whole process. Since each object
 * restores the value it found, objects whose lives overlap must end in reverse order.
 */
#include "temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "okl_root.h"
#include "okl_test_support.h"

namespace okltest {

TempRoot::TempRoot(std::initializer_list<const char *> extra_folders)
{
    // A writable array, because mkdtemp puts the chosen name into it.
    char tmpl[] = "/tmp/okl-t.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    for (const char *d : {"/dev", "/tmp/db", "/var/run", "/var/log", "/nandflash/config", "/nandflash/database"})
        std::filesystem::create_directories(dir_ + d);
    for (const char *d : extra_folders)
        std::filesystem::create_directories(dir_ + d);
    if (const char *old = getenv("OKL_ROOT")) {
        // Copied before setenv replaces the value; had_saved_ tells an empty variable from an
        // unset one.
        saved_ = old;
        had_saved_ = true;
    }
    setenv("OKL_ROOT", dir_.c_str(), 1);
    okl_root_reload();
}

TempRoot::~TempRoot()
{
    if (had_saved_)
        setenv("OKL_ROOT", saved_.c_str(), 1);
    else
        unsetenv("OKL_ROOT");
    okl_root_reload();
    // With ec, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// The target's folder must exist already; a failed copy throws.
void TempRoot::provide(const std::string &source_file, const std::string &abs) const
{
    std::filesystem::copy_file(source_dir() + "/" + source_file, path(abs),
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace okltest
