// Stand-in of the resin temperature: the measured value without the preheat ramp.
#include "machine/preprint_board_standin.h"

#include "core/app_globals.h"
#include "machine/board_replies.h"

float resin_temperature() {
    if (vat_online && vat_is_valid > -20.0f && vat_is_valid < 80.0f) return vat_is_valid;
    return temper_val;
}
