// The protocol library, loaded by path: the ASCII or the binary one, both export their
// object as g_okl_prtl_obj.
#include <dlfcn.h>
#include <syslog.h>

#include "okl_seriald.h"

void *prtllib = nullptr;
const OBJ_OKL_PTRL_FRAME *prtlobj = nullptr;

bool okl_seriald_load_prtl(const char *path)
{
    prtllib = dlopen(path, RTLD_NOW);
    if (prtllib == nullptr) {
        const char *e = dlerror();
        syslog(LOG_ERR, "func=[%s]dlopen:%s\n", __func__, e != nullptr ? e : "unknown error");
        return false;
    }
    dlerror();
    void *sym = dlsym(prtllib, "g_okl_prtl_obj");
    const char *e = dlerror();
    if (e != nullptr || sym == nullptr) {
        syslog(LOG_ERR, "func=[%s]dlopen:%s\n", __func__, e != nullptr ? e : "g_okl_prtl_obj is null");
        return false;
    }
    prtlobj = static_cast<const OBJ_OKL_PTRL_FRAME *>(sym);
    return true;
}
