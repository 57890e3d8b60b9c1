// Coloured spans of the phrases join what follows them without a stray blank.
#include "ui/recolor_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/case_name.h"
#include "ui/lv_i18n.h"

namespace {
struct JoinCase {
    const char *name;
    const char *text;
    const char *want;
};

// Only blanks before a closing hash go, however many there are; the one after the colour digits
// stays, as do blanks outside a span. A doubled hash opens no span, and a span that is never
// closed keeps its last blank.
const JoinCase kCases[] = {
    {"EnglishFullStop", "all zones are #5DB8A6 green #.", "all zones are #5DB8A6 green#."},
    {"ChineseFullStop", "\xE5\x8F\x98\xE4\xB8\xBA#5DB8A6 \xE7\xBB\xBF\xE8\x89\xB2 #\xE3\x80\x82",
     "\xE5\x8F\x98\xE4\xB8\xBA#5DB8A6 \xE7\xBB\xBF\xE8\x89\xB2#\xE3\x80\x82"},
    {"KoreanParticle", "#5DB8A6 \xEC\xB4\x88\xEB\xA1\x9D\xEC\x83\x89 #\xEC\x9D\xB4",
     "#5DB8A6 \xEC\xB4\x88\xEB\xA1\x9D\xEC\x83\x89#\xEC\x9D\xB4"},
    {"AlreadyJoined", "leveling are #5DB8A6 good#.", "leveling are #5DB8A6 good#."},
    {"TwoSpans", "#FF0000 a  # and #00FF00 b #!", "#FF0000 a# and #00FF00 b#!"},
    {"DrawnHashOutsideASpan", "a ## b #FF0000 c #", "a ## b #FF0000 c#"},
    {"OpenSpanLeftAsItIs", "a #FF0000 b ", "a #FF0000 b "},
    {"NoSpan", "plain text .", "plain text ."},
};

class RecolorJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(RecolorJoin, DropsTheBlankBeforeASpansEnd) {
    EXPECT_EQ(ui_recolor_joined(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecolorJoin, ::testing::ValuesIn(kCases), CaseName());

// Every coloured phrase of every language, joined, leaves no blank at a span's end.
TEST(RecolorJoin, NoPhraseKeepsABlankBeforeItsSpansEnd) {
    for (int i = 0; i < I18N_LANG_COUNT; ++i) {
        const lv_i18n_lang_t *lang = lv_i18n_language_pack[i];
        // The phrase array carries no length; an entry with a null msg_id ends it.
        for (const lv_i18n_phrase_t *p = lang->singulars; p->msg_id; ++p) {
            // An entry may have no translation, and then there is no text to join.
            if (!p->translation) continue;
            std::string joined = ui_recolor_joined(p->translation);
            // Captures the words between the blank after the colour and the closing hash. An
            // unjoined "#5DB8A6 green #" would capture "green " and fail on its last character.
            // Being static, the pattern is compiled once for all phrases.
            static const std::regex span(R"(#[0-9A-Fa-f]{6} ([^#]*)#)");
            for (std::sregex_iterator it(joined.begin(), joined.end(), span), end; it != end;
                 ++it) {
                std::string words = (*it)[1];
                // The empty test comes first because back() on an empty string is undefined.
                EXPECT_TRUE(words.empty() || words.back() != ' ')
                    << lang->locale_name << " " << p->msg_id << ": " << joined;
            }
        }
    }
}
}  // namespace
