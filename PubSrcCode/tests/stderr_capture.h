// Collects what the process writes to standard error (the log's LOG_PERROR copy) while it lives.
#ifndef OKL_BASE_TEST_STDERR_CAPTURE_H
#define OKL_BASE_TEST_STDERR_CAPTURE_H

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

// Swaps descriptor 2 itself for a temporary file, so it catches syslog's copy and the output of
// child processes as well as stdio.
class StderrCapture {
public:
    StderrCapture()
    {
        char tmpl[] = "/tmp/okl-stderr.XXXXXX";
        int fd = mkstemp(tmpl);
        file_ = tmpl;
        // Text buffered before the switch still belongs to the old target.
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture()
    {
        restore();
        unlink(file_.c_str());
    }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    std::string text() const
    {
        std::ifstream in(file_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void restore()
    {
        if (saved_ >= 0) {
            // Flushed while descriptor 2 is still the file, or buffered text would miss the
            // capture.
            fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            // Makes a second call do nothing, so the destructor may follow an explicit restore.
            saved_ = -1;
        }
    }

private:
    std::string file_;
    int saved_ = -1;
};

#endif
