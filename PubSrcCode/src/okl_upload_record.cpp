// The upload record's running mark (see the header): an empty file beside the record.
#include "okl_upload_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "okl_root.h"

namespace {
// The mark must be on flash before the record it marks: a record without its mark is taken
// for one whose installer ended.
void sync_folder(const std::string &file)
{
    const int dir = open(file.substr(0, file.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}
}  // namespace

int okl_upload_mark_running(void)
{
    const std::string path = okl_root_path(OKL_UPLOAD_RUNNING);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    fsync(fd);
    close(fd);
    sync_folder(path);
    return 0;
}

void okl_upload_mark_ended(void)
{
    const std::string path = okl_root_path(OKL_UPLOAD_RUNNING);
    if (unlink(path.c_str()) == 0)
        sync_folder(path);
}

int okl_upload_marked_running(void) { return access(okl_root_path(OKL_UPLOAD_RUNNING).c_str(), F_OK) == 0 ? 1 : 0; }

void okl_upload_record_remove(void)
{
    unlink(okl_root_path(OKL_UPLOAD_RECORD).c_str());
    okl_upload_mark_ended();
}
