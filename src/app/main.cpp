/*
 * Passes the arguments to glintpanel_main, whose result becomes the exit status.
 */
#include "app/main_app.h"

int main(int argc, char **argv) {
    return glintpanel_main(argc, argv);
}
