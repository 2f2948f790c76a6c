// Image readers (IFF PBM, PCX, the text-header raw .TX), the one-file image
// cache and the column-major bitmaps (Bitmap, a BMAP record) that every drawer uses.
//
// Column-major layout: column after column from the left, each column of
// `height` bytes stored bottom-up, so pixel (x, y), y counted from the top,
// lies at x * height + (height - 1 - y).
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/base/records.h"  // Bitmap

// The block a reader gives (mem_alloc, freed by the caller with mem_free):
// u16 width, u16 height, then width x height palette indices, row-major, top
// row first. The two fields are the block's first four bytes.
struct ImageData {
  uint16_t width;
  uint16_t height;
};
static_assert(sizeof(ImageData) == 4, "ImageData is a 4-byte header before its pixels");

inline uint8_t* img_pixels(ImageData* image) { return reinterpret_cast<uint8_t*>(image) + sizeof(ImageData); }
inline const uint8_t* img_pixels(const ImageData* image) {
  return reinterpret_cast<const uint8_t*>(image) + sizeof(ImageData);
}


// Kinds by extension: ".TX" 1, ".LBM" 2, ".BBM" 3, ".PCX" and ".QXT" 4, else 0.
enum ImageType { IMG_UNKNOWN = 0, IMG_TX = 1, IMG_LBM = 2, IMG_BBM = 3, IMG_PCX = 4 };

// Colours of the last image read that carried a palette, 6-bit components; the
// palette fade also writes its output here before handing it to the display.
extern uint8_t img_palette[768];
// 1 when the last image read carried a palette.
extern int32_t img_palette_loaded;

// The kind of a file by the text from its first "." on, without regard to case.
int img_type_of(const char* name);

// Readers by file name: the file is read whole through the file loader and
// freed; each clears img_palette_loaded first. Null on failure (counted report,
// except a PBM file without its FORM and PBM markers).
ImageData* img_load_pbm(const char* name);
ImageData* img_load_pcx(const char* name);
ImageData* img_load_tx(const char* name);
// The resource loader's image step: the reader of the name's kind; an unknown
// kind is a counted report and null.
ImageData* img_load_by_type(const char* name);

// The same readers over bytes already in memory (the loaders above use them).
ImageData* img_decode_pbm(const uint8_t* data, size_t size);
ImageData* img_decode_pcx(const uint8_t* data, size_t size);
ImageData* img_decode_tx(const uint8_t* data, size_t size);

// Column-major block of the cut-out of `image` whose top-left pixel is (x, y);
// null with a counted report when the cut-out does not lie inside the image
// (negative values included) or is empty.
uint8_t* img_cut_columns(const ImageData* image, int32_t x, int32_t y, int32_t width, int32_t height);

// A new block of column-major pixels from the named file (through the cache).
// Width or height 0 on entry: the whole image, its size given back through the
// pointers. Otherwise the cut-out of that size at (x, y); a cut-out outside the
// image is a counted report and empties the cache. Null on any failure.
uint8_t* img_get_bitmap(const char* name, int32_t x, int32_t y, int32_t* width, int32_t* height);

// 1 when the cache holds the named file (compared without regard to case).
int img_cache_is_file(const char* name);
// Frees the cached image and forgets its name.
void img_cache_drop();

// The resource loader's progress step, run after every file the cache reads;
// the script's loader installs it (null: none).
void img_set_progress_step(void (*step)());

// A BMAP record's image: keeps the file name (at most 12 characters) and reads
// the whole image (width 0) or the cut-out at x, y of width x height; the record
// takes pixels, size and cut-out (cut_x -1 for the whole image). 0, or -1 when
// no pixels could be had. Pixels the record held before are freed.
int img_bitmap_load(Bitmap* bitmap, const char* file, int32_t x, int32_t y, int32_t width, int32_t height);
// Frees the record's pixels and clears size and cut-out.
void img_bitmap_free_pixels(Bitmap* bitmap);
