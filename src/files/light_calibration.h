// The light-uniformity calibration files imported from the stick's root.
#pragma once

// Imports the light-uniformity calibration files from the stick.
void Light_uniformity_test();
