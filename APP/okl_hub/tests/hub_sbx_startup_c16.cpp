// okl_hub's start-up on the 16-port chassis.
#include "hub_startup_checks.h"

TEST(Startup, ServersFilesWelcomeAndDocumentsOn16Ports)
{
    HUB_REQUIRE_CHASSIS();
    hubtest::check_startup();
}
