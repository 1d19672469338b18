/* The card-link orders of the matrix control library: one header for every order unit. */
#ifndef OKL_INNER_PRTL_FORM_H
#define OKL_INNER_PRTL_FORM_H

#include "okl_inner_prtl.h"
#include "okl_prtl_public.h"
#include "okl_prtl_incard.h"
#include "okl_prtl_outcard.h"
#include "okl_prtl_gen2.h"
#include "okl_prtl_iap.h"
#include "okl_prtl_parse_para.h"

#endif
