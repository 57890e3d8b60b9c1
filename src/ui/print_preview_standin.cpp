// Stand-ins of the printing screen's print-time counter and preview picture.
#include "ui/print_preview_standin.h"

std::atomic<uint32_t> print_time_used{0};

void preview_img_fill() {}
