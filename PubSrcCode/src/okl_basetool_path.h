/* Device paths handed to the tool and database units. */
#ifndef OKL_BASETOOL_PATH_H
#define OKL_BASETOOL_PATH_H

#include <string>

#include "okl_root.h"

/* The mapped form of an absolute device path. Callers may pass the device path or one
 * they already mapped, so a path that already lies under the root is taken as it is. */
inline std::string okl_btool_device_path(const char *path)
{
    std::string p(path ? path : "");
    const std::string root(okl_root());
    if (root.empty() || p.empty() || p[0] != '/')
        return p;
    if (p.compare(0, root.size(), root) == 0 && (p.size() == root.size() || p[root.size()] == '/'))
        return p;
    return okl_root_path(p);
}

#endif
