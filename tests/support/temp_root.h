// A fresh root (OKL_ROOT) for tests that run outside the sandbox.
#ifndef OKL_TEST_TEMP_ROOT_H
#define OKL_TEST_TEMP_ROOT_H

#include <initializer_list>
#include <string>

namespace okltest {

// Points OKL_ROOT at a new folder for the object's life, with the device folders the
// libraries expect (/dev, /tmp/db, /var/run, /var/log, /nandflash/config,
// /nandflash/database) plus extra_folders; the previous OKL_ROOT comes back and the folder
// is removed afterwards.
class TempRoot {
public:
    explicit TempRoot(std::initializer_list<const char *> extra_folders = {});
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &dir() const { return dir_; }
    // dir() + abs
    std::string path(const std::string &abs) const { return dir_ + abs; }
    // Copies a file of the source tree (path relative to it) to the device path abs.
    void provide(const std::string &source_file, const std::string &abs) const;

private:
    std::string dir_;
    std::string saved_;
    bool had_saved_ = false;
};

}  // namespace okltest

#endif
