// The home page's language refresh, as a stand-in until the home page lands.
#pragma once

// Re-translates the home page's texts; nothing while the page does not exist.
void scr_screen_language_text_update();
