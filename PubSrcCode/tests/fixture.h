// Shared fixtures of the base-library tests.
#ifndef OKL_BASE_TEST_FIXTURE_H
#define OKL_BASE_TEST_FIXTURE_H

#include <string>

// A fresh temporary root (OKL_ROOT) for the duration of a test; removed afterwards.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    const std::string &dir() const { return dir_; }
    // dir() + abs
    std::string path(const std::string &abs) const { return dir_ + abs; }

private:
    std::string dir_;
    std::string saved_;
    bool had_saved_ = false;
};

#endif
