// Stand-in: an empty titled screen; no links.
#include "cloud/social_media.h"

#include "ui/titled_screen.h"

ui_social_media_t g_ui_social_media;

void setup_scr_screen_Social_Media() {
    ui_titled_screen(g_ui_social_media, "Social_Media");
}
