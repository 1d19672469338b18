/*
 * Runs okl_cfgtool_main on an okl_cfg_device_real and exits with its result.
 */
#include "okl_cfgtool.h"

int main(int argc, char **argv)
{
    okl_cfg_device_real dev;
    return okl_cfgtool_main(argc, argv, dev);
}
