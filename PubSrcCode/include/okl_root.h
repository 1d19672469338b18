/* The root prefix: every absolute path the system uses goes through okl_root_path().
 * OKL_ROOT (environment) is put in front of absolute paths; unset or empty gives the
 * device's own paths. Names that are not paths (POSIX shared-memory objects) get an
 * instance suffix derived from the root, so two roots never share them. */
#ifndef OKL_ROOT_H
#define OKL_ROOT_H

#include <stddef.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

/* Longest root the fixed-size path buffers of the system are sized for. */
#define OKL_ROOT_MAX 64
/* Room for a root plus the longest device path (buffers that hold a mapped path). */
#define OKL_PATH_MAX (OKL_ROOT_MAX + 192)

/* The root prefix without a trailing slash; "" on the device. */
const char *okl_root(void);

/* Writes the mapped form of path (root + path when path is absolute and not already
 * under the root, path unchanged otherwise) into buf. Returns its length, or -1 when it does not fit (buf is then "")
 * or an argument is null. */
int okl_root_path_buf(const char *path, char *buf, size_t buflen);

/* Writes the per-root instance name of a POSIX shared-memory (or similar) name into
 * buf: the name itself on the device, the name with ".<hex digest of the root>" added
 * under a root. Returns the length or -1. */
int okl_root_instance_name(const char *name, char *buf, size_t buflen);

/* Re-reads OKL_ROOT (tests that change the environment call it). */
void okl_root_reload(void);

#ifdef __cplusplus
}

/* C++ form of the mapping. */
std::string okl_root_path(const std::string &path);
std::string okl_root_instance(const std::string &name);
#endif

#endif
