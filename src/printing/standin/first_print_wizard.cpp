// Stand-in: the preview picture is not filled.
#include "printing/first_print_wizard.h"

void preview_img_fill() {}
