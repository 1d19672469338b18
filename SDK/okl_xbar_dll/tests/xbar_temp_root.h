// A private root for tests that use the state database without the sandbox: the folders
// and the provided attribute file the library reads.
#ifndef XBAR_TEMP_ROOT_H
#define XBAR_TEMP_ROOT_H

#include "temp_root.h"

namespace xbartest {

class TempRoot : public okltest::TempRoot {
public:
    TempRoot() : okltest::TempRoot({"/nandflash/lib"})
    {
        provide("platform/rootfs/nandflash/config/okl_xbar_subfunattr.conf",
                "/nandflash/config/okl_xbar_subfunattr.conf");
    }
};

}  // namespace xbartest

#endif
