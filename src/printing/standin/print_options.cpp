// Stand-in: no panel is built.
#include "printing/print_options.h"

void print_option_create() {}
