/* The device tools that own the controller's network settings (okl_ifcfg) and the
 * version records (okl_version). Both are run directly with an argument list. */
#ifndef OKL_DEVTOOLS_H
#define OKL_DEVTOOLS_H

#ifdef __cplusplus
extern "C" {
#endif

/* okl_ifcfg IFACE KEY: first output line, one trailing line end removed, at most
 * buflen - 1 characters. Returns its length; -2 bad arguments, -3 the tool cannot be
 * started, -4 it printed nothing (buf is then ""). */
int okl_ifcfg_get(const char *iface, const char *key, char *buf, int buflen);
/* okl_ifcfg IFACE KEY VALUE, waited for; returns the exit status or -1. */
int okl_ifcfg_set(const char *iface, const char *key, const char *value);

/* okl_version NAME MAJOR.MINOR.BUILD; returns the exit status or -1. */
int okl_version_record(const char *name, int major, int minor, int build);
/* okl_version NAME: reads "%d.%d.%d"; numbers that do not parse keep their values.
 * 0 read, -2 the tool cannot be started (or a null name), -3 it printed nothing. */
int okl_version_query(const char *name, int *major, int *minor, int *build);
/* okl_version --all: every output line longer than 5 characters, CR and LF removed, is
 * passed to cb. Returns the number of records, -1 when the tool cannot be started. */
int okl_version_list(void (*cb)(void *user, const char *line), void *user);

#ifdef __cplusplus
}
#endif

#endif
