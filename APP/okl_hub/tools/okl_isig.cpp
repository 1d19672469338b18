// okl_isig: raises one inner signal through the matrix control library, as any
// application would (the hardware server fans it out to the registered programs).
//
//   okl_isig BITS PARAM     e.g. okl_isig 0x2000 0x1A0000 (switch groups changed)
// Numbers are decimal or, with 0x, hexadecimal. Exit status 0 when the event was handed
// to the library, 1 on a usage error, 2 when no session could be opened.
#include <syslog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "okl_log.h"
#include "okl_xbar_dll.h"

int main(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], "-h") == 0) {
        fprintf(stderr, "usage: okl_isig BITS PARAM\n");
        return 1;
    }
    char *end = nullptr;
    const unsigned long bits = strtoul(argv[1], &end, 0);
    if (*end != '\0' || bits == 0 || bits > 0xFFFF) {
        fprintf(stderr, "okl_isig: bad BITS %s\n", argv[1]);
        return 1;
    }
    const unsigned long param = strtoul(argv[2], &end, 0);
    if (*end != '\0' || param > 0xFFFFFFFFul) {
        fprintf(stderr, "okl_isig: bad PARAM %s\n", argv[2]);
        return 1;
    }
    okl_log_open("okl_isig", LOG_PID | LOG_NDELAY, LOG_USER);
    OBJ_OKL_XBAR_HANDLE *h = okl_xbar_open(OKL_XBAR_DLL_VERSION);
    if (h == nullptr) {
        fprintf(stderr, "okl_isig: no library session\n");
        return 2;
    }
    okl_xbar_dlltoServer_innersignal(h, static_cast<u32>(bits), static_cast<u32>(param));
    okl_xbar_close(h);
    return 0;
}
