// The UI's text fonts: built once at start from the Medium TrueType faces (Roboto, then Noto
// Sans SC, TC, JP, KR as fall-backs, the current language's face first), bold ones behind the
// caching wrapper, plus the two compiled-in big-digit fonts. UI thread, before the LVGL timers run;
// the fonts live for the process.
#pragma once
#include "lvgl.h"

// Font files, below the device root.
#define FONT_DIR "/mnt/firstprint/fonts"  // logical path: opened through dev_path

enum { FONT_FACE_ROBOTO, FONT_FACE_SC, FONT_FACE_TC, FONT_FACE_JP, FONT_FACE_KR, FONT_FACE_COUNT };

// The global fonts. Never null once font_manager_init ran: a chain that could not be built is
// replaced by the built-in font nearest in size (logged).
extern lv_font_t *Roboto_Bold_26;
extern lv_font_t *Roboto_Bold_28;
extern lv_font_t *Roboto_Bold_36;
extern lv_font_t *Roboto_Bold_40;
extern lv_font_t *Roboto_Bold_48;
extern lv_font_t *Roboto_Bold_54;
extern lv_font_t *Roboto_Bold_64;
extern lv_font_t *Roboto_Bold_70;
extern lv_font_t *Roboto_Bold_85;
extern lv_font_t *Bold_TestSiez_21;
extern lv_font_t *Bold_TestSiez_32;
extern lv_font_t *Medium_TestSiez_40;
extern lv_font_t *Roboto_Medium_28;
extern lv_font_t *Roboto_Medium_32;
extern lv_font_t *Roboto_Medium_36;
extern lv_font_t *Roboto_Medium_54;
extern lv_font_t *Roboto_Medium_78;
extern lv_font_t *Roboto_48;
extern lv_font_t *Medium_TestSiez_26;
extern lv_font_t *Medium_TestSiez_78;
extern lv_font_t *Medium_TestSiez_93;

// Compiled in: the percent sign at 128 px (1 bit a pixel) and the digits at 236 px (4 bits).
LV_FONT_DECLARE(Bold_TestSiez_128)
LV_FONT_DECLARE(Bold_TestSiez_236)

// Builds every global font. -1 when FreeType cannot start (the globals are then the built-in
// fonts), else 0, also when some chains failed.
int font_manager_init();
// Gives the FreeType fonts and the bold wrappers back: once no screen uses them, while the
// toolkit's heap is still there (shutdown).
void font_manager_deinit();

// One chain of pixel size `size`: members by face (FONT_FACE_x; null where a file failed),
// linked Roboto, the preferred script (SC unless font_chains_prefer said otherwise), then the
// other scripts in the order SC, TC, JP, KR, each the fall-back of the one before while they
// exist; a whole chain of 48 px ends in the built-in 48 px font. `members` may be null.
// Returns the Roboto member, or null. A medium chain's Roboto member draws the Latin of a text
// that holds Han, kana or Hangul in the weight of the language's script at the build (see
// font_chains_prefer; the global chains follow its later calls), and Latin alone in its own.
lv_font_t *font_chain_build(int size, bool bold, lv_font_t *members[FONT_FACE_COUNT]);
// Sets the script of the language shown, in every global chain and in chains built from now
// on: `face` FONT_FACE_SC to FONT_FACE_KR puts that face right after Roboto, so a language's
// punctuation and Han forms come from its own face, and thins the medium chains' Latin within
// that script's text to its face's strokes, so such Latin runs are as heavy as the letters
// beside them (a text of Latin, digits and signs alone keeps Roboto's weight);
// FONT_FACE_ROBOTO (a Latin-script language, also anything unknown) keeps Roboto's own weight
// and SC first. UI thread, with no text being drawn.
void font_chains_prefer(int face);
int font_chains_preferred();
// Face of `path` to use for `face` (FONT_FACE_x): in a collection the face whose family names
// that script ("Noto Sans CJK SC"), else 0. The faces of a file are read once and remembered
// while the file stays the same (size and time of change).
int font_face_index(const char *path, int face);
// How many faces have been opened to read family names and stroke widths (each at most once
// while the fonts are built).
int font_faces_opened();
// The built-in font that stands in for a missing font of pixel size `size`.
lv_font_t *font_builtin_for(int size);
