// Phrase lookup over the ten compiled-in language tables (generated from assets/phrases.tsv).
// Owns the current language; it is written on the UI thread only and read lock-free by any
// thread, so a lookup never blocks.
#pragma once

// One phrase of a language: its id and its UTF-8 text.
typedef struct {
    const char *msg_id;
    const char *translation;
} lv_i18n_phrase_t;

// One language: its label and its phrases, ending with a pair of nulls.
typedef struct {
    const char *locale_name;
    const lv_i18n_phrase_t *singulars;
} lv_i18n_lang_t;

typedef const lv_i18n_lang_t *lv_i18n_language_pack_t;

// The ten languages in `Config.language` order, then a null.
extern const lv_i18n_language_pack_t lv_i18n_language_pack[];

// Index of a language in the pack (the value `Config.language` stores).
enum i18n_code {
    I18N_EN_GB = 0,  // English
    I18N_EN_AU,      // Simplified Chinese
    I18N_EN_IS,      // Korean
    I18N_EN_JA,      // Japanese
    I18N_EN_TW,      // Traditional Chinese
    I18N_EN_DE,      // German
    I18N_EN_BE,      // French
    I18N_EN_LD,      // Italian
    I18N_EN_AR,      // Spanish
    I18N_EN_PT,      // Portuguese
    I18N_LANG_COUNT,
};

// Takes `langs` as the pack and makes the language at `Config.language` current (English,
// logged, when the index is not in the pack); schedules the text refresh. -1 when `langs` is
// null or empty, the state then unchanged. UI thread.
int lv_i18n_init(const lv_i18n_language_pack_t *langs);

// Makes the pack's first language named `l_name` current: 0; -1 before initialisation or
// when no language has that name (the current one stays). UI thread.
int lv_i18n_set_locale(const char *l_name);

// The text of `msg_id` in the current language, else in English, else `msg_id` itself;
// `msg_id` itself before initialisation. Never null for a non-null id. Any thread.
const char *lv_i18n_get_text(const char *msg_id);
