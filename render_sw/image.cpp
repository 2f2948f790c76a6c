// Image readers, the one-file image cache and column-major bitmaps.
#include "render_sw/image.h"

#include <strings.h>

#include <cstdarg>
#include <cstring>

#include "core/files.h"
#include "core/msg.h"
#include "render_sw/capture.h"
#include "script/base/records.h"

// Turns PBM, PCX and .TX files into row-major palette images and cuts column-major blocks from
// them for Bitmap records. A load runs from img_bitmap_load through img_get_bitmap and the
// one-image cache to load_with, which reads the file and hands its bytes to the decoder picked by
// the file's extension. img_cut_columns then copies the wanted part, so cache and record own
// separate blocks. The decoders leave an image's colours in shared globals, so a caller that needs
// them must take them before another image with a palette is read.
uint8_t img_palette[768];
int32_t img_palette_loaded = 0;

namespace {

// The name is kept whole (not cut to 12 characters) so that a short name never
// matches the cut-down form of a longer one; longer names than this are never
// taken for the cached file.
char cache_name[260] = "";
// Owned by the cache. It may be set while cache_name is empty, when the name was too long to keep;
// the image then serves only calls with a null name.
ImageData* cache_data = nullptr;
void (*progress_step)() = nullptr;

// The largest side the u16 fields of ImageData can hold; the .TX reader also stops collecting
// digits once it is passed.
constexpr int64_t kMaxSide = 65535;

// Each byte is widened before its shift, because a byte of 128 or more shifted left by 24 would
// overflow a signed int.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The size must have passed valid_size: a side of 65536 would be stored as 0 while the block was
// sized for the full number. A 320x200 image takes 4 + 64000 bytes. The pixels are left for the
// caller to fill.
ImageData* new_image(int64_t width, int64_t height) {
  auto* image = static_cast<ImageData*>(mem_alloc(sizeof(ImageData) + static_cast<size_t>(width * height)));
  if (!image) return nullptr;
  image->width = static_cast<uint16_t>(width);
  image->height = static_cast<uint16_t>(height);
  return image;
}

// The file being decoded, as reports name it.
const char* decoding = nullptr;
const char* picture() { return decoding ? decoding : "the picture"; }

// Reports with the reason, frees the half-built image and gives null.
__attribute__((format(printf, 2, 3))) ImageData* fail(ImageData* image, const char* reason, ...) {
  // The values printed must not point into image, which is gone before the report is made.
  mem_free(image);
  va_list values;
  va_start(values, reason);
  msg_report_error_va(reason, values);
  va_end(values);
  return nullptr;
}

ImageData* breaks_off(ImageData* image) {
  return fail(image, "%s breaks off before its picture is complete", picture());
}

ImageData* bad_size(int64_t width, int64_t height) {
  return fail(nullptr, "%s is %lldx%lld pixels, and a picture has 1 to %lld on a side", picture(),
              static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(kMaxSide));
}

// A size field of a .TX header as the file gives it: its digits, or in quotes
// what it holds instead (bytes that do not print as "?"), with "..." where
// the reader kept only its start.
struct SizeText {
  // The longest text is 31 kept characters, two quotes, three dots and the closing zero, 37 bytes
  // in all; keeping more characters in the .TX reader means enlarging this.
  char text[40];
};
// Trailing blanks and a carriage return are dropped first, so "200\r" counts as plain digits and
// shows without quotes. An empty field shows as a pair of quotes.
SizeText size_text(const char* kept, size_t length, bool cut) {
  while (length > 0 && (kept[length - 1] == '\r' || kept[length - 1] == ' ' || kept[length - 1] == '\t')) --length;
  bool digits = length > 0;
  for (size_t i = 0; i < length; ++i) digits = digits && kept[i] >= '0' && kept[i] <= '9';
  SizeText out{};
  size_t n = 0;
  if (!digits) out.text[n++] = '"';
  for (size_t i = 0; i < length; ++i) out.text[n++] = kept[i] >= ' ' && kept[i] <= '~' ? kept[i] : '?';
  if (cut)
    for (int i = 0; i < 3; ++i) out.text[n++] = '.';
  if (!digits) out.text[n++] = '"';
  out.text[n] = 0;
  return out;
}

bool valid_size(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

// ByteRun1 body, row by row; every row starts at its own place and output
// beyond a row's end is dropped. False when the input ends too early.
bool unpack_byterun1(const uint8_t* in, size_t size, uint8_t* out, int width, int height) {
  size_t pos = 0;
  for (int row = 0; row < height; ++row) {
    uint8_t* line = out + static_cast<size_t>(row) * width;
    int done = 0;
    while (done < width) {
      if (pos >= size) return false;
      const int n = in[pos++];
      // A code below 128 is followed by code + 1 literal bytes, one above 128 by a single byte to
      // repeat 257 - code times, and 128 itself does nothing. With width 5, the bytes 254 7 1 8 9
      // give the row 7 7 7 8 9.
      if (n < 128) {
        const size_t count = static_cast<size_t>(n) + 1;
        if (size - pos < count) return false;
        const size_t keep = count < static_cast<size_t>(width - done) ? count : static_cast<size_t>(width - done);
        memcpy(line + done, in + pos, keep);
        done += static_cast<int>(keep);
        // Skips the whole literal packet even when only part of it fitted the row, so that the
        // next code is read from the right place.
        pos += count;
      } else if (n > 128) {
        if (pos >= size) return false;
        const int count = 257 - n;
        const int keep = count < width - done ? count : width - done;
        memset(line + done, in[pos++], static_cast<size_t>(keep));
        done += keep;
      }
    }
  }
  return true;
}

}  // namespace

// A name with two dots is judged from the first one, so "a.b.pcx" is unknown. A name without a dot
// matches none of the extensions, since each of them starts with one.
int img_type_of(const char* name) {
  if (!name) return IMG_UNKNOWN;
  const char* ext = strchr(name, '.');
  if (!ext) ext = name;  // the whole name stands for its extension when it has no "."
  if (strcasecmp(ext, ".TX") == 0) return IMG_TX;
  if (strcasecmp(ext, ".LBM") == 0) return IMG_LBM;
  if (strcasecmp(ext, ".BBM") == 0) return IMG_BBM;
  if (strcasecmp(ext, ".PCX") == 0 || strcasecmp(ext, ".QXT") == 0) return IMG_PCX;
  return IMG_UNKNOWN;
}

// Walks the chunks until BODY, which ends the read; a CMAP after it is not seen. Throughout the
// loop pos never exceeds size, which keeps the unsigned size - pos from wrapping.
ImageData* img_decode_pbm(const uint8_t* data, size_t size) {
  img_palette_loaded = 0;
  if (!data || size < 12 || memcmp(data, "FORM", 4) != 0 || memcmp(data + 8, "PBM ", 4) != 0) return nullptr;
  bool have_header = false;
  int64_t width = 0, height = 0;
  int compression = 0;
  size_t pos = 12;
  for (;;) {
    if (size - pos < 8) return breaks_off(nullptr);  // no BODY before the end of the file
    const uint8_t* id = data + pos;
    const uint64_t length = be32(data + pos + 4);
    const uint8_t* body = data + pos + 8;
    if (length > size - pos - 8) return breaks_off(nullptr);
    if (memcmp(id, "BMHD", 4) == 0) {
      // The compression byte is the eleventh of the header, so 11 bytes must be there before it is
      // read.
      if (size - pos - 8 < 11) return breaks_off(nullptr);
      width = be16(body);
      height = be16(body + 2);
      compression = body[10];
      if (!valid_size(width, height)) return bad_size(width, height);
      have_header = true;
      // The header is taken as 20 bytes whatever its length says.
      pos += 28;
      // A file may end inside the 20 bytes assumed for the header, and the next size - pos would
      // then wrap to a huge number.
      if (pos > size) return breaks_off(nullptr);
    } else if (memcmp(id, "CMAP", 4) == 0) {
      const size_t count = length < 768 ? static_cast<size_t>(length) : 768;
      // Clears the entries a short colour map does not reach, so none of the previous image's
      // colours remain in them.
      memset(img_palette, 0, sizeof img_palette);
      // Brings 8-bit components down to 6 bits: 255 becomes 63.
      for (size_t i = 0; i < count; ++i) img_palette[i] = static_cast<uint8_t>(body[i] >> 2);
      img_palette_loaded = 1;
      pos += 8 + static_cast<size_t>(length);  // not rounded up to even
    } else if (memcmp(id, "BODY", 4) == 0) {
      if (!have_header) return fail(nullptr, "%s has its BODY before its BMHD", picture());
      const size_t len = static_cast<size_t>(length);
      const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
      if (compression == 0) {
        // Uncompressed rows are padded to an even length: a width of 5 is stored 6 bytes apart.
        // The padding of the last row may be absent, hence the (h - 1) * stride + w bytes asked
        // for below.
        const size_t stride = w + (w & 1);
        if ((h - 1) * stride + w > len) return breaks_off(nullptr);
        ImageData* image = new_image(width, height);
        if (!image) return nullptr;
        for (size_t row = 0; row < h; ++row) memcpy(img_pixels(image) + row * w, body + row * stride, w);
        return image;
      }
      // Two input bytes give at most 128 pixels, so a body this short cannot
      // fill the image: refuse it before allocating.
      if (w * h > 64 * len + 128) return breaks_off(nullptr);
      ImageData* image = new_image(width, height);
      if (!image) return nullptr;
      if (!unpack_byterun1(body, len, img_pixels(image), static_cast<int>(w), static_cast<int>(h)))
        return breaks_off(image);
      return image;
    } else {
      // Other chunks are skipped with their pad byte after an odd length. That byte is not covered
      // by the length check above, so pos has to be checked again.
      pos += 8 + static_cast<size_t>(length) + (length & 1);
      if (pos > size) return breaks_off(nullptr);
    }
  }
}

ImageData* img_decode_pcx(const uint8_t* data, size_t size) {
  img_palette_loaded = 0;
  if (!data || size < 128 || data[1] != 5 || data[65] != 1)
    return fail(nullptr, "%s is no PCX picture of version 5 with one colour plane", picture());
  // The header gives the first and last column, both inclusive: 0 to 319 makes 320. Computed in 64
  // bits, a last column before the first gives 0 or less and the full 0 to 65535 gives 65536, and
  // valid_size refuses both.
  const int64_t width = int64_t{le16(data + 8)} - le16(data + 4) + 1;
  const int64_t height = int64_t{le16(data + 10)} - le16(data + 6) + 1;
  if (!valid_size(width, height)) return bad_size(width, height);
  const size_t bytes_per_line = le16(data + 66);
  const size_t total = static_cast<size_t>(width * height);
  size_t pos = 128;
  ImageData* image = nullptr;
  if (data[2] == 1) {
    // One byte gives at most 63 pixels: refuse what cannot fill the image.
    if (total > 63 * (size - 128)) return breaks_off(nullptr);
    image = new_image(width, height);
    if (!image) return nullptr;
    uint8_t* out = img_pixels(image);
    const size_t w = static_cast<size_t>(width);
    // When the scan line is exactly as long as the image is wide there is no padding, and runs may
    // simply flow from one row into the next.
    const bool continuous = bytes_per_line == w;
    size_t stored = 0, column = 0;
    while (stored < total) {
      if (pos >= size) return breaks_off(image);
      uint8_t value = data[pos++];
      size_t count = 1;
      // The two top bits mark a run whose length is the low six bits: 197 followed by 9 gives five
      // pixels of 9. A single pixel of value 192 or more therefore has to be written as a run of
      // one.
      if (value >= 192) {
        count = value & 63;
        if (pos >= size) return breaks_off(image);
        value = data[pos++];
      }
      for (; count > 0 && stored < total; --count) {
        if (continuous) {
          out[stored++] = value;
          continue;
        }
        // Bytes past the image's width are scan line padding: they advance column but are not
        // stored. With width 5 and 6 bytes per line, each sixth byte is dropped, even in the
        // middle of a run.
        if (column < w) out[stored++] = value;
        if (++column >= bytes_per_line) column = 0;
      }
    }
  } else {
    if (size - 128 < total) return breaks_off(nullptr);
    image = new_image(width, height);
    if (!image) return nullptr;
    memcpy(img_pixels(image), data + 128, total);
    pos = 128 + total;
  }
  // The colour table closes the file: its 12 lies 769 bytes before the end. The
  // padding of the last scan line may stand between the pixels and the table.
  size_t table = size - 769;
  // For a file under 769 bytes the subtraction above has wrapped, so the size test must come
  // first. A table that would begin before pos overlaps the pixels and is not accepted.
  if (size < 769 || table < pos || data[table] != 12) {
    // Second chance: the table directly behind the pixels, with other bytes after it. Without a 12
    // there either, the image is returned with img_palette_loaded still 0.
    if (pos >= size || data[pos] != 12) return image;
    if (size - pos - 1 < 768) return fail(image, "the colour table of %s breaks off", picture());
    table = pos;
  }
  for (int i = 0; i < 768; ++i) img_palette[i] = static_cast<uint8_t>(data[table + 1 + i] >> 2);
  img_palette_loaded = 1;
  return image;
}

// The name line is skipped unread, and the pixels start right after the newline that ends the
// height.
ImageData* img_decode_tx(const uint8_t* data, size_t size) {
  img_palette_loaded = 0;
  if (!data) return breaks_off(nullptr);
  size_t pos = 0;
  while (pos < size && data[pos] != '\n') ++pos;
  if (pos >= size) return fail(nullptr, "%s lacks the name line of a .TX picture", picture());
  ++pos;
  // Two decimal fields, "width height\n"; each keeps its first 31 characters.
  int64_t fields[2] = {0, 0};
  SizeText given[2];
  const char ends[2] = {' ', '\n'};
  for (int f = 0; f < 2; ++f) {
    char text[32];
    size_t kept = 0;
    bool cut = false;
    while (pos < size && data[pos] != ends[f]) {
      if (kept < 31) text[kept++] = static_cast<char>(data[pos]);
      else cut = true;
      ++pos;
    }
    if (pos >= size) return fail(nullptr, "%s lacks the width and height of a .TX picture", picture());
    ++pos;
    text[kept] = 0;
    size_t i = 0;
    while (text[i] == ' ' || text[i] == '\t') ++i;
    given[f] = size_text(text + i, kept - i, cut);
    int64_t value = 0;
    // Stopping once the value passes kMaxSide prevents overflow while still leaving a number
    // valid_size refuses: 123456789 stops at 123456. An empty field or one such as "-5" gives 0
    // and is refused too, while text after the digits, such as a carriage return, is ignored.
    for (; text[i] >= '0' && text[i] <= '9' && value <= kMaxSide; ++i) value = value * 10 + (text[i] - '0');
    fields[f] = value;
  }
  // Reported as the file gives it: a number too large for the reader to
  // finish would otherwise show as one the file does not hold.
  if (!valid_size(fields[0], fields[1]))
    return fail(nullptr, "%s is %sx%s pixels, and a picture has 1 to %lld on a side", picture(), given[0].text,
                given[1].text, static_cast<long long>(kMaxSide));
  const size_t total = static_cast<size_t>(fields[0] * fields[1]);
  if (size - pos < total) return breaks_off(nullptr);
  ImageData* image = new_image(fields[0], fields[1]);
  if (!image) return nullptr;
  memcpy(img_pixels(image), data + pos, total);
  return image;
}

namespace {
// Clears the palette flag itself because a file that cannot be loaded never reaches a decoder.
ImageData* load_with(const char* name, ImageData* (*decode)(const uint8_t*, size_t)) {
  img_palette_loaded = 0;
  int32_t length = 0;
  uint8_t* file = file_load_resource(name, &length);
  if (!file) {
    file_report_unloadable(name);
    return nullptr;
  }
  // Only borrowed for the length of the decode, and cleared after it so that a later direct call
  // to a decoder does not report under this file's name.
  decoding = name;
  // A negative length would become a huge size_t, so it is passed as 0.
  ImageData* image = decode(file, length > 0 ? static_cast<size_t>(length) : 0);
  decoding = nullptr;
  mem_free(file);
  return image;
}
}  // namespace

ImageData* img_load_pbm(const char* name) { return load_with(name, img_decode_pbm); }
ImageData* img_load_pcx(const char* name) { return load_with(name, img_decode_pcx); }
ImageData* img_load_tx(const char* name) { return load_with(name, img_decode_tx); }

ImageData* img_load_by_type(const char* name) {
  switch (img_type_of(name)) {
    case IMG_TX: return img_load_tx(name);
    case IMG_LBM:
    case IMG_BBM: return img_load_pbm(name);
    case IMG_PCX: return img_load_pcx(name);
    default:
      msg_report_error("%s is no picture that can be read: .TX, .LBM, .BBM, .PCX and .QXT are", name ? name : "");
      return nullptr;
  }
}

uint8_t* img_cut_columns(const ImageData* image, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The sums are made in 64 bits, so an x near the int32_t limit cannot wrap round and pass the
  // test.
  if (!image || x < 0 || y < 0 || width < 1 || height < 1 || int64_t{x} + width > image->width ||
      int64_t{y} + height > image->height) {
    if (image)
      msg_report_error("the cut-out %d,%d,%d,%d lies outside the picture's %dx%d pixels", x, y, width, height,
                       image->width, image->height);
    else
      msg_report_error();
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(width) * static_cast<size_t>(height)));
  if (!block) return nullptr;
  const uint8_t* src = img_pixels(image);
  const size_t pitch = image->width;
  uint8_t* out = block;
  // Copies each column from its bottom pixel up. An image with the rows 1 2 3 and 4 5 6 gives 4 1
  // 5 2 6 3.
  for (int32_t cx = 0; cx < width; ++cx)
    for (int32_t row = height - 1; row >= 0; --row)
      *out++ = src[static_cast<size_t>(y + row) * pitch + static_cast<size_t>(x + cx)];
  return block;
}

// A null name means the image already in the cache. When the named file is cached no decoder runs,
// so img_palette keeps whatever was last written to it.
uint8_t* img_get_bitmap(const char* name, int32_t x, int32_t y, int32_t* width, int32_t* height) {
  if (!width || !height) return nullptr;
  // img_cache_is_file compares names only, so a name left without an image would pass for a hit.
  if (cache_name[0] && !cache_data) cache_name[0] = 0;  // a file that failed is read again
  if (name && !img_cache_is_file(name)) {
    img_cache_drop();
    if (!name[0]) {
      msg_report_error("a picture file is named by an empty text");
      return nullptr;
    }
    if (strlen(name) < sizeof cache_name) strcpy(cache_name, name);
    // A PBM file without its markers gives null with no report. Comparing the error count tells
    // that case, reported below, from a failure that has already been reported.
    int32_t errors_before = msg_error_count;
    cache_data = img_load_by_type(name);
    // Runs after a failed read as well, before the failure is returned.
    if (progress_step) progress_step();
    // A reader that failed has said why; a file without a picture has not.
    if (!cache_data && msg_error_count != errors_before) return nullptr;
  }
  if (!name || !cache_data) {
    if (name)
      msg_report_error("%s holds no picture", name);
    else
      msg_report_error();
    return nullptr;
  }
  const ImageData* image = cache_data;
  // Either size being 0 asks for the whole image; x and y are then ignored, and the sizes are
  // written back only once the block exists.
  if (*width == 0 || *height == 0) {
    uint8_t* block = img_cut_columns(image, 0, 0, image->width, image->height);
    if (!block) {
      img_cache_drop();
      return nullptr;
    }
    *width = image->width;
    *height = image->height;
    return block;
  }
  uint8_t* block = img_cut_columns(image, x, y, *width, *height);
  if (!block) img_cache_drop();
  return block;
}

// An empty cache name matches nothing, not even an empty name.
int img_cache_is_file(const char* name) {
  return name && cache_name[0] && strcasecmp(name, cache_name) == 0 ? 1 : 0;
}

// Blocks handed out earlier stay valid, since they are copies.
void img_cache_drop() {
  cache_data = mem_free(cache_data);
  cache_name[0] = 0;
}

void img_set_progress_step(void (*step)()) { progress_step = step; }

void img_bitmap_free_pixels(Bitmap* bitmap) {
  if (!bitmap) return;
  // Needs the address of the pixels, so it comes before the free.
  capture_forget(bitmap->pixels);
  bitmap->pixels = mem_free(bitmap->pixels);
  bitmap->width = bitmap->height = 0;
  bitmap->cut_x = bitmap->cut_y = 0;
}

// The old pixels go first, so after -1 the record holds the new file name but no image. The file
// argument must not point at bitmap->file, which is cleared before the name is copied.
int img_bitmap_load(Bitmap* bitmap, const char* file, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!bitmap) return -1;
  img_bitmap_free_pixels(bitmap);
  memset(bitmap->file, 0, sizeof bitmap->file);
  if (file) strncpy(bitmap->file, file, sizeof bitmap->file - 1);
  int32_t w = width, h = width != 0 ? height : 0;
  // Looks up the full name given, not the shortened copy kept in the record.
  uint8_t* pixels = img_get_bitmap(file, x, y, &w, &h);
  if (!pixels) return -1;
  bitmap->pixels = pixels;
  bitmap->width = w;
  bitmap->height = h;
  bitmap->cut_x = width != 0 ? x : -1;
  bitmap->cut_y = y;
  return 0;
}
