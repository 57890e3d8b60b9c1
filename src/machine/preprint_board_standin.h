// The measured resin temperature, as a stand-in until the pre-print stages land (they add
// the preheat ramp on top of it).
#pragma once

// The vat temperature when a heated vat is present and reads within -20..80 °C, else the
// chamber temperature.
float resin_temperature();
