// Phrase lookup (see the header). The two state pointers are atomics so that lookups from
// worker threads read them without a lock while the UI thread switches the language.
#include "ui/lv_i18n.h"

#include <atomic>
#include <cstring>

#include "base/log.h"
#include "core/config.h"
#include "ui/lv_multilingual.h"

namespace {

std::atomic<const lv_i18n_language_pack_t *> current_lang_pack{nullptr};
std::atomic<const lv_i18n_lang_t *> current_lang{nullptr};

// The text of `msg_id` in `lang`, or null when the language lacks it.
const char *find_phrase(const lv_i18n_lang_t *lang, const char *msg_id) {
    if (lang == nullptr || lang->singulars == nullptr) return nullptr;
    for (const lv_i18n_phrase_t *p = lang->singulars; p->msg_id != nullptr; ++p)
        if (p->translation != nullptr && std::strcmp(p->msg_id, msg_id) == 0) return p->translation;
    return nullptr;
}

int pack_size(const lv_i18n_language_pack_t *langs) {
    int n = 0;
    while (langs[n] != nullptr) ++n;
    return n;
}

}  // namespace

int lv_i18n_init(const lv_i18n_language_pack_t *langs) {
    if (langs == nullptr || langs[0] == nullptr) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ i18n ] no language pack (%s)\n",
                       langs == nullptr ? "null" : "empty");
        return -1;
    }
    int index = Config.language;
    int count = pack_size(langs);
    if (index < 0 || index >= count) {
        // The configuration store does not range-check the stored index.
        log_printf_lvl(LOG_LEVEL_WARN, "[ i18n ] language index %d not in 0..%d, using English\n",
                       index, count - 1);
        index = I18N_EN_GB;
    }
    current_lang_pack.store(langs, std::memory_order_release);
    current_lang.store(langs[index], std::memory_order_release);
    language_text_update();
    return 0;
}

int lv_i18n_set_locale(const char *l_name) {
    const lv_i18n_language_pack_t *langs = current_lang_pack.load(std::memory_order_acquire);
    if (langs == nullptr || l_name == nullptr) return -1;
    for (const lv_i18n_language_pack_t *l = langs; *l != nullptr; ++l) {
        if ((*l)->locale_name != nullptr && std::strcmp((*l)->locale_name, l_name) == 0) {
            current_lang.store(*l, std::memory_order_release);
            return 0;
        }
    }
    log_printf_lvl(LOG_LEVEL_WARN, "[ i18n ] unknown locale \"%s\", language unchanged\n", l_name);
    return -1;
}

const char *lv_i18n_get_text(const char *msg_id) {
    if (msg_id == nullptr) return nullptr;
    const lv_i18n_lang_t *lang = current_lang.load(std::memory_order_acquire);
    if (lang == nullptr) return msg_id;
    if (const char *text = find_phrase(lang, msg_id)) return text;
    const lv_i18n_language_pack_t *langs = current_lang_pack.load(std::memory_order_acquire);
    if (langs == nullptr || langs[0] == lang) return msg_id;
    if (const char *text = find_phrase(langs[0], msg_id)) return text;
    return msg_id;
}
