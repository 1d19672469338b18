// okl_hub's start-up on the 34-port chassis.
#include "hub_startup_checks.h"

TEST(Startup, ServersFilesWelcomeAndDocumentsOn34Ports)
{
    HUB_REQUIRE_CHASSIS();
    hubtest::check_startup();
}
