// The first-print wizard's shared operation: the preview picture of a loaded print file.
#pragma once

// Fills `g_preview_img_dsc` from the big preview the preview reader read last.
void preview_img_fill();
