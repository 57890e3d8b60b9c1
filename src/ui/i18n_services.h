// Phrase lookup, as a stand-in until the translation tables land: every id is its own text.
#pragma once

// The text to show for a phrase id; never null when `msg_id` is not null.
const char *lv_i18n_get_text(const char *msg_id);
