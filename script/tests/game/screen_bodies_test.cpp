// PANEL, TEXT and OVERLAY bodies: statements into the working records, their
// errors, and the block ends that move the records into the named objects.
#include <cstring>

#include "core/types.h"
#include "render_sw/panel.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/blocks.h"
#include "script/bodies.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/tests/game/resources_test_support.h"
#include "world/records/world.h"

namespace {

// compile() puts this text in front of each test's own. The sizes come from the files written in
// SetUp: wide is 60 x 30, knob 6 x 20, dot and the overlay images 4 x 2, and the font has ten
// cells of 8 x 8. Many expected values below derive from these and from level, which runs from 0
// to 10 and stands at 4.
constexpr const char* kResources = R"(
BMAP wide, <P.TX>;
BMAP knob, K.TX;
BMAP dot, W.TX;
OVLY o1, W.TX; OVLY o2, W.TX; OVLY o3, W.TX; OVLY o4, W.TX; OVLY o5, W.TX; OVLY o6, W.TX;
FONT digits, <F.TX>, 8, 8;
STRING hello, "hello";
SKILL level { MIN 0; MAX 10; VAL 4; }
TEXTURE spin { BMAPS dot; }
ACTION go { NOP; }
OVERLAY pointer { OVLYS o1; }
)";

}  // namespace

// Adds the picture files and the screen working records to the folder fixture. Tests either
// compile whole blocks and inspect the named objects, or feed single statements to a body function
// and inspect the working records directly.
class ScreenBodies : public ScriptFolder {
 protected:
  // The base set-up must run first, since it creates and enters the folder. A skip there only
  // returns from that function, hence the test of IsSkipped() before going on.
  void SetUp() override {
    ScriptFolder::SetUp();
    if (IsSkipped()) return;
    write("W.TX", tx_image(4, 2));
    write("P.TX", tx_image(60, 30));
    write("K.TX", tx_image(6, 20));
    write("F.TX", tx_image(80, 8));
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    // Compiling nothing but the shared text gives single statements their names to refer to. The
    // working records are initialised after it, so that no block of that text leaves anything in
    // them.
    ASSERT_EQ(compile(""), 0);
    obj_panel_init(&scr_panel_work);
    obj_text_init(&scr_text_work);
    obj_overlay_init(&scr_overlay_work);
  }
  // Single statements leave lists and arrays in the working records that no named object has taken
  // over, so they are freed here, ahead of the release of the world.
  void TearDown() override {
    scr_free_panel_elements(&scr_panel_work);
    scr_text_work.strings = mem_free(scr_text_work.strings);
    scr_overlay_work.frames = mem_free(scr_overlay_work.frames);
    ScriptFolder::TearDown();
  }
  // A fresh world with the resources, then the text: the errors counted.
  int compile(const std::string& text) {
    // Both groups must go, because the shared text defines the same names on each call and a
    // second definition would count as an error.
    world_release(WORLD_RELEASE_OBJECTS | WORLD_RELEASE_RESOURCES);
    reset_reports();
    ScriptText script(kResources + text);
    // The result is the error count alone, so a test sees each report no matter how far the parser
    // got.
    qsc_parse_text(script.data(), script.length());
    return msg_error_count;
  }
  template <typename T>
  T* named(const char* name, SymbolKind kind) {
    return static_cast<T*>(sym_get_object(name, kind));
  }
  Bitmap* bmap(const char* name) { return named<Bitmap>(name, SYM_BMAP); }
  // One body statement: the errors it reported.
  int errors(int (*body)(), const std::string& statement) {
    // The semicolon is added here, so the statements in the tests go without one. The base name is
    // spelled out because this function hides it, and a plain call would recurse.
    return ScriptFolder::errors(body, statement + ";");
  }
};

TEST_F(ScreenBodies, PanelSizesComeFromTheMapOrTheButtons) {
  ASSERT_EQ(compile(R"(
PANEL mapped { PAN_MAP wide; BUTTON 100, 100, knob, NULL, go, go; }
PANEL sliders_only { POS_X 7; VSLIDER 5, 5, 100, knob, level; }
PANEL boxed { BUTTON 10, 20, dot, NULL, go, NULL; HSLIDER 4, 30, 50, knob, level;
              MTEXT 30, 5, NULL, knob, NULL, NULL, NULL; PICTURE 0, 0, spin, 1; }
)"),
            0);
  auto* mapped = named<Panel>("mapped", SYM_PANEL);
  // The map decides alone: the button at 100, 100 lies outside its 60 x 30 pixels and does not
  // widen the panel.
  EXPECT_EQ(mapped->width, 60 * FIXED_ONE);
  EXPECT_EQ(mapped->height, 30 * FIXED_ONE);
  EXPECT_EQ(mapped->bounds_x, 0);
  auto* sliders = named<Panel>("sliders_only", SYM_PANEL);
  EXPECT_EQ(sliders->width, 0) << "sliders alone give no size";
  EXPECT_EQ(sliders->obj.x, 7 * FIXED_ONE);
  auto* boxed = named<Panel>("boxed", SYM_PANEL);
  // Left 4 (slider), top 5 (mouse text), right 54 (slider), bottom 50 (slider):
  // the picture at 0, 0 does not count.
  EXPECT_EQ(boxed->bounds_x, 4);
  EXPECT_EQ(boxed->bounds_y, 5);
  // Bounds are whole pixels, but width and height are fixed point. The slider starts at 4, 30, is
  // 50 long and has a knob 20 high, so the size is 54 - 4 = 50 by 50 - 5 = 45.
  EXPECT_EQ(boxed->width, 50 * FIXED_ONE);
  EXPECT_EQ(boxed->height, 45 * FIXED_ONE);
}

TEST_F(ScreenBodies, PanelElementsTakeTheirOperands) {
  *vm_skill_time_fac = 3 * FIXED_ONE;
  ASSERT_EQ(compile(R"(
PANEL p {
  FLAGS RELPOS, REFRESH; FLAGS VISIBLE;
  BUTTON 1, 2, dot, knob, go, NULL;
  VSLIDER 0, 0, 100, knob, level;
  MTEXT 3, 4, digits, NULL, knob, "Press", go;
  WINDOW 1, 1, 20, 10, wide, level, 5;
  PICTURE 9, 8, spin, level;
  HBAR 0, 0, 5, wide, 0.5, level;
  DIGITS 2, 3, 4, digits, 2, level;
  DIGITS 2, 3, 4, digits, 1, pointer.POS_X;
  MSPRITE pointer; MASK dot; IF_KLICK go; LAYER 3;
}
)"),
            0);
  auto* p = named<Panel>("p", SYM_PANEL);
  // The second FLAGS statement adds to the first; if it replaced it, only one of the three bits
  // would remain.
  EXPECT_EQ(p->obj.flags, 0x10u | 0x01u | 0x4000u);
  ASSERT_NE(p->buttons, nullptr);
  EXPECT_EQ(p->buttons->bitmap1, bmap("dot"));
  EXPECT_EQ(p->buttons->bitmap2, bmap("knob"));
  EXPECT_EQ(p->buttons->width, 4);
  EXPECT_EQ(p->buttons->release_action, nullptr);
  // 100 long with a 20-pixel knob, skill 0..10: travel 80, 131072 per pixel.
  ASSERT_NE(p->sliders, nullptr);
  EXPECT_EQ(p->sliders->travel, 80);
  // 10240 is the skill range of 10 in fixed point. One pixel is worth 10240 / 80 = 128 of it, kept
  // with a further factor of 1024 as 131072. The scale is the inverse, 8 pixels for each whole
  // step of the skill, kept as 8192.
  EXPECT_EQ(p->sliders->unit, 10240 * 1024 / 80);
  EXPECT_EQ(p->sliders->scale, 80 * 1024 * 1024 / 10240);
  ASSERT_NE(p->mtexts, nullptr);
  EXPECT_EQ(p->mtexts->width, 6) << "the size of the second picture when the first is NULL";
  ASSERT_NE(p->mtexts->string, nullptr);
  EXPECT_STREQ(p->mtexts->string->text, "Press");
  ASSERT_NE(p->windows, nullptr);
  // The operand level is held as a reference and read when asked, giving its VAL of 4.
  EXPECT_EQ(scr_ref_value(p->windows->ref_x), 4 * FIXED_ONE);
  EXPECT_EQ(scr_ref_value(p->windows->ref_y), 5 * FIXED_ONE) << "a constant reads through its own field";
  ASSERT_NE(p->pictures, nullptr);
  // The picture takes its factor from the skill cell that was set to 3 before the compile, so that
  // assignment has to come first.
  EXPECT_EQ(p->pictures->time_factor, 3 * FIXED_ONE);
  EXPECT_EQ(p->pictures->ready, 1);
  ASSERT_NE(p->bars, nullptr);
  EXPECT_EQ(p->bars->factor, FIXED_ONE / 2);
  EXPECT_EQ(p->bars->horizontal, 1);
  ASSERT_NE(p->digits, nullptr);
  EXPECT_EQ(p->digits->factor, 2 * FIXED_ONE);
  // Elements keep the order of their statements, so the second DIGITS is the next one in the list.
  ASSERT_NE(p->digits->next, nullptr);
  auto* pointer = named<Overlay>("pointer", SYM_OVERLAY);
  // The object is changed after the compile on purpose: a copy made while parsing would still give
  // the old position.
  pointer->obj.x = 77;
  EXPECT_EQ(scr_ref_value(p->digits->next->ref), 77) << "NAME.FIELD follows the object";
  EXPECT_EQ(p->pointer, pointer);
  EXPECT_EQ(p->mask, bmap("dot"));
  EXPECT_NE(p->click_action, nullptr);
}

TEST_F(ScreenBodies, BadStatementsAreReportedAndLeaveNoHalfElement) {
  struct Case {
    int (*body)();
    const char* statement;
    int errors;
  };
  // The rows share the same working records without a reset between them, so the list checks after
  // the loop cover the panel rows together.
  const Case cases[] = {
      {qsc_parse_panel_property, "BUTTON 1, 2, NULL, NULL, go, go", 1},
      {qsc_parse_panel_property, "BUTTON 1, 2, nosuch, NULL, go, go", 1},
      {qsc_parse_panel_property, "HSLIDER 1, 2, 3, knob, nosuch", 1},
      {qsc_parse_panel_property, "WINDOW 1, 1, 2, 2, wide, level, nosuch.X", 1},
      {qsc_parse_panel_property, "MTEXT 1, 1, NULL, NULL, NULL, nosuch, go", 1},
      {qsc_parse_panel_property, "FLAGS VISIBLE, SHINY", 1},
      {qsc_parse_panel_property, "WOBBLE 3", 1},
      {qsc_parse_text_property, "FLAGS MIDDLE", 1},
      {qsc_parse_text_property, "STRINGS 0", 1},
      {qsc_parse_text_property, "DEF_STR hello", 1},
      {qsc_parse_overlay_property, "DELAY 3", 1},
      {qsc_parse_overlay_property, "CYCLES 0", 1},
      {qsc_parse_overlay_property, "SIDES 0", 1},
      {qsc_parse_overlay_property, "FLAGS VISIBLE, RELPOS", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(errors(c.body, c.statement), c.errors);
  }
  // None of the failed elements reached a list.
  EXPECT_EQ(scr_panel_work.buttons, nullptr);
  EXPECT_EQ(scr_panel_work.sliders, nullptr);
  EXPECT_EQ(scr_panel_work.windows, nullptr);
  EXPECT_EQ(scr_panel_work.mtexts, nullptr);
  // DIGITS above 32 is reported but kept whole.
  EXPECT_EQ(errors(qsc_parse_panel_property, "DIGITS 1, 1, 40, digits, 1, level"), 1);
  ASSERT_NE(scr_panel_work.digits, nullptr);
  // The length is stored as written, not cut to the limit, and the operands after it are still
  // read, as the bound reference shows.
  EXPECT_EQ(scr_panel_work.digits->length, 40);
  EXPECT_NE(scr_panel_work.digits->ref.cell, nullptr);
}

TEST_F(ScreenBodies, TextSlotsFillInOrder) {
  ScreenText& t = scr_text_work;
  EXPECT_EQ(errors(qsc_parse_text_property, "STRINGS 3"), 0);
  EXPECT_EQ(errors(qsc_parse_text_property, "STRING \"one\", hello"), 0);
  EXPECT_STREQ(t.strings[0]->text, "one");
  EXPECT_EQ(t.strings[1], named<StringDef>("hello", SYM_STRING));
  // A written NULL uses up a slot like any string, so this statement fills the third and last one,
  // and the next STRING has nowhere to go.
  EXPECT_EQ(errors(qsc_parse_text_property, "STRING NULL"), 0);
  EXPECT_EQ(t.strings[2], nullptr);
  EXPECT_EQ(errors(qsc_parse_text_property, "STRING \"four\""), 1) << "past the last slot";
  EXPECT_EQ(errors(qsc_parse_text_property, "STRINGS 2"), 1) << "slots already there";

  // DEF_STR after one STRING fills slots 1 to n - 1; the index stays at 1.
  t.strings = mem_free(t.strings);
  // Freeing the array also cleared the pointer, which is why STRINGS is accepted again; it starts
  // filling at slot 0 once more.
  EXPECT_EQ(errors(qsc_parse_text_property, "STRINGS 4"), 0);
  EXPECT_EQ(errors(qsc_parse_text_property, "STRING \"first\""), 0);
  EXPECT_EQ(errors(qsc_parse_text_property, "DEF_STR hello"), 0);
  EXPECT_STREQ(t.strings[0]->text, "first");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(t.strings[i], named<StringDef>("hello", SYM_STRING)) << i;
  EXPECT_EQ(errors(qsc_parse_text_property, "STRING"), 0);
  EXPECT_EQ(t.strings[1], nullptr) << "STRING alone empties the slot at the index";

  EXPECT_EQ(errors(qsc_parse_text_property, "FONT digits"), 0);
  // The cell width is kept in fixed point: 8 pixels from the FONT statement times FIXED_ONE.
  EXPECT_EQ(t.cell_w, 8 * FIXED_ONE);
  EXPECT_EQ(errors(qsc_parse_text_property, "FLAGS CENTER, NARROW"), 0);
  EXPECT_EQ(t.obj.flags, 0x0Cu | 0x2000u);
}

TEST_F(ScreenBodies, TextBlocksSelectTheirStringAtTheEnd) {
  ASSERT_EQ(compile(R"(
TEXT third { FONT digits; INDEX 3; STRING "a", "b", "c"; STRINGS 3; }
)"),
            1) << "STRINGS after STRING";
  // The same block with STRINGS in front is accepted: a STRING without it makes slots of its own,
  // and STRINGS then finds them already there.
  ASSERT_EQ(compile(R"(
TEXT third { FONT digits; STRINGS 3; STRING "a", "b", "c"; INDEX 3; }
TEXT none { FONT digits; STRINGS 3; STRING "a", "b", "c"; INDEX 0; }
)"),
            0);
  // INDEX counts from 1, so 3 selects the third string, and 0 selects none.
  EXPECT_STREQ(named<ScreenText>("third", SYM_TEXT)->current->text, "c");
  EXPECT_EQ(named<ScreenText>("none", SYM_TEXT)->current, nullptr);
  // One report per fault: the named text staying as it was is no second one.
  EXPECT_EQ(compile("TEXT bare { STRINGS 1; }"), 1) << "no FONT, and the named text stays as it was";
  EXPECT_EQ(compile("TEXT empty { FONT digits; }"), 1) << "neither slots nor a DATAVIEW";
}

TEST_F(ScreenBodies, OverlayFramesNeedCyclesTimesSidesNames) {
  ASSERT_EQ(compile(R"(
OVERLAY six { CYCLES 2; SIDES 3; OVLYS o1, o2, o3, o4, o5, o6; DELAY 5, 7; FLAGS ABSPOS; }
)"),
            0);
  auto* six = named<Overlay>("six", SYM_OVERLAY);
  ASSERT_NE(six->frames, nullptr);
  // Two cycles of three sides need 2 x 3 = 6 images, so the last name lands in frame 5.
  EXPECT_EQ(six->frames[5].image, named<OverlayImage>("o6", SYM_OVLY));
  EXPECT_EQ(six->frames[0].delay, 5);
  EXPECT_EQ(six->frames[1].delay, 7);
  EXPECT_EQ(six->frames[2].delay, 0) << "DELAY reads CYCLES values";
  // Both sizes come from the 4 x 2 image, but size_w is fixed point while image_h is a plain pixel
  // count.
  EXPECT_EQ(six->size_w, 4 * FIXED_ONE);
  EXPECT_EQ(six->image_h, 2);
  EXPECT_NE(six->program, nullptr);
  EXPECT_EQ(six->obj.flags, 0x10u);

  // The faults in turn: five names for six frames, a second OVLYS, a delay of zero, a delay of 2
  // to the power 29, no images at all, and a BMAP where an OVLY is wanted.
  const char* bad[] = {
      "OVERLAY five { CYCLES 2; SIDES 3; OVLYS o1, o2, o3, o4, o5; }",
      "OVERLAY twice { OVLYS o1; OVLYS o2; }",
      "OVERLAY late { OVLYS o1; DELAY 0; }",
      "OVERLAY long { OVLYS o1; DELAY 536870912; }",
      "OVERLAY none { POS_X 3; }",
      "OVERLAY wrong { OVLYS dot; }",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_GE(compile(text), 1);
    // A failed block may still leave its named overlay in the object list, so the list is searched
    // for them. The shared pointer overlay is passed over because its own block succeeded and it
    // has frames.
    for (ScreenObject* s = scr_object_list; s; s = s->next)
      if (s->type == SCREEN_OVERLAY && std::strcmp(s->name, "pointer") != 0) {
        // The cast is valid only after the type check, and it relies on the common object part
        // standing at the start of Overlay.
        EXPECT_EQ(reinterpret_cast<Overlay*>(s)->frames, nullptr) << "the named overlay stays as it was";
      }
  }
}

TEST_F(ScreenBodies, BlockEndsPlaceObjectsByLayer) {
  ASSERT_EQ(compile(R"(
PANEL first { LAYER 2; }
PANEL second { LAYER 2; }
PANEL low { LAYER 1; }
TEXT words { FONT digits; STRING hello; LAYER 2; }
)"),
            0);
  std::vector<std::string> order;
  for (ScreenObject* s = scr_object_list; s; s = s->next) order.push_back(s->name);
  // Objects without a block stay where their definition put them: after the others.
  ASSERT_GE(order.size(), 4u);
  // The pointer overlay names no layer and comes first, then layer 1 before layer 2, even though
  // low is defined after the other two panels. Within one layer the order of definition is kept,
  // so first precedes second.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
            (std::vector<std::string>{"pointer", "low", "first", "second"}));
  // The text shares layer 2 with two panels and was defined last, so panels and texts are sorted
  // in one common list.
  EXPECT_EQ(order[4], "words");
}
