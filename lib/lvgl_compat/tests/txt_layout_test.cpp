// Line breaking and measuring with the fixture font (letters 6 px, space 4 px, line height 8).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "fixture_font.h"
#include "lvgl.h"

namespace {

struct LineCase {
    const char *name;
    const char *text;
    lv_coord_t letter_space;
    lv_coord_t max_width;
    lv_text_flag_t flag;
    uint32_t expected_len;  // bytes of the first line, its break included
};

// googletest finds this overload through the type's namespace and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const LineCase &c, std::ostream *os) {
    *os << c.name;
}

class NextLine : public testing::TestWithParam<LineCase> {};

// Only the length of the first line is checked here; whole texts are broken up by lines_of further
// down.
TEST_P(NextLine, TakesTheBytesThatFit) {
    const LineCase &c = GetParam();
    EXPECT_EQ(_lv_txt_get_next_line(c.text, &fixture::kFont, c.letter_space, c.max_width, nullptr,
                                    c.flag),
              c.expected_len);
}

// The lengths are bytes, the widths pixels. "ab cd" is 28 px wide; at 20 the line holds "ab " (16)
// but not the c (22), so it ends after 3 bytes. A letter space of 2 adds four gaps and makes 36,
// which still fits a width of 36. Three CJK letters of 8 px need 24, so 20 holds two, or 6 bytes.
// In "AVAVA" three letters would need 18 px unkerned and fit 16 only because the AV pair is drawn
// closer.
INSTANTIATE_TEST_SUITE_P(
    Table, NextLine,
    testing::Values(
        LineCase{"WholeLineFits", "ab cd", 0, 100, LV_TEXT_FLAG_NONE, 5},
        LineCase{"WrapsAfterTheSpace", "ab cd", 0, 20, LV_TEXT_FLAG_NONE, 3},
        LineCase{"BreaksALongWordWhereItOverflows", "abcdefgh", 0, 20, LV_TEXT_FLAG_NONE, 3},
        LineCase{"LongWordAfterAWordMovesToTheNextLine", "ab cdefghij", 0, 30, LV_TEXT_FLAG_NONE,
                 3},
        LineCase{"WrapsAfterBreakCharacters", "ab,cd", 0, 20, LV_TEXT_FLAG_NONE, 3},
        LineCase{"NewlineEndsTheLine", "ab\ncd", 0, 100, LV_TEXT_FLAG_NONE, 3},
        LineCase{"CrLfEndsTheLine", "ab\r\ncd", 0, 100, LV_TEXT_FLAG_NONE, 4},
        LineCase{"EmptyCrLfLineIsOneLine", "\r\ncd", 0, 100, LV_TEXT_FLAG_NONE, 2},
        LineCase{"EmptyLfLine", "\n\ncd", 0, 100, LV_TEXT_FLAG_NONE, 1},
        LineCase{"RecolourMarkupTakesNoRoom", "#ff0000 ab# cd", 0, 30, LV_TEXT_FLAG_RECOLOR, 14},
        LineCase{"RecolourMarkupWraps", "#ff0000 ab# cd", 0, 25, LV_TEXT_FLAG_RECOLOR, 12},
        LineCase{"MarkupIsTextWithoutTheFlag", "#ff0000 ab# cd", 0, 25, LV_TEXT_FLAG_NONE, 4},
        LineCase{"LetterSpacingCountsBetweenLetters", "ab cd", 2, 30, LV_TEXT_FLAG_NONE, 3},
        LineCase{"LetterSpacingFitsExactly", "ab cd", 2, 36, LV_TEXT_FLAG_NONE, 5},
        LineCase{"ExpandIgnoresTheWidth", "ab cd ef", 0, 10, LV_TEXT_FLAG_EXPAND, 8},
        LineCase{"ExpandStillBreaksAtNewline", "ab cd\nef", 0, 10, LV_TEXT_FLAG_EXPAND, 6},
        LineCase{"ExpandTakesCrLfTogether", "ab\r\nef", 0, 10, LV_TEXT_FLAG_EXPAND, 4},
        LineCase{"CjkWrapsBetweenIdeographs", "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD", 0, 20,
                 LV_TEXT_FLAG_NONE, 6},
        // A kana run is no word either: あ is E3 81 82.
        LineCase{"KanaWrapsBetweenLetters", "\xE3\x81\x82\xE3\x81\x82\xE3\x81\x82", 0, 20,
                 LV_TEXT_FLAG_NONE, 6},
        LineCase{"TooNarrowStillTakesOneLetter", "ab", 0, 3, LV_TEXT_FLAG_NONE, 1},
        // A line does not start with small kana, the prolonged sound mark or closing
        // punctuation: the letter before moves down with it, so the line keeps its width.
        // 中 is E4 B8 AD.
        LineCase{"ProlongedSoundMarkTakesTheLetterBeforeDown",
                 "\xE4\xB8\xAD\xE4\xB8\xAD\xE3\x83\xBC\xE4\xB8\xAD", 0, 16, LV_TEXT_FLAG_NONE, 3},
        LineCase{"IdeographicFullStopTakesTheLetterBeforeDown",
                 "\xE4\xB8\xAD\xE4\xB8\xAD\xE3\x80\x82\xE4\xB8\xAD", 0, 16, LV_TEXT_FLAG_NONE, 3},
        LineCase{"SmallTsuTakesTheLetterBeforeDown",
                 "\xE4\xB8\xAD\xE4\xB8\xAD\xE3\x83\x83\xE4\xB8\xAD", 0, 16, LV_TEXT_FLAG_NONE, 3},
        LineCase{"FullWidthExclamationTakesTheLetterBeforeDown",
                 "\xE4\xB8\xAD\xE4\xB8\xAD\xEF\xBC\x81\xE4\xB8\xAD", 0, 16, LV_TEXT_FLAG_NONE, 3},
        LineCase{"HalfWidthFullStopTakesTheLetterBeforeDown",
                 "\xE4\xB8\xAD\xE4\xB8\xAD\xEF\xBD\xA1\xE4\xB8\xAD", 0, 16, LV_TEXT_FLAG_NONE, 3},
        LineCase{"ClosingBracketAndFullStopBothGoDown",
                 "\xE4\xB8\xAD\xE4\xB8\xAD\xE3\x80\x8D\xE3\x80\x82\xE4\xB8\xAD", 0, 16,
                 LV_TEXT_FLAG_NONE, 3},
        LineCase{"OtherKanaStartsTheNextLine", "\xE4\xB8\xAD\xE4\xB8\xAD\xE3\x81\x82\xE4\xB8\xAD",
                 0, 16, LV_TEXT_FLAG_NONE, 6},
        LineCase{"ForcedBreakInAWordMovesTheLetterBeforeTheSmallKana",
                 "ABC\xE3\x83\x83"
                 "DE",
                 0, 18, LV_TEXT_FLAG_NONE, 2},
        // With one letter on the line there is nothing to move down: the mark hangs past it.
        LineCase{"ALoneLetterKeepsTheMarkPastTheWidth", "\xE4\xB8\xAD\xE3\x83\xBC\xE4\xB8\xAD", 0,
                 8, LV_TEXT_FLAG_NONE, 6},
        LineCase{"NewlineBeforeTheMarkStillEndsTheLine", "\xE4\xB8\xAD\n\xE3\x83\xBC", 0, 100,
                 LV_TEXT_FLAG_NONE, 4},
        // "AVAVA": the cut word's rest ("VA") is no lonely letter, so nothing is balanced.
        LineCase{"KerningLetsMoreFit", "AVAVA", 0, 16, LV_TEXT_FLAG_NONE, 3},
        LineCase{"ASpaceThatDoesNotFitHangsInsteadOfStartingTheNextLine", "ab cd", 0, 14,
                 LV_TEXT_FLAG_NONE, 3},
        LineCase{"MarkupBeforeAWrappedWordGoesDownWithIt", "ab #ff0000 cd#", 0, 20,
                 LV_TEXT_FLAG_RECOLOR, 3}),
    [](const testing::TestParamInfo<LineCase> &row) { return row.param.name; });

// A text broken into all its lines, shown as "line|line".
std::string lines_of(const char *text, lv_coord_t max_width) {
    std::string out;
    // at is the byte offset where the next line starts. Each call sees the whole rest of the text,
    // which it needs to judge whether the last line would be left too short.
    for (uint32_t at = 0; text[at] != '\0';) {
        uint32_t n = _lv_txt_get_next_line(&text[at], &fixture::kFont, 0, max_width, nullptr,
                                           LV_TEXT_FLAG_NONE);
        // A length of 0 would repeat the same call forever; the marker makes the test fail with a
        // readable result instead.
        if (n == 0) return out + "<stuck>";
        if (at > 0) out += '|';
        // The line is copied with its trailing space, line feed or zero-width space, so the
        // expected strings must contain them too: "ab |cd e" and not "ab|cd e".
        out.append(&text[at], n);
        at += n;
    }
    return out;
}

struct BreakCase {
    const char *name;
    const char *text;
    lv_coord_t max_width;  // Latin letters are 6 px, CJK letters 8 px, a space 4 px
    // A bar stands between the lines and is not part of the text. All other bytes have to come
    // back unchanged and in order.
    const char *lines;
};

void PrintTo(const BreakCase &c, std::ostream *os) {
    *os << c.name;
}

class LineBreaks : public testing::TestWithParam<BreakCase> {};

// The whole result is compared as one string, so a failure shows where every break fell.
TEST_P(LineBreaks, FallBetweenWordsAndLeaveNoLonelyLastLine) {
    EXPECT_EQ(lines_of(GetParam().text, GetParam().max_width), GetParam().lines);
}

// A break is often earlier than the width demands. "設定を保持する" has room for six letters at 48 px,
// but 保持する would be cut, so it moves down whole. "ab cd e" is 38 px wide; at 36 only the e would
// be left over, so cd goes down with it. "確認してください" is one word of 64 px: at 56 seven letters fit,
// but then い would stand alone, so さ follows it. In "用扭力螺丝刀拧紧螺丝。" the full stop cannot start a
// line, and 丝。 alone would be too little, so 螺丝。 goes down.
INSTANTIATE_TEST_SUITE_P(
    Table, LineBreaks,
    testing::Values(
        // Japanese: a Han word keeps its okurigana and particles, a katakana word stays whole,
        // and the line breaks before the next word instead.
        BreakCase{"OkuriganaStaysWithItsHan", "設定を保持する", 48, "設定を|保持する"},
        BreakCase{"KatakanaWordStaysWhole", "このフォルダーを開く", 56, "この|フォルダーを|開く"},
        BreakCase{"KatakanaWordWithItsParticle", "デバイスを接続", 40, "デバイスを|接続"},
        BreakCase{"SmallTsuWordStaysWhole", "ネジをチェックする", 56, "ネジを|チェックする"},
        BreakCase{"PoliteEndingStaysWhole", "画面を確認してください。", 80,
                  "画面を|確認してください。"},
        BreakCase{"HonorificPrefixGoesWithItsWord", "もう一度お試しください", 72,
                  "もう一度|お試しください"},
        BreakCase{"HanWordBeforeKatakanaStaysWhole", "手動レベリング", 40, "手動|レベリング"},
        BreakCase{"AWordWiderThanTheLineIsCutWithoutALonelyRest", "確認してください", 56,
                  "確認してくだ|さい"},
        BreakCase{"ZeroWidthSpaceIsABreak", "あいう\u200Bえお", 32, "あいう\u200B|えお"},
        // A phrase that marks its word boundaries with zero-width spaces breaks its CJK letters
        // there and after punctuation only.
        BreakCase{"HintedChineseBreaksOnlyAtItsHints", "扫描设备\u200B二维码", 48,
                  "扫描设备\u200B|二维码"},
        BreakCase{"HintedJapaneseKeepsItsWordWhole", "QRコードを\u200B読み取って", 72,
                  "QRコードを\u200B|読み取って"},
        BreakCase{"HintedTextBreaksAfterPunctuation", "加热机箱与料槽，使树脂\u200B保持", 80,
                  "加热机箱与料槽，|使树脂\u200B保持"},
        BreakCase{"HintedTextKeepsLatinWithItsCjkWord", "请扫描\u200BQR码", 40,
                  "请扫描\u200B|QR码"},
        // Chinese has no kana: it breaks between ideographs, never before a closing mark, and
        // its last line takes the word before a lonely ideograph.
        BreakCase{"ChineseBreaksBetweenIdeographs", "用扭力螺丝刀拧紧两颗螺丝", 48,
                  "用扭力螺丝刀|拧紧两颗螺丝"},
        BreakCase{"ChineseLastLineTakesTheIdeographBefore", "用扭力螺丝刀拧紧螺丝。", 80,
                  "用扭力螺丝刀拧紧|螺丝。"},
        BreakCase{"OpeningBracketNeverEndsALine", "中中「中」", 24, "中中|「中」"},
        BreakCase{"NumberStaysWithItsCounter", "等待10秒", 30, "等待|10秒"},
        // Latin and Korean break at spaces and after break characters.
        BreakCase{"KoreanBreaksAtSpaces", "가나다 라마", 30, "가나다 |라마"},
        BreakCase{"DecimalPointIsNoBreak", "ab 2.5mm", 30, "ab |2.5mm"},
        BreakCase{"PunctuationAfterASpaceStaysWithItsWord", "ab cd !", 36, "ab |cd !"},
        BreakCase{"LastLineIsNoLonelyLetter", "ab cd e", 36, "ab |cd e"},
        BreakCase{"ALastLineThatCannotTakeMoreStaysAsItIs", "abcdef g", 36, "abcdef |g"},
        BreakCase{"OnlyTheParagraphsLastLineIsBalanced", "ab cd e\nfg", 36, "ab |cd e\n|fg"},
        // Where words stand apart, a paragraph's last word keeps its neighbour on its line; a
        // word broken at its hyphen counts as one.
        BreakCase{"LastWordKeepsItsNeighbour", "ab cd efg", 40, "ab |cd efg"},
        BreakCase{"KoreanLastWordKeepsItsNeighbour", "가나 다라 마바사", 40, "가나 |다라 마바사"},
        BreakCase{"AHyphenatedLastWordTakesTheWordBefore", "xy ab UV-Lic.", 60, "xy |ab UV-Lic."},
        BreakCase{"PunctuationSetApartIsNoWord", "ab cd efg ?", 52, "ab |cd efg ?"},
        BreakCase{"ALoneWordNoOtherCanJoinStays", "abcdef ghijk", 40, "abcdef |ghijk"},
        BreakCase{"AFirstLineOfOneWordGivesNothing", "abcd efghi", 36, "abcd |efghi"},
        BreakCase{"JapaneseKeepsItsBreak", "画面を確認してください", 80,
                  "画面を|確認してください"}),
    [](const testing::TestParamInfo<BreakCase> &row) { return row.param.name; });

struct SizeCase {
    const char *name;
    const char *text;
    lv_coord_t letter_space;
    lv_coord_t line_space;
    lv_coord_t max_width;
    lv_text_flag_t flag;
    // Width of the widest line, a trailing space included.
    lv_coord_t w;
    // Each line counts 8 px, and line_space is added between lines only, not after the last one.
    lv_coord_t h;
};

void PrintTo(const SizeCase &c, std::ostream *os) {
    *os << c.name;
}

class TextSize : public testing::TestWithParam<SizeCase> {};

// The size has to follow from the same line breaks as above, so a change to the breaking rules can
// show up here as another height or width.
TEST_P(TextSize, IsTheWidestLineAndTheLinesWithTheirSpacing) {
    const SizeCase &c = GetParam();
    lv_point_t size;
    lv_txt_get_size(&size, c.text, &fixture::kFont, c.letter_space, c.line_space, c.max_width,
                    c.flag);
    EXPECT_EQ(size.x, c.w);
    EXPECT_EQ(size.y, c.h);
}

// "ab cd" at 20 px breaks into "ab " (16) and "cd" (12): 16 wide and 8 + 3 + 8 = 19 high.
// "a\r\n\r\nb" has three lines, the middle one empty, so 3 * 8 + 2 * 2 = 28. A line feed at the
// end opens one more empty line, and even an empty text is one line high. With the expand flag the
// width limit of 10 is ignored and the full 44 is returned. A doubled hash is measured as a single
// letter, so "a##b" is 18 wide.
INSTANTIATE_TEST_SUITE_P(
    Table, TextSize,
    testing::Values(
        SizeCase{"EmptyTextIsOneLineHigh", "", 0, 0, 100, LV_TEXT_FLAG_NONE, 0, 8},
        SizeCase{"OneWord", "ab", 0, 0, 100, LV_TEXT_FLAG_NONE, 12, 8},
        SizeCase{"OneLine", "ab cd", 0, 0, 100, LV_TEXT_FLAG_NONE, 28, 8},
        SizeCase{"WrappedLinesKeepTheirTrailingSpace", "ab cd", 0, 3, 20, LV_TEXT_FLAG_NONE, 16,
                 19},
        SizeCase{"TrailingNewlineAddsALine", "ab\n", 0, 0, 100, LV_TEXT_FLAG_NONE, 12, 16},
        SizeCase{"LetterSpaceOnlyBetweenLetters", "ab", 2, 0, 100, LV_TEXT_FLAG_NONE, 14, 8},
        SizeCase{"RecolourMarkupIsNotMeasured", "#ff0000 ab#", 0, 0, 100, LV_TEXT_FLAG_RECOLOR, 12,
                 8},
        SizeCase{"MarkupMeasuredWithoutTheFlag", "#ff0000 ab#", 0, 0, 100, LV_TEXT_FLAG_NONE, 64,
                 8},
        SizeCase{"DoubleHashIsOneHash", "a##b", 0, 0, 100, LV_TEXT_FLAG_RECOLOR, 18, 8},
        SizeCase{"ExpandKeepsOneLine", "ab cd ef", 0, 0, 10, LV_TEXT_FLAG_EXPAND, 44, 8},
        SizeCase{"CrLfLines", "a\r\n\r\nb", 0, 2, 100, LV_TEXT_FLAG_NONE, 6, 28},
        SizeCase{"WidestLineWins", "a\nabc\nab", 0, 0, 100, LV_TEXT_FLAG_NONE, 18, 24}),
    [](const testing::TestParamInfo<SizeCase> &row) { return row.param.name; });

TEST(TextWidth, CountsOnlyTheGivenBytesAndKerns) {
    // The second argument is a length in bytes: only "ab" is measured, and the rest of the string
    // is ignored.
    EXPECT_EQ(lv_txt_get_width("abcd", 2, &fixture::kFont, 0, LV_TEXT_FLAG_NONE), 12);
    // Two letters of 6 px would make 12; this pair is kerned 2 px closer.
    EXPECT_EQ(lv_txt_get_width("AV", 2, &fixture::kFont, 0, LV_TEXT_FLAG_NONE), 10);
    EXPECT_EQ(lv_txt_get_width("A", 1, &fixture::kFont, 0, LV_TEXT_FLAG_NONE), 6);
    EXPECT_EQ(lv_txt_get_width("", 0, &fixture::kFont, 0, LV_TEXT_FLAG_NONE), 0);
}

TEST(RecolourParser, SkipsMarkupAndKeepsALiteralHash) {
    const std::string text = "a#ff0000 b#c##d";
    std::string drawn;
    // The parser is fed one byte at a time and keeps its place in this variable, so the same one
    // must be passed for the whole text.
    lv_text_cmd_state_t state = LV_TEXT_CMD_STATE_WAIT;
    // From the first hash up to and including the space everything is markup, so "#ff0000 "
    // vanishes and b is drawn. The next hash closes the colour. Of the doubled hash one is
    // swallowed and one drawn, which gives "abc#d".
    for (char ch : text)
        if (!_lv_txt_is_cmd(&state, (uint8_t)ch)) drawn += ch;
    EXPECT_EQ(drawn, "abc#d");
    // Back in the waiting state: neither a colour nor a half-read command is left open at the end
    // of the text.
    EXPECT_EQ(state, LV_TEXT_CMD_STATE_WAIT);
}

}  // namespace
