// Replays a corpus through a fuzz target's LLVMFuzzerTestOneInput in the normal build:
// every regular file of each folder given (or each file given), in name order. A crash or
// sanitizer report fails the run; an empty corpus fails too, so that a wrong path cannot
// pass unnoticed.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool is_dir(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> files_of(const std::string &dir)
{
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        std::string p = dir + "/" + e->d_name;
        if (e->d_name[0] != '.' && is_file(p))
            out.push_back(p);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s CORPUS-DIR|FILE ...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::string> files;
        if (is_dir(argv[i])) {
            files = files_of(argv[i]);
        } else if (is_file(argv[i])) {
            files.push_back(argv[i]);
        } else {
            fprintf(stderr, "%s: no such corpus: %s\n", argv[0], argv[i]);
            return 1;
        }
        for (const auto &f : files) {
            std::ifstream in(f, std::ios::binary);
            std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The fuzzer hands over a pointer even for an empty input.
            static const uint8_t kNothing = 0;
            LLVMFuzzerTestOneInput(data.empty() ? &kNothing : data.data(), data.size());
            ++runs;
        }
    }
    if (runs == 0) {
        fprintf(stderr, "%s: the corpus is empty\n", argv[0]);
        return 1;
    }
    printf("%zu inputs replayed\n", runs);
    return 0;
}
