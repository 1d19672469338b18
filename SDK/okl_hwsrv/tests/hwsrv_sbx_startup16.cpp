// Start-up from power-off on the default 16-port chassis.
#include "hwsrv_startup_checks.h"

TEST(Startup, FromPowerOffOn16Ports)
{
    HWSRV_REQUIRE_CHASSIS();
    hwsrvtest::check_startup_from_power_off(16);
}
