// The script's resources: the BMAP, OVLY, FONT, FLIC, MODEL, SOUND, MUSIC and
// STRING statements and their records, the screen-slot statements (LAYERS,
// MSPRITE, BACKDROP), the WAY records, and the small helpers the body parsers
// share (file extensions, images by type, value cells, the progress step).
//
// Results of the definition functions: 0 or 1 success, -1 error (reported),
// -2 out of memory. Statement handlers: 1 done, 0 not mine, -1 done after a
// report. Records are numbered from their list head (head + 1, 1 for the
// first), lists grow at the head, and each record points at its symbol's name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/audio/sound.h"  // SOUND_SAMPLE, SOUND_SONG
#include "core/types.h"
#include "render_sw/flic.h"   // Flic
#include "render_sw/image.h"  // Bitmap, ImageData
#include "render_sw/model.h"  // Model
#include "script/base/stringdef.h"

struct CompiledBitmap;
struct Texture;
struct Way;
struct Overlay;

extern Model* world_current_model;  // the model defined last

// --- Statement handlers ------------------------------------------------------
int qsc_handle_bmap();    // BMAP
int qsc_handle_sound();   // SOUND, MUSIC, MIDI_PITCH, DRUMBANK, IBANK, WBANK
int qsc_handle_layers();  // LAYERS, OVLY, MSPRITE, BACKDROP
int qsc_handle_string();  // STRING
int qsc_handle_font();    // FONT
int qsc_handle_flic();    // FLIC
int qsc_handle_model();   // MODEL

// --- Definitions ---------------------------------------------------------------
// name " " makes an anonymous STRING (no symbol). -1 with a report for a null text.
int qsc_define_string(const char* text, const char* name);
// The last STRING qsc_define_string made or replaced.
extern StringDef* qsc_last_string;
// Replaces the text, which becomes the script text a full load puts back too:
// capacity length + 2, editing mark cleared, cursor -1, lines counted. 1, or -2.
int qsc_text_hold(StringDef* string, const char* text);
// A STRING's line count: 1 + the number of line feeds.
int32_t qsc_count_lines(const char* text);
// width 0: the whole image (cut_x -1).
int qsc_define_bmap(const char* file, const char* name, int32_t x, int32_t y, int32_t width, int32_t height);
// Reads the file and the optional four numbers of a BMAP statement, then defines it.
int qsc_parse_bmap_arguments(const char* name);
int qsc_define_ovly(const char* file, const char* name, int32_t x, int32_t y, int32_t width, int32_t height);
int qsc_define_font(const char* file, const char* name, int32_t cell_w, int32_t cell_h);
int qsc_define_flic(const char* file, const char* name);
int qsc_define_model(const char* file, const char* name);
int qsc_define_sound(const char* file, const char* name);

// Frees every BMAP and the pixels it owns, then drops the image cache.
void qsc_free_bitmaps();
// The world release's resource mask: frees the SOUND, BMAP, OVLY, FONT and
// FLIC records with their data.
void qsc_free_resources();
// With the world objects: the STRING records (deleting the symbol of each named
// one) and the MODEL records.
void qsc_free_strings();
void qsc_free_models();
// Clears the overlay, panel and text slots, the mouse sprite, the backdrop and
// the pointer cells (their records are world objects, freed by the release of
// the objects), and frees what a block's working records still hold.
void qsc_forget_screen_cells();

// --- WAYs ------------------------------------------------------------------------
// number -1: the next way number. Null on failure.
Way* qsc_create_way(const char* name, int32_t number);
Way* qsc_find_or_create_way(const char* name);
// Appends a source point (thousandths of a unit); the caller raises point_count.
Way* qsc_add_way_point(Way* way, int32_t x, int32_t y);
// Rebuilds the point array from the source points; null for no points or memory.
Way* qsc_build_way_points(Way* way);

// --- Helpers -----------------------------------------------------------------------
// Frees every node of a list whose first word is the link; clears the head.
void qsc_free_list(void** head);
// The text from the first "." on; the whole name when it has none.
const char* qsc_file_extension(const char* name);
// Whether the extension is e1, e2 or e3 (e3 may be null); -V368 also matches
// a name that contains one anywhere.
bool qsc_match_extension(const char* name, const char* e1, const char* e2, const char* e3);
ImageData* qsc_load_image_by_type(const char* file);
// The plain value cell of a skill or number operand, or null after a report.
Fixed* qsc_resolve_value_cell(const char* text);
void qsc_show_load_progress();
