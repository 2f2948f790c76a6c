#include "render_sw/image.h"
#include "script/base/records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/msg.h"
#include "core/tests/report_count.h"
#include "render_sw/palette.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ImageFree {
  void operator()(ImageData* image) const { mem_free(image); }
};
using ImagePtr = std::unique_ptr<ImageData, ImageFree>;

Bytes image_pixels(const ImageData* image) {
  return Bytes(img_pixels(image), img_pixels(image) + size_t{image->width} * image->height);
}

// --- IFF PBM writer, from the format description -------------------------

void put_be32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void put_be16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void put_chunk(Bytes& out, const char* id, const Bytes& data, bool pad_to_even = true) {
  out.insert(out.end(), id, id + 4);
  put_be32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (pad_to_even && (data.size() & 1)) out.push_back(0);
}
Bytes bmhd(uint16_t w, uint16_t h, uint8_t compression) {
  Bytes d;
  put_be16(d, w);
  put_be16(d, h);
  put_be16(d, 0);  // x
  put_be16(d, 0);  // y
  d.push_back(8);  // planes
  d.push_back(0);  // masking
  d.push_back(compression);
  d.push_back(0);  // pad
  put_be16(d, 0);  // transparent colour
  d.push_back(1);  // aspect
  d.push_back(1);
  put_be16(d, w);
  put_be16(d, h);
  return d;
}
// ByteRun1 of one row: runs of 3 or more equal bytes as repeats, the rest as literals.
Bytes byterun1_row(const uint8_t* row, int width) {
  Bytes out;
  int i = 0;
  while (i < width) {
    int run = 1;
    while (i + run < width && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    int start = i, count = 0;
    while (i < width && count < 128) {
      if (i + 2 < width && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
      ++i;
      ++count;
    }
    out.push_back(static_cast<uint8_t>(count - 1));
    out.insert(out.end(), row + start, row + start + count);
  }
  return out;
}
struct PbmSpec {
  int width, height;
  Bytes rows;          // row-major pixels
  bool packed;         // ByteRun1
  Bytes cmap;          // 8-bit components, may be empty
  bool extra_chunk;    // an odd-length chunk the reader must skip
  bool nop_controls;   // a 128 control byte before every row
};
Bytes write_pbm(const PbmSpec& s) {
  Bytes form;
  form.insert(form.end(), {'P', 'B', 'M', ' '});
  put_chunk(form, "BMHD", bmhd(static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height), s.packed ? 1 : 0));
  if (s.extra_chunk) put_chunk(form, "DPPS", Bytes{1, 2, 3});
  // The reader takes a CMAP's length as it stands (no pad byte after an odd one).
  if (!s.cmap.empty()) put_chunk(form, "CMAP", s.cmap, false);
  Bytes body;
  for (int y = 0; y < s.height; ++y) {
    const uint8_t* row = s.rows.data() + size_t(y) * s.width;
    if (s.packed) {
      if (s.nop_controls) body.push_back(128);
      Bytes r = byterun1_row(row, s.width);
      body.insert(body.end(), r.begin(), r.end());
    } else {
      body.insert(body.end(), row, row + s.width);
      if (s.width & 1) body.push_back(0xEE);
    }
  }
  put_chunk(form, "BODY", body);
  Bytes file{'F', 'O', 'R', 'M'};
  put_be32(file, static_cast<uint32_t>(form.size()));
  file.insert(file.end(), form.begin(), form.end());
  return file;
}

// A PBM file of the given BMHD size and compression around a BODY as given.
Bytes pbm_file(uint16_t w, uint16_t h, uint8_t compression, const Bytes& body) {
  Bytes form{'P', 'B', 'M', ' '};
  put_chunk(form, "BMHD", bmhd(w, h, compression));
  put_chunk(form, "BODY", body);
  Bytes file{'F', 'O', 'R', 'M'};
  put_be32(file, static_cast<uint32_t>(form.size()));
  file.insert(file.end(), form.begin(), form.end());
  return file;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes pattern(int w, int h) {
  Bytes p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = static_cast<uint8_t>(x < w / 2 ? 9 : (x * 3 + y * 5) % 251);
  return p;
}

TEST(ImagePbm, ReadsWhatTheWriterWrote) {
  struct Case {
    const char* what;
    int width, height;
    bool packed, extra_chunk, nop_controls;
    size_t cmap_bytes;
  } cases[] = {
      {"odd width raw, one pad byte per row", 5, 3, false, false, false, 768},
      {"even width raw", 6, 4, false, true, false, 768},
      {"ByteRun1 with runs and literals", 300, 7, true, false, false, 768},
      {"ByteRun1 with 128 no-op controls", 9, 4, true, false, true, 0},
      {"short odd CMAP and an odd chunk to skip", 4, 2, true, true, false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PbmSpec s{c.width, c.height, pattern(c.width, c.height), c.packed, {}, c.extra_chunk, c.nop_controls};
    for (size_t i = 0; i < c.cmap_bytes; ++i) s.cmap.push_back(static_cast<uint8_t>(i * 7));
    const Bytes file = write_pbm(s);
    memset(img_palette, 0x55, sizeof img_palette);
    int reports = 0;
    ImagePtr image;
    reports = reports_during([&] { image.reset(img_decode_pbm(file.data(), file.size())); });
    ASSERT_TRUE(image);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image_pixels(image.get()), s.rows);
    EXPECT_EQ(img_palette_loaded, c.cmap_bytes ? 1 : 0);
    for (size_t i = 0; i < c.cmap_bytes && i < 768; ++i) ASSERT_EQ(img_palette[i], uint8_t(i * 7) >> 2) << i;
    // A short colour table leaves the colours after it black, not stale.
    for (size_t i = c.cmap_bytes; c.cmap_bytes && i < 768; ++i) ASSERT_EQ(img_palette[i], 0) << i;
  }
}

TEST(ImagePbm, ByteRun1RowsAreClippedAndRestartAtTheirOwnPlace) {
  // Width 3: the first row's repeat of 5 overshoots by 2; the second row must
  // still start at its own place.
  const Bytes file = pbm_file(3, 2, 1, {static_cast<uint8_t>(257 - 5), 7, 2, 1, 2, 3});
  ImagePtr image(img_decode_pbm(file.data(), file.size()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image_pixels(image.get()), (Bytes{7, 7, 7, 1, 2, 3}));
}

// --- PCX --------------------------------------------------------------------

Bytes pcx_header(int w, int h, int bytes_per_line, int encoding) {
  Bytes d(128, 0);
  d[0] = 10;
  d[1] = 5;
  d[2] = static_cast<uint8_t>(encoding);
  d[3] = 8;
  d[8] = static_cast<uint8_t>((w - 1) & 255);
  d[9] = static_cast<uint8_t>((w - 1) >> 8);
  d[10] = static_cast<uint8_t>((h - 1) & 255);
  d[11] = static_cast<uint8_t>((h - 1) >> 8);
  d[65] = 1;
  d[66] = static_cast<uint8_t>(bytes_per_line & 255);
  d[67] = static_cast<uint8_t>(bytes_per_line >> 8);
  return d;
}
void append_palette(Bytes& f, size_t bytes = 768) {
  f.push_back(12);
  for (size_t i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(255 - i % 256));
}

TEST(ImagePcx, ScanLinesLongerThanTheWidthDropTheirTail) {
  // Width 3, 5 bytes per line: two pixels dropped per line.
  Bytes f = pcx_header(3, 2, 5, 1);
  // Line 0: a run of 0 (nothing), three pixels, two pad bytes dropped.
  f = cat(f, {0xC0, 0x55, 1, 2, 3, 0x11, 0x11});
  // Line 1: a run of four 9s; the image is complete after the third.
  f = cat(f, {192 | 4, 9, 0x11});
  append_palette(f);
  ImagePtr image(img_decode_pcx(f.data(), f.size()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image_pixels(image.get()), (Bytes{1, 2, 3, 9, 9, 9}));
  // The pad 0x11 after the last pixel hides nothing: the table is found 769
  // bytes before the end of the file.
  EXPECT_EQ(img_palette_loaded, 1);
  EXPECT_EQ(img_palette[1], 254 >> 2);
}

TEST(ImagePcx, PaletteFollowsTheLastConsumedByte) {
  struct Case {
    const char* what;
    int encoding;
    bool marker;
    size_t palette_bytes;
    bool ok;
    int loaded;
  } cases[] = {
      {"RLE with a palette", 1, true, 768, true, 1},
      {"raw with a palette", 0, true, 768, true, 1},
      {"RLE without the marker", 1, false, 0, true, 0},
      {"marker with a palette cut short", 1, true, 767, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = pcx_header(4, 1, 4, c.encoding);
    if (c.encoding == 1) {
      f.insert(f.end(), {0xC3, 200, 5});
    } else {
      f.insert(f.end(), {200, 200, 200, 5});
    }
    if (c.marker)
      append_palette(f, c.palette_bytes);
    else
      f.push_back(13);
    ImagePtr image;
    const int reports = reports_during([&] { image.reset(img_decode_pcx(f.data(), f.size())); });
    EXPECT_EQ(bool(image), c.ok);
    EXPECT_EQ(reports, c.ok ? 0 : 1);
    EXPECT_EQ(img_palette_loaded, c.loaded);
    if (image) {
      EXPECT_EQ(image_pixels(image.get()), (Bytes{200, 200, 200, 5}));
    }
    if (c.loaded) {
      EXPECT_EQ(img_palette[1], 254 >> 2);
    }
  }
}

// A generated pattern goes through ImageMagick (PPM to PNG to an 8-bit PCX);
// the PCX reader must give the PNG's colours pixel for pixel.
class ImageMagickPcx : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick convert not installed";
    char tmpl[] = "/tmp/velmor-img-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  static Bytes read_file(const std::string& p) {
    Bytes data;
    if (FILE* f = fopen(p.c_str(), "rb")) {
      int c;
      while ((c = fgetc(f)) != EOF) data.push_back(static_cast<uint8_t>(c));
      fclose(f);
    }
    return data;
  }
  // Pixels of a binary PPM as RGB triples; empty when it cannot be read.
  static Bytes read_ppm(const Bytes& f, int* w, int* h) {
    int maxval = 0, consumed = 0;
    std::string head(f.begin(), f.begin() + std::min<size_t>(f.size(), 64));
    if (sscanf(head.c_str(), "P6 %d %d %d%n", w, h, &maxval, &consumed) != 3 || maxval != 255) return {};
    const size_t start = size_t(consumed) + 1, n = size_t(*w) * *h * 3;
    if (f.size() < start + n) return {};
    return Bytes(f.begin() + start, f.begin() + start + n);
  }
  std::string dir_;
};

TEST_F(ImageMagickPcx, PixelsAndPaletteEqualTheSource) {
  const int w = 61, h = 29;
  Bytes rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // 48 colours (more than 16, so the writer keeps 8 bits a pixel), runs
      // along the rows so that RLE has runs to make; multiples of 4 so the
      // 6-bit palette holds them exactly.
      const int k = ((x / 3) + y * 5) % 48;
      rgb.insert(rgb.end(), {uint8_t(k * 4), uint8_t((k * 52) & 0xFC), uint8_t(252 - k * 4)});
    }
  {
    FILE* f = fopen(path("src.ppm").c_str(), "wb");
    ASSERT_TRUE(f);
    fprintf(f, "P6\n%d %d\n255\n", w, h);
    fwrite(rgb.data(), 1, rgb.size(), f);
    fclose(f);
  }
  const std::string convert = "cd '" + dir_ + "' && convert src.ppm src.png && convert src.png -type Palette out.pcx" +
                              " && convert src.png png.ppm";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  int pw = 0, ph = 0;
  const Bytes png_rgb = read_ppm(read_file(path("png.ppm")), &pw, &ph);
  ASSERT_EQ(pw, w);
  ASSERT_EQ(ph, h);
  ASSERT_EQ(png_rgb, rgb);
  const Bytes pcx = read_file(path("out.pcx"));
  ASSERT_GT(pcx.size(), 128u);
  ASSERT_EQ(pcx[3], 8) << "not an 8-bit PCX";
  ASSERT_EQ(pcx[2], 1) << "expected run-length encoding";

  ImagePtr image(img_decode_pcx(pcx.data(), pcx.size()));
  ASSERT_TRUE(image);
  ASSERT_EQ(img_palette_loaded, 1);
  ASSERT_EQ(image->width, w);
  ASSERT_EQ(image->height, h);
  const uint8_t* px = img_pixels(image.get());
  for (int i = 0; i < w * h; ++i) {
    const uint8_t* colour = img_palette + 3 * px[i];
    ASSERT_EQ(colour[0], png_rgb[i * 3] >> 2) << "pixel " << i;
    ASSERT_EQ(colour[1], png_rgb[i * 3 + 1] >> 2) << "pixel " << i;
    ASSERT_EQ(colour[2], png_rgb[i * 3 + 2] >> 2) << "pixel " << i;
  }
}

// --- TX ---------------------------------------------------------------------

TEST(ImageTx, SkipsTheFirstLineAndReadsRawRows) {
  const std::string text = "any caption here\n3 2\r\n";
  Bytes f(text.begin(), text.end());
  // The "\r" ends the height field's digits; the pixels follow the line feed.
  f.insert(f.end(), {1, 2, 3, 4, 5, 6, 99});
  ImagePtr image(img_decode_tx(f.data(), f.size()));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image_pixels(image.get()), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(img_palette_loaded, 0);
}

// --- bad input ----------------------------------------------------------------

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(ImageReaders, RefuseBadInputWithACountedReport) {
  using Decode = ImageData* (*)(const uint8_t*, size_t);
  const Bytes packed = write_pbm({4, 2, pattern(4, 2), true, {}, false, false});
  Bytes rle_rows;
  for (int y = 0; y < 2; ++y) rle_rows = cat(rle_rows, byterun1_row(pattern(4, 2).data() + y * 4, 4));
  // The BODY's length is honest; the stream itself ends two bytes early.
  const Bytes truncated_rle = pbm_file(4, 2, 1, Bytes(rle_rows.begin(), rle_rows.end() - 2));
  const Bytes zero_pbm = pbm_file(0, 1, 0, {5, 0});
  Bytes no_bmhd{'F', 'O', 'R', 'M', 0, 0, 0, 12, 'P', 'B', 'M', ' '};
  put_chunk(no_bmhd, "BODY", Bytes{1, 2});
  const Bytes raw_short = pbm_file(6, 4, 0, Bytes(12, 1));
  const Bytes huge_pbm = pbm_file(65535, 65535, 1, {0x81, 1, 0x81, 2});

  Bytes pcx_zero = pcx_header(4, 1, 4, 1);
  pcx_zero[8] = 0;
  pcx_zero[4] = 3;  // xmax 0 < xmin 3
  Bytes pcx_raw_short = pcx_header(8, 8, 8, 0);
  pcx_raw_short.resize(128 + 63);
  Bytes pcx_rle_cut = pcx_header(8, 1, 8, 1);
  pcx_rle_cut.insert(pcx_rle_cut.end(), {1, 2, 0xC5});  // a run count without its value
  Bytes pcx_version = pcx_header(2, 1, 2, 0);
  pcx_version[1] = 3;
  pcx_version.insert(pcx_version.end(), {1, 2});
  Bytes pcx_planes = pcx_header(2, 1, 2, 0);
  pcx_planes[65] = 3;
  pcx_planes.insert(pcx_planes.end(), {1, 2});
  Bytes pcx_header_only(40, 0);

  struct Case {
    const char* what;
    Decode decode;
    Bytes data;
    int reports;
  } cases[] = {
      {"PBM without FORM", img_decode_pbm, text_bytes(std::string("FORX\0\0\0\4PBM ", 12)), 0},
      {"PBM of another form type", img_decode_pbm, text_bytes(std::string("FORM\0\0\0\4ILBM", 12)), 0},
      {"PBM width 0", img_decode_pbm, zero_pbm, 1},
      {"PBM BODY before BMHD", img_decode_pbm, no_bmhd, 1},
      {"PBM chunk past the end", img_decode_pbm, Bytes(packed.begin(), packed.end() - 3), 1},
      {"PBM truncated ByteRun1", img_decode_pbm, truncated_rle, 1},
      {"PBM raw rows shorter than the image", img_decode_pbm, raw_short, 1},
      {"PBM 65535 x 65535 from a few bytes", img_decode_pbm, huge_pbm, 1},
      {"PBM without BODY", img_decode_pbm, Bytes(packed.begin(), packed.begin() + 40), 1},
      {"PCX header cut", img_decode_pcx, pcx_header_only, 1},
      {"PCX version 3", img_decode_pcx, pcx_version, 1},
      {"PCX three planes", img_decode_pcx, pcx_planes, 1},
      {"PCX xmax below xmin", img_decode_pcx, pcx_zero, 1},
      {"PCX raw data short", img_decode_pcx, pcx_raw_short, 1},
      {"PCX run cut", img_decode_pcx, pcx_rle_cut, 1},
      {"TX size 0", img_decode_tx, text_bytes("t\n0 5\n12345"), 1},
      {"TX pixels short", img_decode_tx, text_bytes("t\n4 4\n123456789012345"), 1},
      {"TX side above 65535", img_decode_tx, text_bytes("t\n65536 1\nx"), 1},
      {"TX without the size line", img_decode_tx, text_bytes("t\n16 16"), 1},
      {"TX with a non-number", img_decode_tx, text_bytes("t\nab 2\nxxxx"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An exact-size heap copy, so that a read past the end is caught by ASan.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[c.data.size() + 1]);
    memcpy(copy.get(), c.data.data(), c.data.size());
    ImageData* image = nullptr;
    const int reports = reports_during([&] { image = c.decode(copy.get(), c.data.size()); });
    EXPECT_EQ(image, nullptr);
    mem_free(image);
    EXPECT_EQ(reports, c.reports);
  }
}

// A size out of range is named as the file gives it, never as a number it
// does not hold.
TEST(ImageTx, AnOutOfRangeSizeIsNamedAsTheFileGivesIt) {
  struct Case {
    const char* file;
    const char* size;
  } cases[] = {
      {"t\n99999999999999999999 5\nxxxxx", "99999999999999999999x5"},
      {"t\n5 0070000\r\nxxxxx", "5x0070000"},
      {"t\n0 5\nxxxxx", "0x5"},
      {"t\n-3 5\nxxxxx", "\"-3\"x5"},
      {"t\n 4 4\nxxxxxxxxxxxxxxxx", "\"\"x\"4 4\""},  // a blank ends the width at once
      {"t\n12345678901234567890123456789012345 1\nx", "1234567890123456789012345678901...x1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes f = text_bytes(c.file);
    msg_reset_reports();
    EXPECT_EQ(reports_during([&] { EXPECT_EQ(img_decode_tx(f.data(), f.size()), nullptr); }), 1);
    const ErrorReport* report = msg_stored_report(0);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(std::string(report->reason),
              std::string("the picture is ") + c.size + " pixels, and a picture has 1 to 65535 on a side");
  }
}

// --- column-major blocks and cut-outs -------------------------------------------

ImagePtr make_image(int w, int h, const Bytes& rows) {
  auto* image = static_cast<ImageData*>(mem_alloc(4 + rows.size()));
  image->width = static_cast<uint16_t>(w);
  image->height = static_cast<uint16_t>(h);
  memcpy(img_pixels(image), rows.data(), rows.size());
  return ImagePtr(image);
}

TEST(ImageColumns, CutOutsAreColumnMajorBottomUp) {
  ImagePtr two = make_image(2, 2, {1, 2, 3, 4});
  uint8_t* block = img_cut_columns(two.get(), 0, 0, 2, 2);
  ASSERT_TRUE(block);
  EXPECT_EQ(Bytes(block, block + 4), (Bytes{3, 1, 4, 2}));
  mem_free(block);

  // 4 x 3 image, pixel value 10 * y + x.
  ImagePtr image = make_image(4, 3, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
  struct Case {
    int x, y, w, h;
    Bytes expected;  // empty: refused
  } cases[] = {
      {1, 1, 3, 2, {21, 11, 22, 12, 23, 13}},  // reaches the right and bottom edges exactly
      {3, 0, 1, 3, {23, 13, 3}},
      {2, 1, 3, 2, {}},        // one column past the right edge
      {0, 2, 1, 2, {}},        // one row past the bottom
      {-1, 0, 2, 2, {}},       // negative x
      {0, -1, 1, 1, {}},       // negative y
      {0, 0, -2, 1, {}},       // negative size
      {0x7FFFFFF0, 0, 0x20, 1, {}},  // x + width overflows 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    uint8_t* cut = nullptr;
    const int reports = reports_during([&] { cut = img_cut_columns(image.get(), c.x, c.y, c.w, c.h); });
    if (c.expected.empty()) {
      EXPECT_EQ(cut, nullptr);
      EXPECT_EQ(reports, 1);
    } else {
      ASSERT_TRUE(cut);
      EXPECT_EQ(Bytes(cut, cut + c.expected.size()), c.expected);
      EXPECT_EQ(reports, 0);
    }
    mem_free(cut);
  }
}

TEST(ImageTypes, ByExtensionFromTheFirstDot) {
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"wall.tx", IMG_TX}, {"A.LBM", IMG_LBM}, {"b.Bbm", IMG_BBM}, {"c.pcx", IMG_PCX},
               {"d.QXT", IMG_PCX}, {"e.gif", IMG_UNKNOWN}, {"f.pcx.bak", IMG_UNKNOWN}, {"pcx", IMG_UNKNOWN},
               {nullptr, IMG_UNKNOWN}};
  for (const Case& c : cases) EXPECT_EQ(img_type_of(c.name), c.type) << (c.name ? c.name : "(null)");
}

// --- the cache and BMAP records, through the file loader --------------------------

// Runs in a temporary game folder holding image files; skipped while the file
// loader cannot find plain files.
class ImageCache : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velmor-cache-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    write("GRID.TX", cat(text_bytes("grid\n3 2\n"), {1, 2, 3, 4, 5, 6}));
    img_cache_drop();
    int32_t length = 0;
    uint8_t* probe = file_load_resource("GRID.TX", &length);
    if (!probe) GTEST_SKIP() << "the file loader does not read plain files yet";
    mem_free(probe);
  }
  void TearDown() override {
    img_cache_drop();
    if (old_cwd_[0]) (void)chdir(old_cwd_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  static void write(const char* name, const Bytes& data) {
    FILE* f = fopen(name, "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
  std::string dir_;
  char old_cwd_[4096] = "";
};

TEST_F(ImageCache, SameFileInAnyCaseIsReadOnce) {
  int32_t w = 0, h = 0;
  uint8_t* whole = img_get_bitmap("GRID.TX", 0, 0, &w, &h);
  ASSERT_TRUE(whole);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(Bytes(whole, whole + 6), (Bytes{4, 1, 5, 2, 6, 3}));
  mem_free(whole);
  EXPECT_EQ(img_cache_is_file("grid.tx"), 1);
  // The file changes on disk; the cached image is used for the second request.
  write("GRID.TX", cat(text_bytes("grid\n3 2\n"), {9, 9, 9, 9, 9, 9}));
  w = 2;
  h = 1;
  uint8_t* cut = img_get_bitmap("grid.tx", 1, 1, &w, &h);
  ASSERT_TRUE(cut);
  EXPECT_EQ(Bytes(cut, cut + 2), (Bytes{5, 6}));
  mem_free(cut);
}

TEST_F(ImageCache, FailuresEmptyTheCacheAndAreReadAgain) {
  int32_t w = 3, h = 3;  // one row more than the image has
  int reports = reports_during([&] { EXPECT_EQ(img_get_bitmap("GRID.TX", 0, 0, &w, &h), nullptr); });
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(img_cache_is_file("GRID.TX"), 0);

  reports = reports_during([&] { EXPECT_EQ(img_get_bitmap("MISSING.PCX", 0, 0, &w, &h), nullptr); });
  EXPECT_GE(reports, 1);
  write("MISSING.PCX", cat(pcx_header(1, 1, 1, 0), {7}));
  w = h = 0;
  uint8_t* now = img_get_bitmap("MISSING.PCX", 0, 0, &w, &h);
  ASSERT_TRUE(now) << "a file that failed must be read again";
  EXPECT_EQ(now[0], 7);
  mem_free(now);

  reports = reports_during([&] { EXPECT_EQ(img_get_bitmap("", 0, 0, &w, &h), nullptr); });
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(img_get_bitmap("GRID.TX", 0, 0, nullptr, &h), nullptr);
}

TEST_F(ImageCache, BitmapRecordsTakePixelsSizeAndCutOut) {
  Bitmap whole{};
  ASSERT_EQ(img_bitmap_load(&whole, "GRID.TX", 0, 0, 0, 0), 0);
  EXPECT_EQ(whole.width, 3);
  EXPECT_EQ(whole.height, 2);
  EXPECT_EQ(whole.cut_x, -1);
  EXPECT_STREQ(whole.file, "GRID.TX");
  Bitmap part{};
  ASSERT_EQ(img_bitmap_load(&part, "GRID.TX", 2, 0, 1, 2), 0);
  EXPECT_EQ(part.cut_x, 2);
  EXPECT_EQ(Bytes(part.pixels, part.pixels + 2), (Bytes{6, 3}));
  EXPECT_EQ(img_bitmap_load(&part, "GRID.TX", 3, 0, 1, 2), -1);
  EXPECT_EQ(part.pixels, nullptr);
  img_bitmap_free_pixels(&whole);
  img_bitmap_free_pixels(&part);
}

TEST_F(ImageCache, PalfileTakesTheColourTableOfTheFile) {
  Bytes pcx = cat(pcx_header(1, 1, 1, 0), {7});
  append_palette(pcx);
  write("COLOURS.PCX", pcx);
  Palette p{};
  ASSERT_EQ(pal_load_file(&p, "COLOURS.PCX"), 1);
  EXPECT_EQ(p.rgb[0], 255 >> 2);
  EXPECT_EQ(p.rgb[767], (255 - 767 % 256) >> 2);
  // A file without a colour table gives nothing and leaves the colours.
  EXPECT_EQ(pal_load_file(&p, "GRID.TX"), 0);
  EXPECT_EQ(p.rgb[0], 255 >> 2);
}

}  // namespace
