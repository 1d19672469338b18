/* The matrix control library as applications see it. */
#ifndef OKL_XBAR_DLL_FOR_APP_H
#define OKL_XBAR_DLL_FOR_APP_H

#include "okl_xbar_dll.h"

#endif
