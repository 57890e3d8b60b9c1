// The cloud's reset of a maintenance counter (LCD exposure total or release-film count): the
// board zeroes it, the home page's reminder forgets it, and devInfo carries the new values.
#pragma once
#include "cloud/ota/ota.h"

enum cloud_counter_t { CLOUD_COUNTER_RELEASE_FILM = 0, CLOUD_COUNTER_LCD = 1 };

// Blocks the calling thread (the cloud's callback thread) for the board's record: about
// 530 ms when the board does not answer. Then devInfo with the record as it stands goes out
// on the library thread's next cycle, answer or not.
void cloud_counter_reset(ota_ctx_t *ctx, cloud_counter_t which);
