// Who listens to what: fills the print engine's and the board replies' hook tables with the
// screens, notices, history, cloud, recorder and camera functions, installs the touch driver's
// standby rule, the language refreshes and the top bar's cloud user, and registers every
// screen. Start-up, before any thread that reports runs.
#pragma once

void app_wire_events();
void app_register_screens();
