// The font manager: chain order Roboto → SC → TC → JP → KR (→ built-in at 48 px), the face of
// each script picked from a collection, missing files, and the compiled-in big-digit fonts.
// The fixture fonts are the Debian faces the build draws its fonts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lvgl.h"
#include "support/case_name.h"
#include "support/temp_root.h"
#include "ui/font_bold_cache.h"
#include "ui/font_manager.h"
#include "ui/lv_i18n.h"
#include "ui/lv_multilingual.h"
#include "core/config.h"

namespace fs = std::filesystem;

namespace {

const char *kRoboto = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf";
const char *kCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char *kNames[FONT_FACE_COUNT] = {"Roboto-Medium.ttf", "NotoSansSC-Medium.ttf",
                                       "NotoSansTC-Medium.ttf", "NotoSansJP-Medium.ttf",
                                       "NotoSansKR-Medium.ttf"};

struct Weight {
    const char *name;
    bool bold;
};

class FontManagerTest : public ::testing::TestWithParam<Weight> {
  protected:
    void SetUp() override {
        if (!fs::exists(kRoboto) || !fs::exists(kCjk)) GTEST_SKIP() << "Debian fonts not installed";
        lv_init();
        bold_cache_reset();
        ASSERT_TRUE(lv_freetype_init(16, 64, 0x80000));
        root_.mkdir(FONT_DIR);
    }
    void TearDown() override {
        lv_freetype_destroy();
        lv_deinit();
    }
    // Links the font file of `face` (or leaves it missing).
    void install(int face) {
        fs::create_symlink(face == FONT_FACE_ROBOTO ? kRoboto : kCjk,
                           root_.at(FONT_DIR) + "/" + kNames[face]);
    }
    void install_all() {
        for (int i = 0; i < FONT_FACE_COUNT; i++) install(i);
    }
    static const lv_font_t *resolved(const lv_font_t *font, uint32_t letter) {
        lv_font_glyph_dsc_t d;
        return lv_font_get_glyph_dsc(font, &d, letter, 0) && !d.is_placeholder ? d.resolved_font
                                                                               : nullptr;
    }
    TempRoot root_;
};

// The width of a letter's vertical strokes: the median run of ink (coverage at least half)
// along its rows, from the chain member that draws it.
int stem(const lv_font_t *font, uint32_t letter) {
    lv_font_glyph_dsc_t d;
    if (!lv_font_get_glyph_dsc(font, &d, letter, 0) || !d.resolved_font) return -1;
    const uint8_t *map = lv_font_get_glyph_bitmap(d.resolved_font, letter);
    if (!map) return -1;
    std::vector<int> runs;
    for (int y = 0; y < d.box_h; y++) {
        int run = 0;
        for (int x = 0; x <= d.box_w; x++) {
            if (x < d.box_w && map[y * d.box_w + x] >= 128) {
                run++;
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
    }
    if (runs.empty()) return -1;
    std::nth_element(runs.begin(), runs.begin() + long(runs.size() / 2), runs.end());
    return runs[runs.size() / 2];
}

// Bold Han, kana and Hangul stand as heavy as bold Latin beside them, whatever weight the
// script's face has: their strokes are about as wide as Latin's.
TEST_F(FontManagerTest, BoldChainsGiveHanKanaAndHangulTheStrokesOfBoldLatin) {
    install_all();
    for (int size : {28, 48}) {
        lv_font_t *bold = font_chain_build(size, true, nullptr);
        ASSERT_NE(bold, nullptr);
        int latin = stem(bold, 'l');
        ASSERT_GT(latin, 0);
        for (uint32_t letter : {0x5DDDu, 0x30EAu, 0xD558u}) {  // 川 リ 하
            int s = stem(bold, letter);
            EXPECT_GE(s, latin - 1) << size << " px U+" << std::hex << letter << ": " << std::dec
                                    << s << " px strokes, Latin " << latin << " px";
        }
    }
}

TEST_F(FontManagerTest, ScriptFacesArePickedFromTheCollectionByFamily) {
    EXPECT_EQ(font_face_index(kCjk, FONT_FACE_JP), 0);
    EXPECT_EQ(font_face_index(kCjk, FONT_FACE_KR), 1);
    EXPECT_EQ(font_face_index(kCjk, FONT_FACE_SC), 2);
    EXPECT_EQ(font_face_index(kCjk, FONT_FACE_TC), 3);
    EXPECT_EQ(font_face_index(kRoboto, FONT_FACE_ROBOTO), 0);
    EXPECT_EQ(font_face_index(kRoboto, FONT_FACE_SC), 0);  // a single face is that face
}

TEST_P(FontManagerTest, ChainFallsBackInScriptOrderAndEndsInTheBuiltInFontAt48) {
    install_all();
    for (int size : {36, 48}) {
        lv_font_t *m[FONT_FACE_COUNT];
        lv_font_t *head = font_chain_build(size, GetParam().bold, m);
        ASSERT_EQ(head, m[FONT_FACE_ROBOTO]);
        for (int i = 0; i < FONT_FACE_COUNT; i++) ASSERT_NE(m[i], nullptr) << "member " << i;
        for (int i = 0; i + 1 < FONT_FACE_COUNT; i++)
            EXPECT_EQ(m[i]->fallback, m[i + 1]) << "member " << i;
        EXPECT_EQ(m[FONT_FACE_KR]->fallback, size == 48 ? &lv_font_montserrat_48 : nullptr);
        EXPECT_EQ(resolved(head, 'A'), m[FONT_FACE_ROBOTO]);
        EXPECT_EQ(resolved(head, 0x4E2D), m[FONT_FACE_SC]);  // 中: the first Noto face has it
        EXPECT_EQ(resolved(head, 0xD55C), m[FONT_FACE_SC]);  // 한: so does every CJK face
        EXPECT_EQ(head->line_height, m[FONT_FACE_ROBOTO]->line_height);
    }
}

TEST_P(FontManagerTest, MissingNotoFileCutsTheChainAtThatLanguage) {
    install(FONT_FACE_ROBOTO);
    install(FONT_FACE_TC);
    install(FONT_FACE_JP);
    install(FONT_FACE_KR);
    testing::internal::CaptureStdout();
    lv_font_t *m[FONT_FACE_COUNT];
    lv_font_t *head = font_chain_build(48, GetParam().bold, m);
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(m[FONT_FACE_SC], nullptr);
    EXPECT_EQ(head->fallback, nullptr);
    EXPECT_EQ(resolved(head, 0x4E2D), nullptr);
    EXPECT_NE(
        log.find(std::string("[font] FAIL: " FONT_DIR "/NotoSansSC-Medium.ttf size=48 style=") +
                 (GetParam().bold ? "2" : "0")),
        std::string::npos)
        << log;
}

TEST_P(FontManagerTest, MissingRobotoGivesNoChain) {
    install(FONT_FACE_SC);
    testing::internal::CaptureStdout();
    EXPECT_EQ(font_chain_build(28, GetParam().bold, nullptr), nullptr);
    testing::internal::GetCapturedStdout();
}

INSTANTIATE_TEST_SUITE_P(BoldAndMedium, FontManagerTest,
                         ::testing::Values(Weight{"Medium", false}, Weight{"Bold", true}),
                         CaseName());

TEST_F(FontManagerTest, WithoutRobotoEveryGlobalIsTheBuiltInFontAndThreeCriticalAreReported) {
    install(FONT_FACE_SC);
    testing::internal::CaptureStdout();
    EXPECT_EQ(font_manager_init(), 0);
    std::string log = testing::internal::GetCapturedStdout();
    for (lv_font_t *f : {Roboto_Bold_26, Roboto_Bold_48, Roboto_Bold_85, Bold_TestSiez_21,
                         Medium_TestSiez_40, Roboto_Medium_28, Roboto_48, Medium_TestSiez_93})
        EXPECT_TRUE(f == font_builtin_for(14) || f == font_builtin_for(48));
    EXPECT_EQ(Roboto_Bold_26, &lv_font_montserrat_14);
    EXPECT_EQ(Roboto_Bold_48, &lv_font_montserrat_48);
    EXPECT_NE(log.find("[font] WARNING: 3 critical fonts failed to load"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[font] FAIL: " FONT_DIR "/Roboto-Medium.ttf size=26 style=2"),
              std::string::npos);
    EXPECT_NE(log.find("[font] Roboto_Bold_26 falls back to the built-in 14 px font"),
              std::string::npos);
}

TEST_F(FontManagerTest, WithEveryFileAllGlobalsAreFreeTypeChains) {
    install_all();
    testing::internal::CaptureStdout();
    EXPECT_EQ(font_manager_init(), 0);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[font] all fonts loaded OK (Bold via wrapper+LRU, Medium via freetype)"),
              std::string::npos)
        << log;
    for (lv_font_t *f : {Roboto_Bold_26, Roboto_Bold_48, Roboto_Bold_85, Bold_TestSiez_32,
                         Medium_TestSiez_26, Roboto_Medium_78, Roboto_48, Medium_TestSiez_93}) {
        ASSERT_NE(f, nullptr);
        EXPECT_NE(f, font_builtin_for(14));
        EXPECT_NE(f, font_builtin_for(48));
    }
    // A Chinese letter in a bold label comes from the SC wrapper.
    const lv_font_t *sc = Roboto_Bold_36->fallback;
    EXPECT_EQ(resolved(Roboto_Bold_36, 0x4E2D), sc);
    // Medium_TestSiez_40 is bold despite its name: its members are wrappers.
    EXPECT_EQ(Medium_TestSiez_40->dsc, nullptr);
    EXPECT_EQ(Roboto_48->fallback->fallback->fallback->fallback->fallback, &lv_font_montserrat_48);
}

// Opening a face of the CJK collection costs milliseconds of the start: the names and stroke
// widths are read from Roboto's face and the four script faces, each opened once, and the
// collection's other faces (Hong Kong, the Mono ones) are never opened.
TEST_F(FontManagerTest, BuildingEveryFontOpensEachFaceItReadsOnce) {
    install_all();
    const int before = font_faces_opened();
    testing::internal::CaptureStdout();
    EXPECT_EQ(font_manager_init(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_LE(font_faces_opened() - before, 1 + 4);
    EXPECT_NE(Roboto_Bold_36->fallback, nullptr);
}

// The ink of a letter across its advance, in pixels from the left: where it starts and ends.
std::pair<int, int> ink_span(const lv_font_t *font, uint32_t letter) {
    lv_font_glyph_dsc_t d;
    if (!lv_font_get_glyph_dsc(font, &d, letter, 0)) return {-1, -1};
    return {d.ofs_x, d.ofs_x + d.box_w};
}

struct LanguageFace {
    const char *name;
    int language;
    int face;
};

class LanguageFonts : public FontManagerTest {};

// A language's full-width punctuation and Han come from its own regional face: the Japanese
// "？" and "：" stand in the middle of their em, where the Chinese face puts them at its left.
TEST_F(LanguageFonts, EachLanguageDrawsItsLettersFromItsOwnFace) {
    install_all();
    testing::internal::CaptureStdout();
    ASSERT_EQ(font_manager_init(), 0);
    testing::internal::GetCapturedStdout();
    const LanguageFace rows[] = {
        {"Japanese", I18N_EN_JA, FONT_FACE_JP},   {"Traditional Chinese", I18N_EN_TW, FONT_FACE_TC},
        {"Korean", I18N_EN_IS, FONT_FACE_KR},     {"Simplified Chinese", I18N_EN_AU, FONT_FACE_SC},
        {"German", I18N_EN_DE, FONT_FACE_ROBOTO}, {"English", I18N_EN_GB, FONT_FACE_ROBOTO},
    };
    for (const LanguageFace &row : rows) {
        SCOPED_TRACE(row.name);
        const int saved = Config.language;
        Config.language = row.language;
        lv_timer_t *refresh = language_text_update();
        Config.language = saved;
        lv_timer_del(refresh);
        EXPECT_EQ(font_chains_preferred(), row.face);
        for (lv_font_t *chain : {Roboto_Bold_36, Roboto_Medium_28, Roboto_48}) {
            const lv_font_t *script = chain->fallback;
            ASSERT_NE(script, nullptr);
            EXPECT_EQ(resolved(chain, 0xFF1F), script);  // ？
            EXPECT_EQ(resolved(chain, 'A'), chain);
            // Every other face still follows, the built-in font last at 48 px.
            int members = 1;
            const lv_font_t *f = chain;
            for (; f->fallback && f->fallback != &lv_font_montserrat_48; f = f->fallback) members++;
            EXPECT_EQ(members, FONT_FACE_COUNT);
            EXPECT_EQ(f->fallback, chain == Roboto_48 ? &lv_font_montserrat_48 : nullptr);
        }
    }
    // Japanese punctuation drawn centred in its 28 px em, Chinese in the left half.
    auto middle = [](uint32_t letter) {
        auto [from, to] = ink_span(Roboto_Medium_28, letter);
        return (from + to) / 2;
    };
    for (uint32_t letter : {0xFF1Fu, 0xFF1Au}) {  // ？ ：
        SCOPED_TRACE(letter);
        font_chains_prefer(FONT_FACE_JP);
        EXPECT_NEAR(middle(letter), 14, 2);
        font_chains_prefer(FONT_FACE_SC);
        EXPECT_LT(middle(letter), 9);
    }
}

// Latin words, digits and units within Chinese, Japanese or Korean text ("2.5 mm", "OG") are
// as heavy as the Han, kana and Hangul beside them; Latin-script languages keep Roboto's own
// weight. The Latin member is the same font object in every language.
TEST_F(LanguageFonts, MediumLatinTakesTheStrokesOfTheLanguagesScript) {
    install_all();
    testing::internal::CaptureStdout();
    ASSERT_EQ(font_manager_init(), 0);
    testing::internal::GetCapturedStdout();
    font_chains_prefer(FONT_FACE_ROBOTO);
    const lv_font_t *medium[] = {Roboto_Medium_54, Roboto_Medium_78};
    int own[2];
    for (int i = 0; i < 2; i++) own[i] = stem(medium[i], 'l');
    const LanguageFace rows[] = {{"Japanese", 0, FONT_FACE_JP},
                                 {"Korean", 0, FONT_FACE_KR},
                                 {"Simplified Chinese", 0, FONT_FACE_SC},
                                 {"Traditional Chinese", 0, FONT_FACE_TC}};
    for (const LanguageFace &row : rows) {
        SCOPED_TRACE(row.name);
        font_chains_prefer(row.face);
        for (const lv_font_t *chain : medium) {
            int latin = stem(chain, 'l');
            EXPECT_EQ(resolved(chain, 'l'), chain);
            for (uint32_t letter : {0x5DDDu, 0x30EAu, 0xD558u}) {  // 川 リ 하
                int s = stem(chain, letter);
                EXPECT_NEAR(latin, s, 1)
                    << chain->line_height << " px line, U+" << std::hex << letter << std::dec;
            }
        }
    }
    font_chains_prefer(FONT_FACE_ROBOTO);
    for (int i = 0; i < 2; i++) EXPECT_EQ(stem(medium[i], 'l'), own[i]);
    EXPECT_GT(own[1], stem(Roboto_Medium_78, 0x5DDD) + 1);  // the faces differ here
}

// The weight follows the text a font draws: Latin, digits and units alone (a tile's "10", an
// address, "25 °C") are a value or a name of their own and keep Roboto's weight in every
// language, as in the Latin-script ones; beside Han, kana or Hangul ("2.5 mm 川") they take the
// script's strokes. The face drawn keeps the chain's line and advances, and its fall-backs.
TEST_F(LanguageFonts, LatinAloneKeepsRobotosWeightAndLatinInScriptTextTakesTheScripts) {
    install_all();
    testing::internal::CaptureStdout();
    ASSERT_EQ(font_manager_init(), 0);
    testing::internal::GetCapturedStdout();
    font_chains_prefer(FONT_FACE_ROBOTO);
    const lv_font_t *medium[] = {Roboto_Medium_54, Roboto_Medium_78, Medium_TestSiez_93};
    int own[3];
    for (int i = 0; i < 3; i++) own[i] = stem(lv_font_for_text(medium[i], "l"), 'l');
    for (int face : {FONT_FACE_JP, FONT_FACE_KR, FONT_FACE_SC, FONT_FACE_TC, FONT_FACE_ROBOTO}) {
        SCOPED_TRACE(face);
        font_chains_prefer(face);
        for (int i = 0; i < 3; i++) {
            const lv_font_t *alone = lv_font_for_text(medium[i], "192.168.8.20 l");
            const lv_font_t *mixed = lv_font_for_text(medium[i], "2.5 mm l \xE5\xB7\x9D");  // 川
            EXPECT_EQ(stem(alone, 'l'), own[i]) << medium[i]->line_height << " px line";
            int script = stem(mixed, 0x5DDD);
            if (face == FONT_FACE_ROBOTO)
                EXPECT_EQ(stem(mixed, 'l'), own[i]);
            else
                EXPECT_NEAR(stem(mixed, 'l'), script, 1) << medium[i]->line_height << " px line";
            for (const lv_font_t *f : {alone, mixed}) {
                EXPECT_EQ(f->line_height, medium[i]->line_height);
                EXPECT_EQ(f->base_line, medium[i]->base_line);
                EXPECT_EQ(lv_font_get_glyph_width(f, '1', '0'),
                          lv_font_get_glyph_width(medium[i], '1', '0'));
                EXPECT_EQ(resolved(f, 0x5DDD), medium[i]->fallback);
                EXPECT_EQ(lv_font_for_text(f, "l"), f);  // it picks no further face
            }
        }
    }
    font_chains_prefer(FONT_FACE_ROBOTO);
}

TEST(BigDigitFonts, PercentFontHoldsOnlyThePercentSignAtOneBit) {
    lv_font_glyph_dsc_t d;
    EXPECT_EQ(Bold_TestSiez_128.line_height, 94);
    ASSERT_TRUE(Bold_TestSiez_128.get_glyph_dsc(&Bold_TestSiez_128, &d, '%', 0));
    EXPECT_EQ(d.bpp, 1);
    EXPECT_GT(d.box_w, 40);
    EXPECT_NE(Bold_TestSiez_128.get_glyph_bitmap(&Bold_TestSiez_128, '%'), nullptr);
    EXPECT_FALSE(Bold_TestSiez_128.get_glyph_dsc(&Bold_TestSiez_128, &d, '5', 0));
}

TEST(BigDigitFonts, DigitFontHoldsOnlyTheDigitsAtFourBits) {
    lv_font_glyph_dsc_t d;
    EXPECT_EQ(Bold_TestSiez_236.line_height, 173);
    for (uint32_t c = '0'; c <= '9'; c++) {
        ASSERT_TRUE(Bold_TestSiez_236.get_glyph_dsc(&Bold_TestSiez_236, &d, c, 0)) << char(c);
        EXPECT_EQ(d.bpp, 4);
        EXPECT_GT(d.box_h, 150);
        EXPECT_LE(d.box_h - d.ofs_y * 0, 173 + 2);
    }
    EXPECT_FALSE(Bold_TestSiez_236.get_glyph_dsc(&Bold_TestSiez_236, &d, '%', 0));
}

}  // namespace
