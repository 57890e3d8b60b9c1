// The font manager: builds the global fonts once at start through the toolkit's FreeType
// binding (the fonts live in the LVGL heap and are never freed). Owns one read-only mapping
// of each font file, shared by all its faces, and the faces' family names read once per file.
// UI thread only.
#include "ui/font_manager.h"

#include <ft2build.h>
#include FT_FREETYPE_H  // face family names, and stroke widths for the bold members
#include FT_SIZES_H     // a size of its own on a face the fonts share

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "ui/font_bold_cache.h"

lv_font_t *Roboto_Bold_26;
lv_font_t *Roboto_Bold_28;
lv_font_t *Roboto_Bold_36;
lv_font_t *Roboto_Bold_40;
lv_font_t *Roboto_Bold_48;
lv_font_t *Roboto_Bold_54;
lv_font_t *Roboto_Bold_64;
lv_font_t *Roboto_Bold_70;
lv_font_t *Roboto_Bold_85;
lv_font_t *Bold_TestSiez_21;
lv_font_t *Bold_TestSiez_32;
lv_font_t *Medium_TestSiez_40;
lv_font_t *Roboto_Medium_28;
lv_font_t *Roboto_Medium_32;
lv_font_t *Roboto_Medium_36;
lv_font_t *Roboto_Medium_54;
lv_font_t *Roboto_Medium_78;
lv_font_t *Roboto_48;
lv_font_t *Medium_TestSiez_26;
lv_font_t *Medium_TestSiez_78;
lv_font_t *Medium_TestSiez_93;

namespace {

constexpr const char *kFontFiles[FONT_FACE_COUNT] = {
    FONT_DIR "/Roboto-Medium.ttf",     FONT_DIR "/NotoSansSC-Medium.ttf",
    FONT_DIR "/NotoSansTC-Medium.ttf", FONT_DIR "/NotoSansJP-Medium.ttf",
    FONT_DIR "/NotoSansKR-Medium.ttf",
};
constexpr const char *kScripts[FONT_FACE_COUNT] = {"", "SC", "TC", "JP", "KR"};

constexpr uint16_t kStyleNormal = FT_FONT_STYLE_NORMAL;
constexpr uint16_t kStyleBold = FT_FONT_STYLE_BOLD;

struct font_slot_t {
    lv_font_t **font;
    const char *name;
    int size;
    bool bold;
};
// In build order.
const font_slot_t kFonts[] = {
    {&Roboto_Bold_26, "Roboto_Bold_26", 26, true},
    {&Roboto_Bold_28, "Roboto_Bold_28", 28, true},
    {&Roboto_Bold_36, "Roboto_Bold_36", 36, true},
    {&Roboto_Bold_40, "Roboto_Bold_40", 40, true},
    {&Roboto_Bold_48, "Roboto_Bold_48", 48, true},
    {&Roboto_Bold_54, "Roboto_Bold_54", 54, true},
    {&Roboto_Bold_64, "Roboto_Bold_64", 64, true},
    {&Roboto_Bold_70, "Roboto_Bold_70", 70, true},
    {&Roboto_Bold_85, "Roboto_Bold_85", 85, true},
    {&Roboto_Medium_28, "Roboto_Medium_28", 28, false},
    {&Roboto_Medium_32, "Roboto_Medium_32", 32, false},
    {&Roboto_Medium_36, "Roboto_Medium_36", 36, false},
    {&Roboto_Medium_54, "Roboto_Medium_54", 54, false},
    {&Roboto_Medium_78, "Roboto_Medium_78", 78, false},
    {&Roboto_48, "Roboto_48", 48, false},
    {&Bold_TestSiez_21, "Bold_TestSiez_21", 21, true},
    {&Bold_TestSiez_32, "Bold_TestSiez_32", 32, true},
    {&Medium_TestSiez_26, "Medium_TestSiez_26", 26, false},
    {&Medium_TestSiez_40, "Medium_TestSiez_40", 40, true},
    {&Medium_TestSiez_78, "Medium_TestSiez_78", 78, false},
    {&Medium_TestSiez_93, "Medium_TestSiez_93", 93, false},
};

// Font files mapped once each and shared by every face and size made from them: the four
// Noto names lead to one 20 MB collection, and a face opened from its path maps the whole
// file again, so the pages every face reads (its tables, common glyphs) were kept four times.
struct mapped_file_t {
    std::string file;
    const void *data;
    size_t size;
};
std::vector<mapped_file_t> g_mapped;

// The whole file at `path` mapped read-only, or null (the face is then opened by path).
const mapped_file_t *font_file_map(const char *path) {
    std::error_code ec;
    const std::string file = std::filesystem::canonical(path, ec).string();
    if (ec) return nullptr;
    for (const mapped_file_t &m : g_mapped)
        if (m.file == file) return &m;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void *data = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        data = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (data == MAP_FAILED) {
        log_printf_lvl(LOG_LEVEL_WARN, "[font] cannot map %s: %s; opened by path\n", path,
                       strerror(errno));
        return nullptr;
    }
    g_mapped.push_back({file, data, size_t(st.st_size)});
    return &g_mapped.back();
}

// Faces opened for their family names and stroke widths, each once, kept while the fonts are
// built: opening a face of the CJK collection parses its tables for milliseconds and pages in
// megabytes, and the names and the strokes are read from the faces the fonts use. They are
// the binding's own faces, shared with the fonts made of them (opened here in a library of
// their own only when the binding has not started). Given back when the build ends.
struct probe_face_t {
    std::string file;
    long index;
    FT_Face face;  // null: it could not be opened
    bool shared;   // the binding's
};
FT_Library g_probe_lib = nullptr;
std::vector<probe_face_t> g_probe_faces;
int g_probe_opens = 0;
bool g_building = false;  // font_manager_init is running: probe faces stay open

// Face `index` of the file `file` (canonical), or null.
FT_Face probe_face(const std::string &file, long index) {
    for (const probe_face_t &p : g_probe_faces)
        if (p.file == file && p.index == index) return p.face;
    g_probe_opens++;
    const mapped_file_t *m = font_file_map(file.c_str());
    lv_ft_info_t info{};
    info.name = file.c_str();
    if (m) {
        info.mem = m->data;
        info.mem_size = m->size;
    }
    info.face_index = uint16_t(index);
    FT_Face face = index >= 0 && index <= 0xFFFF ? lv_ft_face_acquire(&info) : nullptr;
    if (face) {
        g_probe_faces.push_back({file, index, face, true});
        return face;
    }
    if (!g_probe_lib && FT_Init_FreeType(&g_probe_lib) != 0) {
        g_probe_lib = nullptr;
        return nullptr;
    }
    int rc = m ? FT_New_Memory_Face(g_probe_lib, static_cast<const FT_Byte *>(m->data),
                                    FT_Long(m->size), index, &face)
               : FT_New_Face(g_probe_lib, file.c_str(), index, &face);
    if (rc != 0) face = nullptr;
    g_probe_faces.push_back({file, index, face, false});
    return face;
}

void probe_faces_close() {
    for (const probe_face_t &p : g_probe_faces) {
        if (!p.face) continue;
        if (p.shared)
            lv_ft_face_release(p.face);
        else
            FT_Done_Face(p.face);
    }
    g_probe_faces.clear();
    if (g_probe_lib) FT_Done_FreeType(g_probe_lib);
    g_probe_lib = nullptr;
}

// The family names of the faces of each font file read so far, by the file itself (the four
// Noto names are links to one collection), its size and its time of change. Faces are read in
// order only as far as asked: the four scripts are the collection's first faces.
struct file_faces_t {
    std::string file;
    off_t size;
    time_t changed;
    long count;                         // faces in the file
    std::vector<std::string> families;  // of faces 0.. so far; empty name: could not be opened
};
std::mutex g_faces_lock;
std::vector<file_faces_t> g_file_faces;

// The family of face `i` of the file at `path` and the file's count of faces; false past the
// last face or when the file cannot be read.
bool face_family(const char *path, long i, std::string *family, long *count) {
    std::error_code ec;
    const std::string file = std::filesystem::canonical(path, ec).string();
    struct stat st {};
    if (ec || stat(file.c_str(), &st) != 0) return false;
    std::lock_guard lock(g_faces_lock);
    file_faces_t *known = nullptr;
    for (file_faces_t &f : g_file_faces)
        if (f.file == file && f.size == st.st_size && f.changed == st.st_mtime) known = &f;
    if (!known) {
        FT_Face first = probe_face(file, 0);
        if (!first) return false;
        g_file_faces.push_back({file, st.st_size, st.st_mtime, first->num_faces, {}});
        known = &g_file_faces.back();
    }
    if (i < 0 || i >= known->count) return false;
    while (long(known->families.size()) <= i) {
        FT_Face f = probe_face(file, long(known->families.size()));
        known->families.emplace_back(f && f->family_name ? f->family_name : "");
    }
    *family = known->families[size_t(i)];
    *count = known->count;
    return true;
}

// Every FreeType font and bold wrapper built, so the shutdown can give them back.
std::vector<lv_font_t *> g_ft_fonts;
std::vector<lv_font_t *> g_bold_wrappers;

// The letter whose vertical strokes stand for a face's weight.
constexpr uint32_t kStemLetter[FONT_FACE_COUNT] = {'l', 0x5DDD, 0x5DDD, 0x5DDD, 0x5DDD};  // 川

// The width of a face's vertical strokes as a share of its em: the median run of ink along
// the rows of its stem letter drawn at 100 px; 0 when it cannot be drawn.
double stem_em(const std::string &path, int face_index, uint32_t letter) {
    static std::map<std::pair<std::string, int>, double> known;
    auto key = std::make_pair(path, face_index);
    if (auto it = known.find(key); it != known.end()) return it->second;
    double share = 0;
    std::error_code ec;
    const std::string file = std::filesystem::canonical(path, ec).string();
    FT_Face face = ec ? nullptr : probe_face(file, face_index);
    // A size of its own: the face's sizes belong to the fonts made of it.
    FT_Size size = nullptr;
    if (face && FT_New_Size(face, &size) == 0) {
        FT_Activate_Size(size);
        if (FT_Set_Pixel_Sizes(face, 0, 100) == 0 &&
            FT_Load_Char(face, letter, FT_LOAD_RENDER) == 0) {
            const FT_Bitmap &b = face->glyph->bitmap;
            std::vector<int> runs;
            for (unsigned y = 0; y < b.rows; y++) {
                const unsigned char *row = b.buffer + ptrdiff_t(y) * b.pitch;
                int run = 0;
                for (unsigned x = 0; x <= b.width; x++) {
                    if (x < b.width && row[x] >= 128) {
                        run++;
                    } else if (run > 0) {
                        runs.push_back(run);
                        run = 0;
                    }
                }
            }
            if (!runs.empty()) {
                std::nth_element(runs.begin(), runs.begin() + long(runs.size() / 2), runs.end());
                share = runs[runs.size() / 2] / 100.0;
            }
        }
        FT_Done_Size(size);
    }
    if (share <= 0)
        log_printf_lvl(LOG_LEVEL_WARN, "[font] no stroke width of %s face %d: bold as given\n",
                       path.c_str(), face_index);
    known[key] = share;
    return share;
}

// How much thinner than Roboto's the strokes of script face `face` are, in 1/64 px at `size`;
// 0 when they are not or cannot be measured.
int stroke_gap(int face, int size) {
    if (face <= FONT_FACE_ROBOTO || face >= FONT_FACE_COUNT) return 0;
    const std::string path = dev_path(kFontFiles[face]);
    double latin =
        stem_em(dev_path(kFontFiles[FONT_FACE_ROBOTO]), 0, kStemLetter[FONT_FACE_ROBOTO]);
    double own = stem_em(path, font_face_index(path.c_str(), face), kStemLetter[face]);
    return latin > 0 && own > 0 && own < latin ? int((latin - own) * size * 64) : 0;
}

// How much a bold member thickens its strokes, in 1/64 px: a 32nd of the size, and for a
// script face with thinner strokes than Roboto's what it lacks, so bold Han, kana and Hangul
// stand as heavy as the bold Latin beside them.
int bold_strength(int face, int size) {
    return 2 * size + stroke_gap(face, size);
}

// One member: a FreeType font (bold ones behind the caching wrapper), or null with a log line.
// A medium Roboto thinned by `thin` (1/64 px) is a FreeType font of its own.
lv_font_t *member_build(int face, int size, bool bold, int thin = 0) {
    const char *path = kFontFiles[face];
    std::string real = dev_path(path);
    uint16_t style = bold || thin ? kStyleBold : kStyleNormal;
    lv_ft_info_t info{};
    info.name = real.c_str();
    if (const mapped_file_t *m = font_file_map(real.c_str())) {
        info.mem = m->data;
        info.mem_size = m->size;
    }
    info.weight = uint16_t(size);
    info.style = style;
    info.face_index = uint16_t(font_face_index(real.c_str(), face));
    info.bold_strength = int16_t(bold ? bold_strength(face, size) : -thin);
    if (!lv_ft_font_init(&info) || !info.font) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[font] FAIL: %s size=%d style=%u\n", path, size,
                       unsigned(style));
        return nullptr;
    }
    g_ft_fonts.push_back(info.font);
    if (!bold || thin) return info.font;
    lv_font_t *wrapper = bold_wrapper_create(info.font);
    if (!wrapper) {
        g_ft_fonts.pop_back();
        lv_ft_font_destroy(info.font);
        log_printf_lvl(LOG_LEVEL_ERROR, "[font] FAIL: wrapper alloc size=%u\n", unsigned(size));
        return nullptr;
    }
    g_bold_wrappers.push_back(wrapper);
    return wrapper;
}

// The language's script face (FONT_FACE_ROBOTO for a Latin one), whose face follows Roboto in
// every chain. The regional faces share most letters but not their shapes: Japanese and Chinese
// full-width punctuation sit differently in the em (a Japanese "？" drawn by the SC face looks
// half-width), and Han forms differ by region.
int g_script = FONT_FACE_ROBOTO;

// The Latin letters of a medium chain. Roboto Medium's strokes are heavier than the script
// faces' (the file we get may even be the regular weight), so Latin words, digits and units
// within Chinese, Japanese or Korean text stood out as if bold: in those languages such Latin
// comes from Roboto thinned to the script face's strokes. Latin on its own (a tile's number, an
// address, a unit) keeps Roboto's weight, as in every other language: the font picks its face
// for each text it draws. The font handed out stays the same object; it lays text out and, where
// no text is given, draws through the member of the language in use.
struct latin_switch_t {
    lv_font_t base;                    // first, so the font handed out is the switch
    lv_font_t in_script;               // the face of Latin within the script's text
    lv_font_t alone;                   // the face of a text without the script's letters
    lv_font_t *own;                    // Roboto Medium as it is
    lv_font_t *thin[FONT_FACE_COUNT];  // by script face, built on first use; null: not yet
    lv_font_t *use;                    // own, or the thin member of the language's script
    int size;
};
std::vector<latin_switch_t *> g_latin_switches;  // every one built, so the shutdown frees them

latin_switch_t *switch_of(const lv_font_t *font) {
    return static_cast<latin_switch_t *>(font->user_data);
}

// The member a face of the switch draws with.
const lv_font_t *member_of(const lv_font_t *font) {
    latin_switch_t *s = switch_of(font);
    return font == &s->alone ? s->own : s->use;
}

bool switch_glyph_dsc(const lv_font_t *font, lv_font_glyph_dsc_t *dsc, uint32_t letter,
                      uint32_t next) {
    const lv_font_t *m = member_of(font);
    return m->get_glyph_dsc(m, dsc, letter, next);
}

const uint8_t *switch_glyph_bitmap(const lv_font_t *font, uint32_t letter) {
    const lv_font_t *m = member_of(font);
    return m->get_glyph_bitmap(m, letter);
}

// Letters of the Chinese, Japanese and Korean scripts and their punctuation: Hangul Jamo, the
// CJK and kana blocks, syllables, compatibility ideographs and forms, full-width forms.
bool script_letter(uint32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

const lv_font_t *switch_text_font(const lv_font_t *font, const char *txt) {
    latin_switch_t *s = switch_of(font);
    // The faces draw the chain's other letters through the same fall-backs.
    s->in_script.fallback = s->alone.fallback = s->base.fallback;
    for (uint32_t i = 0; txt[i] != '\0';)
        if (script_letter(_lv_txt_encoded_next(txt, &i))) return &s->in_script;
    return &s->alone;
}

// Points switch `s` at the Latin member for script `face`, building it when first needed; the
// member as it is when the script's strokes are no thinner or the thin one cannot be built.
void switch_set(latin_switch_t *s, int face) {
    s->use = s->own;
    int gap = stroke_gap(face, s->size);
    if (gap <= 0) return;
    if (!s->thin[face]) s->thin[face] = member_build(FONT_FACE_ROBOTO, s->size, false, gap);
    if (s->thin[face]) s->use = s->thin[face];
}

// A switch over Roboto Medium `own` of pixel size `size`, with its metrics; null when the heap
// is exhausted.
lv_font_t *switch_create(lv_font_t *own, int size) {
    auto *s = static_cast<latin_switch_t *>(lv_mem_alloc(sizeof(latin_switch_t)));
    if (!s) return nullptr;
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    for (lv_font_t *f : {&s->base, &s->in_script, &s->alone}) {
        f->get_glyph_dsc = switch_glyph_dsc;
        f->get_glyph_bitmap = switch_glyph_bitmap;
        f->user_data = s;
        font_take_metrics(f, own);
    }
    s->base.get_text_font = switch_text_font;
    s->own = own;
    s->size = size;
    switch_set(s, g_script);
    g_latin_switches.push_back(s);
    return &s->base;
}

// The global chains' members, so a change of language can put its own face first.
struct global_chain_t {
    lv_font_t *members[FONT_FACE_COUNT];
    int size;
    bool bold;
};
std::vector<global_chain_t> g_chains;

// Links Roboto, the preferred script, then the other scripts in their usual order; a missing
// member ends the chain there. A whole chain of 48 px ends in the built-in font.
void chain_link(lv_font_t *const m[FONT_FACE_COUNT], int size) {
    const int first = g_script == FONT_FACE_ROBOTO ? FONT_FACE_SC : g_script;
    int order[FONT_FACE_COUNT] = {FONT_FACE_ROBOTO, first};
    for (int i = FONT_FACE_SC, n = 2; i < FONT_FACE_COUNT; i++)
        if (i != first) order[n++] = i;
    for (int i = 0; i < FONT_FACE_COUNT; i++)
        if (m[i]) m[i]->fallback = nullptr;
    int linked = 1;
    for (; linked < FONT_FACE_COUNT && m[order[linked]]; linked++)
        m[order[linked - 1]]->fallback = m[order[linked]];
    if (size == 48 && linked == FONT_FACE_COUNT)
        m[order[FONT_FACE_COUNT - 1]]->fallback = &lv_font_montserrat_48;
}

void globals_set_builtin() {
    for (const font_slot_t &f : kFonts) *f.font = font_builtin_for(f.size);
}

}  // namespace

lv_font_t *font_builtin_for(int size) {
    // The built-in fonts are constant; no font callback writes through the pointer.
    const lv_font_t *f = size >= 31 ? &lv_font_montserrat_48 : &lv_font_montserrat_14;
    return const_cast<lv_font_t *>(f);
}

int font_face_index(const char *path, int face) {
    if (face <= FONT_FACE_ROBOTO || face >= FONT_FACE_COUNT) return 0;
    const std::string want = std::string(" ") + kScripts[face];
    std::string family;
    long count = 0;
    int index = 0;
    for (long i = 0; face_family(path, i, &family, &count) && count > 1; i++) {
        bool mono = family.find("Mono") != std::string::npos;
        if (!mono && family.size() >= want.size() &&
            family.compare(family.size() - want.size(), want.size(), want) == 0) {
            index = int(i);
            break;
        }
    }
    if (!g_building) probe_faces_close();
    return index;
}

int font_faces_opened() {
    return g_probe_opens;
}

lv_font_t *font_chain_build(int size, bool bold, lv_font_t *members[FONT_FACE_COUNT]) {
    lv_font_t *m[FONT_FACE_COUNT];
    for (int i = 0; i < FONT_FACE_COUNT; i++) m[i] = member_build(i, size, bold);
    if (m[FONT_FACE_ROBOTO] && !bold) {
        lv_font_t *own = m[FONT_FACE_ROBOTO];
        m[FONT_FACE_ROBOTO] = switch_create(own, size);
        if (!m[FONT_FACE_ROBOTO]) {
            log_printf_lvl(LOG_LEVEL_ERROR, "[font] FAIL: switch alloc size=%d\n", size);
            g_ft_fonts.erase(std::find(g_ft_fonts.begin(), g_ft_fonts.end(), own));
            lv_ft_font_destroy(own);
        }
    }
    if (members)
        for (int i = 0; i < FONT_FACE_COUNT; i++) members[i] = m[i];
    if (!m[FONT_FACE_ROBOTO]) return nullptr;
    chain_link(m, size);
    return m[FONT_FACE_ROBOTO];
}

void font_chains_prefer(int face) {
    if (face < FONT_FACE_ROBOTO || face >= FONT_FACE_COUNT) face = FONT_FACE_ROBOTO;
    if (face == g_script) return;
    g_script = face;
    for (const global_chain_t &c : g_chains) {
        chain_link(c.members, c.size);
        if (!c.bold) switch_set(switch_of(c.members[FONT_FACE_ROBOTO]), face);
    }
    if (!g_building) probe_faces_close();
}

int font_chains_preferred() {
    return g_script;
}

int font_manager_init() {
    if (!lv_freetype_init(16, 64, 0x80000)) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[font] freetype init failed\n");
        globals_set_builtin();
        return -1;
    }
    int missing = 0;  // of the three fonts the first screens cannot do without
    g_chains.clear();
    g_building = true;
    for (const font_slot_t &f : kFonts) {
        global_chain_t c{{}, f.size, f.bold};
        lv_font_t *chain = font_chain_build(f.size, f.bold, c.members);
        *f.font = chain ? chain : font_builtin_for(f.size);
        if (chain) {
            g_chains.push_back(c);
            continue;
        }
        log_printf_lvl(LOG_LEVEL_WARN, "[font] %s falls back to the built-in %d px font\n", f.name,
                       f.size >= 31 ? 48 : 14);
        if (f.font == &Bold_TestSiez_32 || f.font == &Medium_TestSiez_26 ||
            f.font == &Roboto_Bold_48)
            missing++;
    }
    g_building = false;
    probe_faces_close();
    if (missing == 0)
        log_printf_lvl(LOG_LEVEL_INFO,
                       "[font] all fonts loaded OK (Bold via wrapper+LRU, Medium via freetype)\n");
    else
        log_printf_lvl(LOG_LEVEL_WARN, "[font] WARNING: %d critical fonts failed to load\n",
                       missing);
    return 0;
}

void font_manager_deinit() {
    // Runs once the screens are gone and nothing draws any more, while the toolkit's heap that
    // holds the bold wrappers is still there.
    for (lv_font_t *w : g_bold_wrappers) lv_mem_free(w);
    g_bold_wrappers.clear();
    for (latin_switch_t *s : g_latin_switches) lv_mem_free(s);
    g_latin_switches.clear();
    g_chains.clear();
    for (lv_font_t *f : g_ft_fonts) lv_ft_font_destroy(f);
    g_ft_fonts.clear();
    bold_cache_reset();
    globals_set_builtin();
    probe_faces_close();
    lv_freetype_destroy();
    for (const mapped_file_t &m : g_mapped) munmap(const_cast<void *>(m.data), m.size);
    g_mapped.clear();
}
