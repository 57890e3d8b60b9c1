// The firmware-download overlay's language refresh, as a stand-in until the overlay lands.
#pragma once

// Re-translates the overlay's title and button; nothing while the overlay does not exist.
void drel_obj_update();
