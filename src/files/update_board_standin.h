// The update screen's progress setter, as a stand-in until the update screen lands.
#pragma once

void ui_update_set_progress(int percent);
// Last percentage set (stand-in only).
int ui_update_last_progress();
