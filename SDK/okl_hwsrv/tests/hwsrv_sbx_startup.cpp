// Start-up from power-off on the default 34-port chassis.
#include "hwsrv_startup_checks.h"

TEST(Startup, FromPowerOffOn34Ports)
{
    HWSRV_REQUIRE_CHASSIS();
    hwsrvtest::check_startup_from_power_off(34);
}
