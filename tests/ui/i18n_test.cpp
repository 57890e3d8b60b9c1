// Phrase tables, lookup fall-backs, locale switching, the language buttons and the deferred
// refresh.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "lvgl.h"
#include "base/log.h"
#include "cloud/firmware_download.h"
#include "core/config.h"
#include "lib/lvgl_compat/tests/test_disp.h"
#include "printing/ui_mainpage.h"
#include "settings/language_screen.h"
#include "support/temp_root.h"
#include "ui/lv_i18n.h"
#include "ui/lv_multilingual.h"

namespace {

// Checks the translations at three levels. The table tests walk the phrase arrays of
// lv_i18n_language_pack directly, through ids_of() and texts_of(), and need no initialisation. The
// I18nInit tests go through the runtime lookup, where Config.language picks the language that
// lv_i18n_init() starts with. The LanguageButtons tests click real LVGL buttons and step the tick
// by hand to see when the deferred refresh runs. The current language, Config, g_ui_language and
// g_refreshes are shared by the whole process, so the fixtures set them up and put back what they
// changed in Config and the log level.
const std::set<std::string> kMissingInChinese = {"Vexmora_url",   "Facebook",    "Facebook_url",
                                                 "Youtube",       "Youtube_url", "Instagram",
                                                 "Instagram_url", "x_url"};
// The order matters: the id test appends this list behind the shared ids and compares whole
// vectors, so a new Chinese-only phrase goes here in the same place as in the table.
const std::vector<std::string> kChineseOnly = {"Tmail",        "Tmail_url", "Bilibili",
                                               "Bilibili_url", "RedNote",   "RedNote_url"};

// Walks the table up to the entry whose msg_id is null. Order and duplicates are kept, because the
// id test checks both.
std::vector<std::string> ids_of(const lv_i18n_lang_t *lang) {
    std::vector<std::string> ids;
    for (const lv_i18n_phrase_t *p = lang->singulars; p->msg_id != nullptr; ++p)
        ids.push_back(p->msg_id);
    return ids;
}

// A null translation becomes an empty string, since building a std::string from null is undefined;
// the non-empty check then reports it by id. If an id occurred twice, the later text would win.
std::map<std::string, std::string> texts_of(const lv_i18n_lang_t *lang) {
    std::map<std::string, std::string> texts;
    for (const lv_i18n_phrase_t *p = lang->singulars; p->msg_id != nullptr; ++p)
        texts[p->msg_id] = p->translation ? p->translation : "";
    return texts;
}

// printf conversions in order of appearance ("%s", "%d", "%.2f", "%%" ...).
std::vector<std::string> conversions(const std::string &s) {
    // Matches flags, width, precision, length and conversion letter, so "%5.2f of %s" gives
    // {"%5.2f", "%s"}. As in printf a space is a flag: a bare percent sign followed by a space and
    // a conversion letter, as in "40 % des", counts as the conversion "% d".
    static const std::regex conv(R"(%[-+ #0]*[0-9]*(\.[0-9]+)?(hh|h|ll|l|z)?[diouxXeEfgGcsp%])");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), conv); it != std::sregex_iterator();
         ++it)
        out.push_back(it->str());
    return out;
}

// Recolour marks: the colour of each "#RRGGBB text#" span, in order; "!" when a '#' is left open.
std::vector<std::string> recolours(const std::string &s) {
    static const std::regex mark(R"(#([0-9A-Fa-f]{6}) [^#]*#)");
    std::vector<std::string> out;
    // What remains once the complete spans are cut out must hold no '#'. "#FF7C3F bad# ok" leaves
    // " ok" and gives {"FF7C3F"}; "#FF7C3F bad" has no closing mark, stays whole and gives {"!"}.
    std::string rest = std::regex_replace(s, mark, "");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), mark); it != std::sregex_iterator();
         ++it)
        out.push_back((*it)[1].str());
    if (rest.find('#') != std::string::npos) out.push_back("!");
    return out;
}

bool is_link(const std::string &id) {
    // The length test comes first because size() is unsigned: for a shorter id, size() - 4 would
    // wrap round and compare() would throw. "x_url", with five characters, passes.
    return (id.size() > 4 && id.compare(id.size() - 4, 4, "_url") == 0) || id == "QUILLO_qrcode" ||
           id == "manual_leveling_qrcode";
}

}  // namespace

// Runs first in its own process (CTest starts one per test), before anything initialises.
TEST(I18nLookup, BeforeInitialisationEveryIdShowsAsItself) {
    EXPECT_STREQ(lv_i18n_get_text("Language"), "Language");
    // Without a pack there is no locale to switch to, so even a valid name is refused and the
    // lookup keeps returning the id it was given, null included.
    EXPECT_EQ(lv_i18n_set_locale("en-DE"), -1);
    EXPECT_STREQ(lv_i18n_get_text("Language"), "Language");
    EXPECT_EQ(lv_i18n_get_text(nullptr), nullptr);
}

TEST(I18nTable, PackHoldsTheTenLanguagesInIndexOrderThenANull) {
    const char *names[] = {"en-GB", "en-AU", "en-IS", "en-JA", "en-TW",
                           "en-DE", "en-BE", "en-LD", "en-AR", "en-PT"};
    // The position in the pack is the language index used by Config.language and the I18N_
    // constants, so reordering the pack would give users another language. The ASSERT stops before
    // a null entry is dereferenced.
    for (int i = 0; i < I18N_LANG_COUNT; ++i) {
        ASSERT_NE(lv_i18n_language_pack[i], nullptr);
        EXPECT_STREQ(lv_i18n_language_pack[i]->locale_name, names[i]);
    }
    EXPECT_EQ(lv_i18n_language_pack[I18N_LANG_COUNT], nullptr);
}

TEST(I18nTable, EveryLanguageHoldsExactlyTheIdsItShould) {
    const std::vector<std::string> english = ids_of(lv_i18n_language_pack[I18N_EN_GB]);
    ASSERT_EQ(english.size(), 456u);
    // A set drops duplicates, so an equal size proves that each English id is unique. Adding a
    // phrase means raising this count, the one above and the Chinese one below.
    EXPECT_EQ(std::set<std::string>(english.begin(), english.end()).size(), 456u)
        << "duplicate ids";
    for (int i = 0; i < I18N_LANG_COUNT; ++i) {
        const std::vector<std::string> ids = ids_of(lv_i18n_language_pack[i]);
        if (i != I18N_EN_AU) {
            EXPECT_EQ(ids, english) << lv_i18n_language_pack[i]->locale_name;
            continue;
        }
        // Chinese must hold the English ids in English order without the missing ones, followed by
        // its own: 456 - 8 + 6 = 454.
        std::vector<std::string> expected;
        for (const std::string &id : english)
            if (!kMissingInChinese.count(id)) expected.push_back(id);
        expected.insert(expected.end(), kChineseOnly.begin(), kChineseOnly.end());
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(ids.size(), 454u);
    }
}

TEST(I18nTable, EveryTextIsNonEmptyAndKeepsTheEnglishPlaceholdersAndColours) {
    const std::map<std::string, std::string> english = texts_of(lv_i18n_language_pack[I18N_EN_GB]);
    for (int i = 0; i < I18N_LANG_COUNT; ++i) {
        const char *locale = lv_i18n_language_pack[i]->locale_name;
        for (const auto &[id, text] : texts_of(lv_i18n_language_pack[i])) {
            EXPECT_FALSE(text.empty()) << locale << " " << id;
            auto en = english.find(id);
            // An id that English lacks is compared with an empty text, so a Chinese-only phrase
            // may contain neither conversions nor colour marks. Conversions must also keep their
            // order, since the arguments are passed in one order for all languages.
            const std::string reference = en == english.end() ? std::string() : en->second;
            EXPECT_EQ(conversions(text), conversions(reference))
                << locale << " " << id << ": " << text;
            EXPECT_EQ(recolours(text), recolours(reference)) << locale << " " << id << ": " << text;
            if (is_link(id)) {
                EXPECT_EQ(text.rfind("https://", 0), 0u) << locale << " " << id;
            }
        }
    }
    // Two known results guard the helpers themselves: if a pattern stopped matching, both sides of
    // the comparisons above would be empty lists and still agree.
    EXPECT_EQ(recolours(english.at("leveling_check_bad")), std::vector<std::string>{"FF7C3F"});
    EXPECT_EQ(conversions(english.at("Connect_Already")), std::vector<std::string>{"%s"});
}

// A switch state reads in the language of the screen: no translation carries the English
// "ON" or "OFF" unless that language's own words for them are those.
TEST(I18nTable, SwitchStatesUseTheLanguagesOwnOnAndOffWords) {
    // The word must be bounded by something other than an ASCII letter, so "ON/OFF" is caught and
    // "OFFLINE" is not.
    static const std::regex english_word(R"((^|[^A-Za-z])(ON|OFF)([^A-Za-z]|$))");
    for (int i = 0; i < I18N_LANG_COUNT; ++i) {
        const std::map<std::string, std::string> t = texts_of(lv_i18n_language_pack[i]);
        ASSERT_TRUE(t.count("ON") && t.count("OFF")) << lv_i18n_language_pack[i]->locale_name;
        // Only the word for ON decides whether a language is skipped. Where ON is translated, the
        // loop also covers the "OFF" phrase itself, so a table that translates just one of the two
        // fails.
        if (t.at("ON") == "ON") continue;
        for (const auto &[id, text] : t)
            EXPECT_FALSE(std::regex_search(text, english_word))
                << lv_i18n_language_pack[i]->locale_name << " " << id << ": " << text;
    }
}

// English sets a colon straight after its word and a space after it ("Recommended: 40–45%");
// a colon between digits ("12:30") or in an address is no label's colon.
TEST(I18nTable, EnglishColonsFollowTheirWordAndASpaceFollowsThem) {
    // Two cases are wrong: a space before the colon, and a letter, colon, then letter or digit, as
    // in "Time:5". "12:30" passes because a digit precedes its colon, and an address because a
    // slash follows.
    static const std::regex wrong(R"( :|[A-Za-z]:[A-Za-z0-9])");
    for (const auto &[id, text] : texts_of(lv_i18n_language_pack[I18N_EN_GB]))
        EXPECT_FALSE(std::regex_search(text, wrong)) << id << ": " << text;
}

// A number stands a space apart from its unit symbol ("2.5 mm"), in every language; German
// compounds join them with hyphens ("2,5-mm-Schlüssel").
TEST(I18nTable, NumbersStandApartFromTheirUnits) {
    // The unit must end at a non-letter or at the end of the text, so "2.5mm" is caught through
    // "5mm", while "3steps" is not read as 3 s.
    static const std::regex glued(
        R"([0-9](mm|cm|µm|ml|mL|kg|ms|min|s|h|°C|℃|°F|MB|GB|KB|Hz|GHz)([^A-Za-z]|$))");
    for (int i = 0; i < I18N_LANG_COUNT; ++i)
        for (const auto &[id, text] : texts_of(lv_i18n_language_pack[i]))
            EXPECT_FALSE(std::regex_search(text, glued))
                << lv_i18n_language_pack[i]->locale_name << " " << id << ": " << text;
}

// A name set in quotes touches them ("Printfarm", not " Printfarm "), so no line starts with a
// closing quote.
TEST(I18nTable, QuotedNamesTouchTheirQuotes) {
    // The quotes are alternatives and not a bracket class because std::regex works on single chars
    // here, and a class would match lone bytes of a UTF-8 character. U+201C stands on both sides:
    // it opens a quotation in English and closes one in German.
    static const std::regex loose("(\"|\u201C|\u300C|\u201E) +%s|%s +(\"|\u201D|\u300D|\u201C)");
    for (int i = 0; i < I18N_LANG_COUNT; ++i)
        for (const auto &[id, text] : texts_of(lv_i18n_language_pack[i]))
            EXPECT_FALSE(std::regex_search(text, loose))
                << lv_i18n_language_pack[i]->locale_name << " " << id << ": " << text;
}

// Korean calls a print 출력 everywhere, as its Print tab does, never 인쇄.
TEST(I18nTable, KoreanHasOneWordForAPrint) {
    const std::map<std::string, std::string> ko = texts_of(lv_i18n_language_pack[I18N_EN_IS]);
    EXPECT_EQ(ko.at("Print"), "\xEC\xB6\x9C\xEB\xA0\xA5");
    for (const auto &[id, text] : ko)
        EXPECT_EQ(text.find("\xEC\x9D\xB8\xEC\x87\x84"), std::string::npos) << id << ": " << text;
}

// The stick prompt of the log export and the update names what to insert, as the other
// languages do.
TEST(I18nTable, EnglishAsksForAUsbStick) {
    EXPECT_EQ(texts_of(lv_i18n_language_pack[I18N_EN_GB]).at("sentence_119"),
              "Please insert a USB stick");
}

// The first-use guide's titles read alike: English sets them in title case.
TEST(I18nTable, TheFirstUseGuidesEnglishTitlesAreInTitleCase) {
    const std::map<std::string, std::string> en = texts_of(lv_i18n_language_pack[I18N_EN_GB]);
    // Finds a run of four or more lowercase letters at the start of a word. "Select language"
    // fails, while short words such as "to" or "and" may stay lowercase.
    static const std::regex small_word(R"((^|\s)[a-z]{4,})");
    for (const char *id : {"Select_Language", "sentence_0", "Internet_connection", "Initial_Setup",
                           "LCD_Test", "Remote_Control", "sentence_1"})
        EXPECT_FALSE(std::regex_search(en.at(id), small_word)) << id << ": " << en.at(id);
}

// A line never ends between a number and its unit ("4 mm") or a Korean number and its counter
// ("두 개"): they stand a no-break space apart.
TEST(I18nTable, NumbersKeepTheirUnitsAndCountersOnTheirLine) {
    // The pattern holds a plain space, which a no-break space (bytes C2 A0) doesn't match.
    // Together with the test for glued units, this leaves the no-break space or a hyphen between
    // number and unit. The percent sign is listed only here, so "40%" passes both tests.
    static const std::regex unit(
        R"([0-9] (mm|cm|µm|ml|mL|kg|ms|min|s|h|°C|℃|°F|MB|GB|KB|Hz|GHz|%)([^A-Za-z]|$))");
    static const std::regex counter(
        "(^|\\s)(\uD55C|\uB450|\uC138|\uB124|\uB2E4\uC12F|\uD55C\uB450) "
        "(\uAC1C|\uBC88|\uACF3|\uAC00\uC9C0|\uBC14\uD034)");
    for (int i = 0; i < I18N_LANG_COUNT; ++i)
        for (const auto &[id, text] : texts_of(lv_i18n_language_pack[i]))
            EXPECT_FALSE(std::regex_search(text, unit) || std::regex_search(text, counter))
                << lv_i18n_language_pack[i]->locale_name << " " << id << ": " << text;
}

TEST(I18nTable, SplitSentencesJoinIntoOneSentence) {
    const std::map<std::string, std::string> en = texts_of(lv_i18n_language_pack[I18N_EN_GB]);
    EXPECT_EQ(en.at("light_contact_tips_1") + en.at("light_contact_tips_2") +
                  en.at("light_contact_tips_3"),
              "Tighten the four screws until they lightly touch the metal surface.");
    for (int i = 0; i < I18N_LANG_COUNT; ++i) {
        const std::map<std::string, std::string> t = texts_of(lv_i18n_language_pack[i]);
        for (const char *stem : {"release_2_5mm_info_", "light_contact_tips_",
                                 "check_contact_tips_", "lock_4mm_lr_tips_"}) {
            // The pieces bring their own spaces at the joints, so a trailing space in one and a
            // leading space in the next would show as two. at() throws if a piece is missing,
            // which fails the test.
            std::string joined = t.at(std::string(stem) + "1") + t.at(std::string(stem) + "2") +
                                 t.at(std::string(stem) + "3");
            EXPECT_EQ(joined.find("  "), std::string::npos)
                << lv_i18n_language_pack[i]->locale_name << " " << stem;
        }
    }
}

// Brings LVGL up and down around each test and restores Config.language, which would otherwise
// carry over into later tests of the same process.
class I18nInit : public ::testing::Test {
  protected:
    void SetUp() override {
        lv_init();
        saved_ = Config.language;
    }
    void TearDown() override {
        Config.language = saved_;
        lv_deinit();
    }
    // The language must be stored before lv_i18n_init(), which reads it to choose the table. A
    // failing ASSERT here leaves only this helper, not the calling test.
    void init_with(int language) {
        Config.language = language;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    }

  private:
    int saved_ = 0;
};

TEST_F(I18nInit, LookupFallsBackToEnglishThenToTheId) {
    struct Case {
        int language;
        const char *id;
        const char *expected;
    } cases[] = {
        {I18N_EN_AU, "Facebook", "Facebook"},  // Chinese lacks it: the English text
        {I18N_EN_AU, "Tmail", "天猫"},         // Chinese-only id
        {I18N_EN_GB, "Tmail", "Tmail"},        // no table of English holds it: the id
        {I18N_EN_DE, "no_such_phrase", "no_such_phrase"},
        {I18N_EN_DE, "Language", "Sprache"},
        {12, "Language", "Language"},  // out-of-range index: English
        {-1, "Settings", "Settings"},
    };
    // Each round initialises again, so the case's index takes effect and nothing is left from the
    // language before it.
    for (const Case &c : cases) {
        init_with(c.language);
        EXPECT_STREQ(lv_i18n_get_text(c.id), c.expected) << c.language << " " << c.id;
    }
}

TEST_F(I18nInit, NullOrEmptyPackIsRefusedAndKeepsTheCurrentLanguage) {
    init_with(I18N_EN_BE);
    // A pack that holds nothing but its terminator. French is set first because "Langue" differs
    // from both the English text and the id, so a refused call that reset the language would show.
    const lv_i18n_language_pack_t empty[] = {nullptr};
    EXPECT_EQ(lv_i18n_init(nullptr), -1);
    EXPECT_EQ(lv_i18n_init(empty), -1);
    EXPECT_STREQ(lv_i18n_get_text("Language"), "Langue");
}

TEST_F(I18nInit, SetLocaleSwitchesToAKnownNameAndKeepsTheLanguageOnAnUnknownOne) {
    init_with(I18N_EN_GB);
    EXPECT_EQ(lv_i18n_set_locale("en-JA"), 0);
    EXPECT_STREQ(lv_i18n_get_text("Language"), "言語");
    // The name must be one the pack uses: Japanese is "en-JA" there, so the usual "ja-JP" is
    // unknown. The second lookup shows that neither refusal changed the language.
    EXPECT_EQ(lv_i18n_set_locale("ja-JP"), -1);
    EXPECT_EQ(lv_i18n_set_locale(nullptr), -1);
    EXPECT_STREQ(lv_i18n_get_text("Language"), "言語");
}

// The refreshes that the deferred re-translation ran, in order.
std::vector<int> g_refreshes;

// The language buttons on a screen of their own, with three refreshes registered and a
// debug-level log to read.
class LanguageButtons : public I18nInit {
  protected:
    void SetUp() override {
        I18nInit::SetUp();
        // A function-local static runs its initialiser once per process, so the callbacks are
        // registered once however many tests of this fixture run; the tests expect exactly 1, 2,
        // 3.
        static bool registered = [] {
            lv_multilingual_on_text_update([] { g_refreshes.push_back(1); });
            lv_multilingual_on_text_update([] { g_refreshes.push_back(2); });
            lv_multilingual_on_text_update([] { g_refreshes.push_back(3); });
            return true;
        }();
        (void)registered;
        saved_level_ = g_log_level;
        g_log_level = LOG_LEVEL_DEBUG;
        // LVGL needs a display before a screen can be created, so this comes before
        // lv_obj_create().
        display_.init(64, 64);
        lv_obj_t *screen = lv_obj_create(nullptr);
        lv_obj_t **slots[] = {&g_ui_language.btn_1, &g_ui_language.btn_2, &g_ui_language.btn_3,
                              &g_ui_language.btn_4, &g_ui_language.btn_5, &g_ui_language.btn_6,
                              &g_ui_language.btn_7, &g_ui_language.btn_8, &g_ui_language.btn_9,
                              &g_ui_language.btn_10};
        for (lv_obj_t **slot : slots) *slot = lv_btn_create(screen);
        init_with(I18N_EN_GB);
        // Timers still pending are run out here, and whatever they recorded is cleared at the end,
        // so a test sees only the refreshes it causes. The buttons must exist before
        // lv_multilingual_events(), and the first is checked to match the English set above.
        settle();
        lv_multilingual_events();
        lv_obj_add_state(g_ui_language.btn_1, LV_STATE_CHECKED);
        g_refreshes.clear();
    }
    void TearDown() override {
        // Drops the pointers to this test's buttons before the base class shuts LVGL down.
        g_ui_language = {};
        g_log_level = saved_level_;
        I18nInit::TearDown();
    }
    // Lets every pending timer run out.
    void settle() {
        // LVGL's time moves only through lv_tick_inc(), so this passes 50 ms in five steps; a
        // timer started by one step can still run in a later one.
        for (int i = 0; i < 5; ++i) {
            lv_tick_inc(10);
            lv_timer_handler();
        }
    }
    // The refreshes run while `ms` more milliseconds of timers run.
    std::vector<int> refreshes_in(uint32_t ms) {
        g_refreshes.clear();
        lv_tick_inc(ms);
        lv_timer_handler();
        return g_refreshes;
    }

    TempRoot root_;
    lvtest::TestDisplay display_;
    int saved_level_ = 0;
};

TEST_F(LanguageButtons, RefreshRunsTheRegisteredUpdatesOnceInOrderTenMillisecondsLater) {
    language_text_update();
    // The steps add up: nothing at 9 ms, all three at 9 + 1 = 10 ms, and nothing in the next 50
    // ms, so the timer fires once and doesn't repeat.
    EXPECT_TRUE(refreshes_in(9).empty());
    EXPECT_EQ(refreshes_in(1), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(refreshes_in(50).empty());
}

TEST_F(LanguageButtons, PressingTheCheckedLanguageChangesNothing) {
    testing::internal::CaptureStdout();
    // lv_event_send() runs the handlers before it returns, so their log output falls inside the
    // capture.
    lv_event_send(g_ui_language.btn_1, LV_EVENT_CLICKED, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("设置语言格式"), std::string::npos) << out;
    EXPECT_TRUE(refreshes_in(20).empty());
    EXPECT_EQ(Config.language, I18N_EN_GB);
    EXPECT_TRUE(lv_obj_has_state(g_ui_language.btn_1, LV_STATE_CHECKED));
}

TEST_F(LanguageButtons, PressingGermanSwitchesTheTextsAndRefreshesTenMillisecondsLater) {
    testing::internal::CaptureStdout();
    lv_event_send(g_ui_language.btn_6, LV_EVENT_PRESSED, nullptr);  // only a click selects
    EXPECT_EQ(Config.language, I18N_EN_GB);
    lv_event_send(g_ui_language.btn_6, LV_EVENT_CLICKED, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    // This line is found only because SetUp() raised the log level to debug.
    EXPECT_NE(out.find("设置语言格式：德语\n"), std::string::npos) << out;
    EXPECT_EQ(Config.language, I18N_EN_DE);
    // The lookup already answers in German before any timer has run; only the registered refreshes
    // wait for the 10 ms.
    EXPECT_STREQ(lv_i18n_get_text("Settings"), "Einstellungen");
    EXPECT_TRUE(lv_obj_has_state(g_ui_language.btn_6, LV_STATE_CHECKED));
    EXPECT_FALSE(lv_obj_has_state(g_ui_language.btn_1, LV_STATE_CHECKED));
    EXPECT_EQ(lv_obj_get_style_border_width(g_ui_language.btn_6, LV_PART_MAIN), 2);
    EXPECT_TRUE(refreshes_in(9).empty());
    EXPECT_EQ(refreshes_in(1).size(), 3u);
}
