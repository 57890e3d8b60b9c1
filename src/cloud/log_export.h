// The error-log export from the home page's Error Log tile.
#pragma once

// Binds the home page's Error Log tile.
void ui_log_export_register();
