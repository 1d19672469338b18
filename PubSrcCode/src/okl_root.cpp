#include "okl_root.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

/* Function-local so that constructors of other units may map paths safely. */
struct RootState {
    std::mutex mutex;
    std::string root;
    bool loaded = false;
};

RootState &state()
{
    static RootState s;
    return s;
}

void load_root_locked()
{
    RootState &s = state();
    const char *env = getenv("OKL_ROOT");
    s.root = env ? env : "";
    while (s.root.size() > 1 && s.root.back() == '/')
        s.root.pop_back();
    if (s.root == "/")
        s.root.clear();
    s.loaded = true;
}

const std::string &root_locked()
{
    if (!state().loaded)
        load_root_locked();
    return state().root;
}

/* FNV-1a over the root: short, stable between processes of one root. */
unsigned long long root_digest(const std::string &root)
{
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : root) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

int copy_out(const std::string &s, char *buf, size_t buflen)
{
    if (!buf || buflen == 0)
        return -1;
    if (s.size() + 1 > buflen) {
        buf[0] = '\0';
        return -1;
    }
    memcpy(buf, s.c_str(), s.size() + 1);
    return static_cast<int>(s.size());
}

} // namespace

const char *okl_root(void)
{
    std::lock_guard<std::mutex> lk(state().mutex);
    /* The string is only replaced by okl_root_reload(), which tests call between uses. */
    return root_locked().c_str();
}

void okl_root_reload(void)
{
    std::lock_guard<std::mutex> lk(state().mutex);
    load_root_locked();
}

std::string okl_root_path(const std::string &path)
{
    std::lock_guard<std::mutex> lk(state().mutex);
    if (path.empty() || path[0] != '/')
        return path;
    /* A path that already lies under the root is not mapped twice, so a unit may be
     * handed either form. */
    const std::string &root = root_locked();
    if (!root.empty() && path.compare(0, root.size(), root) == 0 &&
        (path.size() == root.size() || path[root.size()] == '/'))
        return path;
    return root + path;
}

std::string okl_root_instance(const std::string &name)
{
    std::lock_guard<std::mutex> lk(state().mutex);
    const std::string &root = root_locked();
    if (root.empty())
        return name;
    char suffix[24];
    snprintf(suffix, sizeof(suffix), ".%016llx", root_digest(root));
    return name + suffix;
}

int okl_root_path_buf(const char *path, char *buf, size_t buflen)
{
    if (!path)
        return -1;
    return copy_out(okl_root_path(path), buf, buflen);
}

int okl_root_instance_name(const char *name, char *buf, size_t buflen)
{
    if (!name)
        return -1;
    return copy_out(okl_root_instance(name), buf, buflen);
}
