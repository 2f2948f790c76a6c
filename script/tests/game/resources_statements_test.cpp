/*
 * Runs single resource statements through their handlers and checks the records, symbols, return
 * values and error counts that result. Most tests first write small files into the fixture's
 * temporary folder, then use run() for a statement's result or errors() for the number of errors
 * it adds. In these cases a handler returns 1 for a statement it took, -1 after a reported error,
 * -2 when memory ran out and 0 for a keyword it does not handle. Load modes, the database flag and
 * the compatibility options are globals, which the fixture resets around each test.
 */
#include "script/base/records.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/resources.h"
#include "world/records/world.h"

#include "render_sw/tests/game/model_writer.h"
#include "script/tests/game/resources_test_support.h"

namespace {

using Resources = ScriptFolder;

// T must be the record type that belongs to kind, since the cast is unchecked. An unknown name
// gives nullptr, which lets a test also prove that no symbol was made.
template <typename T>
T* object_of(const char* name, SymbolKind kind) {
  Symbol* s = sym_lookup_typed(name, kind);
  return s ? static_cast<T*>(s->object) : nullptr;
}

TEST_F(Resources, BmapTakesTheWholeImageOrAllFourNumbers) {
  // The pixels are 1 2 3 in the upper row and 4 5 6 in the lower one; the expected values below
  // are read off this grid.
  write("GRID.TX", tx_image(3, 2));
  bool leftover = true;
  EXPECT_EQ(run(qsc_handle_bmap, "BMAP whole, <GRID.TX>;", &leftover), 1);
  EXPECT_FALSE(leftover);
  auto* whole = object_of<Bitmap>("whole", SYM_BMAP);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->width, 3);
  EXPECT_EQ(whole->height, 2);
  // -1 marks a bitmap that takes the whole image; a cut-out stores its real left edge, as the
  // second half of the test shows.
  EXPECT_EQ(whole->cut_x, -1);
  EXPECT_EQ(whole->number, 1);
  // Column 0 bottom-up: the pixel of the lower row (4) first, then the upper (1).
  EXPECT_EQ(whole->pixels[0], 4);
  EXPECT_EQ(whole->pixels[1], 1);

  EXPECT_EQ(run(qsc_handle_bmap, "BMAP part, <GRID.TX>, 1, 0, 2, 2;"), 1);
  auto* part = object_of<Bitmap>("part", SYM_BMAP);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->number, 2);
  // A new bitmap goes to the head of the list, which other tests here use to reach the latest one.
  EXPECT_EQ(world_bmaps, part);
  EXPECT_EQ(part->width, 2);
  EXPECT_EQ(part->cut_x, 1);
  // The cut-out begins at column 1, whose lower pixel is 5; columns are stored bottom-up, so that
  // one comes first.
  EXPECT_EQ(part->pixels[0], 5);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Resources, BadBmapStatementsAreReportedWithoutARecordOfPixels) {
  write("GRID.TX", tx_image(3, 2));
  write("EMPTY.TX", std::string("pic\n0 2\n"));
  write("SHORT.TX", std::string("pic\n4 4\n12345"));
  struct Case {
    const char* statement;
  } cases[] = {
      {"BMAP two, <GRID.TX>, 1, 0;"},           // two numbers of four
      {"BMAP neg, <GRID.TX>, -1, 0, 2, 2;"},    // cut-out left of the image
      {"BMAP wide, <GRID.TX>, 2, 0, 2, 2;"},    // cut-out past its right edge
      {"BMAP zero, <EMPTY.TX>;"},               // an image of width 0
      {"BMAP short, <SHORT.TX>;"},              // fewer pixels than its size
      {"BMAP gone, <NONE.TX>;"},                // no such file
      {"BMAP kind, <GRID.XYZ>;"},               // no reader for the type
      {"BMAP half, <GRID.TX>, 1.5, 0, 2, 2;"},  // whole numbers only
  };
  for (const Case& c : cases) {
    int result = 0;
    // Some faults may be reported more than once, so the count is a lower bound, while the result
    // must be exactly -1. As an example, the wide case needs columns 2 and 3 of an image whose
    // last column is 2.
    EXPECT_GE(errors(qsc_handle_bmap, c.statement, &result), 1) << c.statement;
    EXPECT_EQ(result, -1) << c.statement;
  }
  // A failed statement may leave its record in the list, so the rule checked is that no such
  // record holds pixels.
  for (Bitmap* b = world_bmaps; b; b = b->next) EXPECT_EQ(b->pixels, nullptr) << b->name;
}

TEST_F(Resources, ASecondDefinitionIsAnErrorExceptDuringAReload) {
  // The two files differ only in their first pixel value, 1 or 50. In a 2 x 2 image that pixel is
  // the upper one of column 0 and lands at pixels[1], which tells whose data a record holds.
  write("A.TX", tx_image(2, 2, 1));
  write("B.TX", tx_image(2, 2, 50));
  ASSERT_EQ(run(qsc_handle_bmap, "BMAP pic, <A.TX>;"), 1);
  Bitmap* first = world_bmaps;
  int result = 0;
  EXPECT_EQ(errors(qsc_handle_bmap, "BMAP pic, <B.TX>;", &result), 1);
  EXPECT_EQ(result, -1);
  // The refused definition must leave the existing record's pixels as they were.
  EXPECT_EQ(first->pixels[1], 1);

  world_load_mode = WORLD_LOAD_RELOAD;
  EXPECT_EQ(run(qsc_handle_bmap, "BMAP pic, <B.TX>;"), 1);
  EXPECT_EQ(world_bmaps, first);  // reused in place
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(first->pixels[1], 50);
}

TEST_F(Resources, LoadModesSkipOrKeepResourceData) {
  write("A.TX", tx_image(2, 2));
  // In this mode the record and its symbol are still made, so that later statements can name the
  // bitmap, but its pixels are not loaded.
  world_load_mode = WORLD_LOAD_SKIP_DATA;
  EXPECT_EQ(run(qsc_handle_bmap, "BMAP skipped, <A.TX>;"), 1);
  ASSERT_NE(world_bmaps, nullptr);
  EXPECT_EQ(world_bmaps->pixels, nullptr);

  // With both bits set the statement is read to its end and answered with 1, yet no record or
  // symbol is made. The unread-token check matters, since operands left behind would be taken for
  // the next statement.
  world_load_mode = WORLD_LOAD_RECOMPILE | WORLD_LOAD_CHANGE;
  bool leftover = true;
  EXPECT_EQ(run(qsc_handle_bmap, "BMAP later, <A.TX>, 0, 0, 1, 1;", &leftover), 1);
  EXPECT_FALSE(leftover);
  EXPECT_EQ(sym_lookup_typed("later", SYM_BMAP), nullptr);
  // X.WAV was never written, so the absence of an error shows that the file is not looked for in
  // this mode.
  EXPECT_EQ(run(qsc_handle_sound, "SOUND s, <X.WAV>;"), 1);
  EXPECT_EQ(world_sounds, nullptr);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Resources, DatabaseRowsShareOneCopyOfAFile) {
  write("A.TX", tx_image(2, 2));
  write("HIT.WAV", std::string("RIFFdata"));
  ASSERT_EQ(run(qsc_handle_bmap, "BMAP first, <A.TX>;"), 1);
  ASSERT_EQ(run(qsc_handle_sound, "SOUND s1, <HIT.WAV>;"), 1);
  // The flag makes a definition reuse file data that is already loaded. The names below are in
  // lower case on purpose: sharing has to work regardless of case.
  db_building = 1;
  ASSERT_EQ(qsc_define_bmap("a.tx", "row", 0, 0, 0, 0), 0);
  ASSERT_EQ(qsc_define_sound("hit.wav", "row_s"), 0);
  db_building = 0;
  Bitmap* row = world_bmaps;
  // The newest row is at the head and the bitmap made by the statement follows it; two records
  // with one block means neither may free it alone.
  EXPECT_EQ(row->pixels, row->next->pixels);
  EXPECT_EQ(world_sounds->data, world_sounds->next->data);
  // The release frees each block once (the sanitizer build checks it).
}

TEST_F(Resources, FontCellsMakeGlyphsOrADigitFont) {
  // With cells of 8 x 8 the widths give 80 / 8 = 10 glyphs, 88 / 8 = 11 glyphs, and 83 / 8 leaves
  // a remainder. Eleven glyphs are what turns a font into a digit font here.
  write("F80.TX", tx_image(80, 8));
  write("F88.TX", tx_image(88, 8));
  write("F83.TX", tx_image(83, 8));
  ASSERT_EQ(run(qsc_handle_font, "FONT plain, <F80.TX>, 8, 8;"), 1);
  auto* plain = object_of<FontDef>("plain", SYM_FONT);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->glyph_count, 10);
  EXPECT_EQ(plain->cells_per_row, 10);
  EXPECT_FALSE(plain->digit_font);
  ASSERT_EQ(run(qsc_handle_font, "FONT digits, <F88.TX>, 8, 8;"), 1);
  auto* digits = object_of<FontDef>("digits", SYM_FONT);
  ASSERT_NE(digits, nullptr);
  EXPECT_EQ(digits->glyph_count, 11);
  EXPECT_TRUE(digits->digit_font);

  // The faults are a width that the cells do not divide, a cell width of zero, and cells so small
  // that the picture would give 80 x 8 = 640 glyphs.
  const char* bad[] = {"FONT odd, <F83.TX>, 8, 8;", "FONT zero, <F80.TX>, 0, 8;", "FONT tiny, <F80.TX>, 1, 1;"};
  for (const char* s : bad) {
    int result = 0;
    EXPECT_EQ(errors(qsc_handle_font, s, &result), 1) << s;
    EXPECT_EQ(result, -1) << s;
  }
}

TEST_F(Resources, SoundAndMusicCheckTheirExtensions) {
  write("HIT.WAV", std::string("RIFFdata"));
  write("HIT.VOC", std::string("Creative"));
  write("SONG.MID", std::string("MThd"));
  ASSERT_EQ(run(qsc_handle_sound, "SOUND hit, <HIT.WAV>;"), 1);
  ASSERT_EQ(run(qsc_handle_sound, "MUSIC song, <SONG.MID>;"), 1);
  auto* hit = object_of<SoundDef>("hit", SYM_SOUND);
  // Songs live under the same symbol kind as samples, so only the kind field of the record tells
  // them apart.
  auto* song = object_of<SoundDef>("song", SYM_SOUND);
  ASSERT_TRUE(hit && song);
  EXPECT_EQ(hit->kind, SOUND_SAMPLE);
  // The size is the length of the file, here the 8 characters of its text.
  EXPECT_EQ(hit->size, 8u);
  EXPECT_EQ(song->kind, SOUND_SONG);

  struct Case {
    const char* statement;
    int errors;
  } cases[] = {
      {"SOUND voc, <HIT.VOC>;", 1},   // passes the statement, fails the definition
      {"SOUND mid, <SONG.MID>;", 1},  // the statement wants a sample
      {"MUSIC wav, <HIT.WAV>;", 1},
      {"SOUND none, <NONE.WAV>;", 1},
      {"SOUND hit, <HIT.WAV>;", 1},   // defined already
  };
  for (const Case& c : cases) {
    int result = 0;
    EXPECT_EQ(errors(qsc_handle_sound, c.statement, &result), c.errors) << c.statement;
    EXPECT_EQ(result, -1) << c.statement;
  }
  EXPECT_EQ(run(qsc_handle_sound, "MIDI_PITCH 3;"), 1);
  EXPECT_EQ(run(qsc_handle_sound, "DRUMBANK <x.ibk>;"), 1);
  // The keyword belongs to this handler but its operand is missing, which is an error; the BMAP
  // line below is a foreign keyword, answered with 0 and no complaint.
  EXPECT_EQ(errors(qsc_handle_sound, "IBANK;"), 1);
  EXPECT_EQ(run(qsc_handle_sound, "BMAP x, <y.pcx>;"), 0);
}

// Without a sound device (-OT, or none found) a game's sounds are named but
// not loaded: no file is read, so a missing one is no error either.
TEST_F(Resources, WithoutADeviceSoundsStayEmptyAndReadNoFile) {
  // The fixture opens the device in its set-up, so it has to be closed again before the first
  // statement.
  snd_set_device_open(false);
  write("HIT.WAV", std::string("RIFFdata"));
  EXPECT_EQ(run(qsc_handle_sound, "SOUND hit, <HIT.WAV>;"), 1);
  EXPECT_EQ(run(qsc_handle_sound, "SOUND gone, NONE.WAV;"), 1);
  EXPECT_EQ(run(qsc_handle_sound, "MUSIC song, <NONE.MID>;"), 1);
  EXPECT_EQ(msg_error_count, 0);
  auto* hit = object_of<SoundDef>("hit", SYM_SOUND);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->data, nullptr);
  EXPECT_EQ(hit->size, 0u);
  EXPECT_EQ(errors(qsc_handle_sound, "SOUND bad, <HIT.PCX>;"), 1) << "the statement still checks the extension";
}

TEST_F(Resources, SoundMayBeDefinedTwiceWithTheOldNames) {
  write("HIT.WAV", std::string("RIFFdata"));
  // With this option a repeated SOUND adds a second record where it would otherwise be an error,
  // and the name then leads to the one at the head of the list.
  opt.v308 = 1;
  ASSERT_EQ(run(qsc_handle_sound, "SOUND hit, <HIT.WAV>;"), 1);
  ASSERT_EQ(run(qsc_handle_sound, "SOUND hit, <HIT.WAV>;"), 1);
  ASSERT_NE(world_sounds->next, nullptr);
  EXPECT_EQ(object_of<SoundDef>("hit", SYM_SOUND), world_sounds);
}

TEST_F(Resources, FlicKeepsItsBytesAndModelIsRead) {
  Bytes flc(128, 0);
  // The FLC header is little-endian: the format mark 0xAF12 at offset 4, then 7 frames, width 64
  // and height 32. The header's own size field at offset 0 stays zero, so the expected 128 can
  // only be the length of the file.
  flc[4] = 0x12, flc[5] = 0xAF, flc[6] = 7, flc[8] = 64, flc[10] = 32;
  write("INTRO.FLC", flc);
  MdlBytes mdl = mdl_tetrahedron().bytes();
  write("MAN.MDL", std::string(mdl.begin(), mdl.end()));
  // The mark at the front is right but the data ends after 8 bytes, so the reader must notice the
  // missing rest.
  write("TORN.MDL", std::string("IDPO...."));
  ASSERT_EQ(run(qsc_handle_flic, "FLIC intro, <INTRO.FLC>;"), 1);
  ASSERT_NE(world_flics, nullptr);
  EXPECT_EQ(world_flics->size, 128);
  EXPECT_EQ(world_flics->frames, 7);
  EXPECT_EQ(world_flics->width, 64);
  EXPECT_EQ(world_flics->height, 32);
  ASSERT_EQ(run(qsc_handle_model, "MODEL man, <MAN.MDL>;"), 1);
  ASSERT_NE(world_current_model, nullptr);
  EXPECT_EQ(world_current_model->pose_count, 1);
  EXPECT_EQ(world_current_model->height, 3);
  EXPECT_EQ(errors(qsc_handle_model, "MODEL torn, <TORN.MDL>;"), 1);
  EXPECT_EQ(errors(qsc_handle_flic, "FLIC bad, <INTRO.AVI>;"), 1);
  EXPECT_EQ(errors(qsc_handle_model, "MODEL gone, <NONE.MDL>;"), 1);
}

TEST_F(Resources, OvlyKeepsItsPixels) {
  write("GRID.TX", tx_image(3, 2));
  ASSERT_EQ(run(qsc_handle_layers, "OVLY o, <GRID.TX>, 0, 0, 2, 1;"), 1);
  auto* o = object_of<OverlayImage>("o", SYM_OVLY);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->width, 2);
  EXPECT_EQ(o->height, 1);
  EXPECT_EQ(o->pixels[0], 1);
  // The cut-out would need columns 2 to 3 and rows 1 to 2 of a 3 x 2 image, so it leaves the image
  // on both sides.
  EXPECT_EQ(errors(qsc_handle_layers, "OVLY far, <GRID.TX>, 2, 1, 2, 2;"), 1);
}

TEST_F(Resources, StringsAreDefinedAndRedefined) {
  ASSERT_EQ(run(qsc_handle_string, "STRING s, \"two\\nlines\";"), 1);
  auto* s = object_of<StringDef>("s", SYM_STRING);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->text, "two\nlines");
  // The text is 9 characters long once the escape has become one newline, so the capacity is not
  // the length of the text.
  EXPECT_EQ(s->capacity, 11);
  EXPECT_EQ(s->line_count, 2);
  EXPECT_EQ(s->cursor, -1);
  ASSERT_EQ(run(qsc_handle_string, "STRING s, NULL;"), 1);
  EXPECT_EQ(object_of<StringDef>("s", SYM_STRING), s);  // redefined in place
  EXPECT_STREQ(s->text, "");
  EXPECT_EQ(s->line_count, 1);
  ASSERT_EQ(run(qsc_handle_string, "STRING t, \"NULL\";"), 1);
  EXPECT_STREQ(world_strings->text, "NULL");  // a literal is never the NULL word

  int32_t symbols = sym_count;
  // A name of a single space stands for an anonymous string: it gets a record and a number but is
  // not entered among the symbols.
  ASSERT_EQ(qsc_define_string("anon", " "), 0);
  EXPECT_STREQ(qsc_last_string->name, " ");
  // s took number 1 and t number 2; redefining s in place used none.
  EXPECT_EQ(qsc_last_string->number, 3);
  EXPECT_EQ(sym_count, symbols);  // an anonymous STRING has no symbol
  EXPECT_EQ(qsc_define_string(nullptr, "u"), -1);
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_EQ(errors(qsc_handle_string, "STRING lonely;"), 1);
}

TEST_F(Resources, ReleaseFreesByMask) {
  write("A.TX", tx_image(2, 2));
  ASSERT_EQ(run(qsc_handle_string, "STRING s, \"x\";"), 1);
  ASSERT_EQ(run(qsc_handle_bmap, "BMAP b, <A.TX>;"), 1);
  // Objects go first, as on a level change: the string and its symbol must vanish together, for a
  // symbol left behind would point at freed memory.
  world_release(WORLD_RELEASE_OBJECTS);
  EXPECT_EQ(world_strings, nullptr);
  EXPECT_EQ(sym_lookup_typed("s", SYM_STRING), nullptr);
  ASSERT_NE(world_bmaps, nullptr);  // resources outlive a level change
  world_release(WORLD_RELEASE_RESOURCES);
  EXPECT_EQ(world_bmaps, nullptr);
  EXPECT_EQ(sym_lookup_typed("b", SYM_BMAP), nullptr);
}

TEST_F(Resources, OutOfMemoryGivesMinusTwoAndLinksNothing) {
  write("A.TX", tx_image(2, 2));
  ASSERT_EQ(run(qsc_handle_string, "STRING s, \"x\";"), 1);
  // From here on the next allocation fails, until the call with -1 below ends it.
  mem_fail_after(0);
  EXPECT_EQ(qsc_define_string("long text", " "), -2);
  EXPECT_EQ(run(qsc_handle_string, "STRING s, \"longer\";"), -2);
  mem_fail_after(-1);
  EXPECT_EQ(world_strings->next, nullptr);
  // The new text has to be allocated before the old one is given up, which is why a failed
  // redefinition still shows the old text.
  EXPECT_STREQ(world_strings->text, "x");
}

TEST_F(Resources, LayersFillSlotsInOrder) {
  Overlay a{}, b{};
  ASSERT_EQ(sym_insert("ova", SYM_OVERLAY, &a), 0);
  ASSERT_EQ(sym_insert("ovb", SYM_OVERLAY, &b), 0);
  Overlay keep{};
  // The statement names three slots, so this fourth one must keep what it held; a NULL in the
  // list, however, does clear its slot.
  scr_overlay_slots[3] = &keep;
  EXPECT_EQ(run(qsc_handle_layers, "LAYERS ova, NULL, ovb;"), 1);
  EXPECT_EQ(scr_overlay_slots[0], &a);
  EXPECT_EQ(scr_overlay_slots[1], nullptr);
  EXPECT_EQ(scr_overlay_slots[2], &b);
  EXPECT_EQ(scr_overlay_slots[3], &keep);

  std::string seventeen = "LAYERS ova";
  // One name and 16 more make 17, more than LAYERS accepts.
  for (int i = 0; i < 16; ++i) seventeen += ", ova";
  EXPECT_EQ(errors(qsc_handle_layers, seventeen + ";"), 1);
  EXPECT_EQ(errors(qsc_handle_layers, "LAYERS nobody;"), 1);
  EXPECT_EQ(run(qsc_handle_layers, "MSPRITE ovb;"), 1);
  EXPECT_EQ(scr_pointer_overlay, &b);
  EXPECT_GE(errors(qsc_handle_layers, "BACKDROP ova;"), 1);  // not a TEXTURE
  EXPECT_EQ(scr_backdrop_texture, nullptr);
  // The slots and the pointer still hold addresses of this test's local overlays, so they have to
  // be cleared before the function ends.
  qsc_forget_screen_cells();
}

TEST_F(Resources, WaysAreFoundOrCreatedAndBuiltFromThousandths) {
  Way* w = qsc_find_or_create_way("path");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(msg_error_count, 0);
  // Names of ways match without regard to case, so no second way is made.
  EXPECT_EQ(qsc_find_or_create_way("PATH"), w);
  EXPECT_EQ(qsc_build_way_points(w), nullptr);  // no points yet
  ASSERT_EQ(qsc_add_way_point(w, 1500, -2500), w);
  ASSERT_EQ(qsc_add_way_point(w, 1, 0), w);
  w->point_count = 2;
  ASSERT_EQ(qsc_build_way_points(w), w);
  // Coordinates come in thousandths and are stored in 1024ths: 1500 x 1024 / 1000 = 1536, and
  // -2500 becomes -2560.
  EXPECT_EQ(w->points[0].x, 1536);
  EXPECT_EQ(w->points[0].y, -2560);
  EXPECT_EQ(w->points[1].x, 1);  // 0.001 x 1024 truncated
  Way* numbered = qsc_create_way("other", 40);
  ASSERT_NE(numbered, nullptr);
  EXPECT_EQ(world_ways, numbered);  // descending numbers
  EXPECT_EQ(qsc_create_way("", -1), nullptr);
}

TEST(ResourceHelpers, ExtensionsAndMatching) {
  // The extension starts at the first dot of the name, not at the last; a name without a dot is
  // returned whole.
  EXPECT_STREQ(qsc_file_extension("a.b.pcx"), ".b.pcx");
  EXPECT_STREQ(qsc_file_extension("noext"), "noext");
  opt.compat368 = 0;
  EXPECT_TRUE(qsc_match_extension("x.wav", ".WAV", ".QXT", nullptr));
  // By the first dot the extension is .old.wav, which matches neither choice. With compat368 set,
  // the same name is accepted.
  EXPECT_FALSE(qsc_match_extension("x.old.wav", ".WAV", ".QXT", nullptr));
  opt.compat368 = 1;
  EXPECT_TRUE(qsc_match_extension("x.old.wav", ".WAV", ".QXT", nullptr));
  // This test has no fixture to restore the option, so it does so itself for the tests that
  // follow.
  opt.compat368 = 0;
}

}  // namespace
