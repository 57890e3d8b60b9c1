// Stand-in: an empty titled screen; no links.
#include "cloud/social_media.h"
#include "ui/screen_registry.h"
#include "printing/ui_mainpage.h"

#include "ui/titled_screen.h"

// Shows a page with just a title and ties the home page's button to it. The page's own register
// function has nothing to bind.
ui_social_media_t g_ui_social_media;

void setup_scr_screen_Social_Media() {
    ui_titled_screen(g_ui_social_media, "Social_Media");
    events_init_screen_Social_Media();
}

void ui_social_media_register() {}

void ui_social_media_entry_register() {
    home_bind_screen(g_ui_mainpage.screen_btn_8, SCREEN_SOCIAL_MEDIA);
}
