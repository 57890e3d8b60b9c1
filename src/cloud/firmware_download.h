// The firmware-download overlay of a cloud update.
#pragma once

// Re-translates the overlay's title and button; nothing while the overlay does not exist.
void drel_obj_update();
