// DATABASE and DATAVIEW blocks: the data-file reader's rows and reports, the
// field readers, selections, PLACE_SEL and the splitting of lines and fields.
#include <string>
#include <vector>

#include "core/msg.h"
#include "render_sw/text.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/database.h"
#include "script/dbpiece.h"
#include "script/tests/game/compiler_fixture.h"
#include "script/vm.h"
#include "world/records/world.h"

namespace {

// Each test compiles a database "db" and a view "dv" from a small data file. The helpers look both
// up by name, so they reflect the latest parse.
class Databases : public CompilerTest {
 protected:
  // Compiles a database of the fields over the data and a view onto it.
  int read(const std::string& data, const std::string& fields, const std::string& extra = "") {
    // The file must exist before the parse, because the rows are loaded while the DATABASE block
    // is compiled.
    write_file("DATA.TXT", data);
    msg_error_count = 0;
    parse("DATABASE db { DATAFILE <DATA.TXT>; " + fields + " }\nDATAVIEW dv { DATABASE db; }\n" + extra);
    return msg_error_count;
  }
  // Follows the lookup without a null check, so a successful block header must come first. The
  // same holds for dv().
  static Database* db() { return static_cast<Database*>(sym_lookup_typed("db", SYM_DATABASE)->object); }
  static DataView* dv() { return static_cast<DataView*>(sym_lookup_typed("dv", SYM_DATAVIEW)->object); }
  // Field k's text of every row in row-list order ("-" for an empty slot).
  static std::vector<std::string> column(int k) {
    std::vector<std::string> texts;
    for (DatabasePiece* r = db()->rows; r; r = r->next) {
      auto* s = static_cast<StringDef*>(r->fields[k]);
      texts.push_back(s ? s->text : "-");
    }
    return texts;
  }
  static std::string selection() {
    std::string s;
    // A zero entry means selected and prints as x; a nonzero entry means not selected. A fresh
    // view therefore prints as all x.
    for (int32_t i = 0; i < dv()->selection_count; ++i) s += dv()->selection[i] ? '.' : 'x';
    return s;
  }
};

using Texts = std::vector<std::string>;

TEST_F(Databases, DataLinesBecomeRowsNewestFirst) {
  struct Case {
    const char* name;
    std::string data;
    std::string fields;
    int32_t records;
    Texts last_column;
  };
  const Case cases[] = {
      {"CR LF lines", "a,b\r\nc,d\r\n", "STRING s1; STRING s2;", 2, {"d", "b"}},
      {"empty middle field", "a,,c\n", "STRING s1; STRING s2; STRING s3;", 1, {"c"}},
      {"trailing separator", "a,b,\n", "STRING s1; STRING s2; STRING s3;", 1, {"-"}},
      {"a CR LF blank line ends the data", "a\r\n\r\nb\r\n", "STRING s1;", 1, {"a"}},
      {"one LF blank line is passed over", "a\n\nb\n", "STRING s1;", 2, {"b", "a"}},
      {"two LF blank lines end the data", "a\n\n\nb\n", "STRING s1;", 1, {"a"}},
      {"a tab ends a line", "a\tb", "STRING s1;", 2, {"b", "a"}},
      {"semicolon separator", "a;b\n", "SEPARATOR \";\"; STRING s1; STRING s2;", 1, {"b"}},
      {"unfolded text", "x\\ny\\\"z\\\\w\\qcut\n", "STRING s1;", 1, {"x\ny\"z\\w"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case defines db and dv again, so those of the previous case must be gone.
    clean_world();
    EXPECT_EQ(read(c.data, c.fields), 0);
    EXPECT_EQ(db()->record_count, c.records);
    EXPECT_EQ(column(db()->field_count - 1), c.last_column);
    EXPECT_EQ(dv()->selection_count, c.records);
    // Every row of a new view starts out selected.
    EXPECT_EQ(selection(), std::string(static_cast<size_t>(c.records), 'x'));
  }
  clean_world();
  read("a,,c\n", "STRING s1; STRING s2; STRING s3;");
  EXPECT_EQ(column(0), Texts{"a"});
  EXPECT_EQ(column(1), Texts{"-"});
}

TEST_F(Databases, BadRowsAreReportedAndDropped) {
  struct Case {
    const char* name;
    std::string data;
    std::string fields;
    int32_t records;
    int32_t errors;
  };
  // Dropping a row does not stop the reading: "c,d,e" after the short row and "2,3" after the bad
  // number are still stored. This is why those two cases keep one record.
  const Case cases[] = {
      // The fields message, then the row's own count.
      {"too few fields", "a,b\nc,d,e\n", "STRING s1; STRING s2; STRING s3;", 1, 1},
      {"too many fields", "a,b,c,d\n", "STRING s1; STRING s2; STRING s3;", 0, 1},
      // One count per fault: the bad field's, and none more for its row.
      {"a number that is no number", "x1,1\n2,3\n", "POS_X; POS_Y;", 1, 1},
      {"a BUILDING over 12 characters", "ABCDEFGHIJKLM.QSC\n", "BUILDING;", 0, 1},
      {"a file name without a dot", "noext\n", "BMAP pic;", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clean_world();
    EXPECT_EQ(read(c.data, c.fields), c.errors);
    EXPECT_EQ(db()->record_count, c.records);
  }
}

TEST_F(Databases, BlockStatementsThatAreRefused) {
  // The file name has 13 characters before its dot and the long STRING name has 31. Separators
  // fail when unquoted, empty or 8 characters long, and a column name may not begin with a digit.
  const char* refused[] = {
      "DATAFILE ABCDEFGHIJKLM.TXT;", "SEPARATOR word;", "SEPARATOR \"\";", "SEPARATOR \"12345678\";", "COLOUR;",
      "STRING 0name;", "STRING abcdefghijabcdefghijabcdefghijk;",
  };
  for (const char* statement : refused) {
    SCOPED_TRACE(statement);
    clean_world();
    write_file("DATA.TXT", "a\n");
    msg_error_count = 0;
    parse(std::string("DATABASE db { DATAFILE DATA.TXT; ") + statement + " }");
    EXPECT_GT(msg_error_count, 0);
  }
  clean_world();
  msg_error_count = 0;
  parse("DATAVIEW dv { }");
  EXPECT_GT(msg_error_count, 0) << "a view without its database";
  clean_world();
  msg_error_count = 0;
  parse("DATABASE db { DATAFILE MISSING.TXT; STRING s; }");
  EXPECT_GT(msg_error_count, 0);
  // The missing file is reported, but the database symbol still exists, with no rows.
  EXPECT_EQ(db()->record_count, 0);
}

TEST_F(Databases, SelectionsMatchTheStartOfTheTextWithoutCase) {
  ASSERT_EQ(read("Abc,1\nxab,2\nAB,3\n", "STRING s1; POS_X;"), 0);
  // Rows are listed newest first, so the marks in the steps stand for AB, xab and Abc in that
  // order.
  ASSERT_EQ(column(0), (Texts{"AB", "xab", "Abc"}));
  struct Step {
    DbSelectFn fn;
    int32_t field;
    const char* text;
    const char* after;  // row-list order: x selected
  };
  // Each step works on the selection left by the one before. "ab" picks AB and Abc but not xab,
  // where it is not at the start. OR "x" then adds xab, and unselecting "a" leaves xab alone. An
  // empty text matches every row.
  const Step steps[] = {
      {db_select, 0, "ab", "x.x"},      {db_or_select, 0, "x", "xxx"},   {db_unselect, 0, "a", ".x."},
      {db_or_select, 0, "", "xxx"},     {db_and_select, 0, "zz", "..."}, {db_select, 0, "", "xxx"},
      {db_and_select, 0, "abc", "..x"}, {db_select, 1, "1", "..x"},  // a number field never takes part
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(s.fn(dv(), s.field, s.text), 0);
    EXPECT_EQ(selection(), s.after);
  }
  // The database has fields 0 and 1, so 2 and -1 are out of range. A null text or view is refused
  // the same way.
  EXPECT_EQ(db_select(dv(), 2, "a"), -1);
  EXPECT_EQ(db_select(dv(), -1, "a"), -1);
  EXPECT_EQ(db_select(dv(), 0, nullptr), -1);
  EXPECT_EQ(db_select(nullptr, 0, "a"), -1);
}

TEST_F(Databases, PlaceSelMovesAnObjectToTheNthSelectedRow) {
  ASSERT_EQ(read("a,1,2\nb,3,4\nc,5.5,-6\n", "STRING s1; POS_X; POS_Y;"), 0);
  Vertex v{};
  WorldObject thing{};
  thing.vertex1 = &v;
  // A nonzero entry takes row 2 out, which leaves c (row 1) and a (row 3) selected.
  dv()->selection[1] = 1;  // rows 1 and 3 selected
  // The second selected row is a, third in the list. The result is its list position, not its rank
  // in the selection, and its 1 and 2 become 1024 and 2048.
  EXPECT_EQ(db_place_sel(dv(), &thing, 2), 3);
  EXPECT_EQ(v.x, 1024);
  EXPECT_EQ(v.y, 2048);
  // Rank 0 acts as rank 1 and finds c, whose 5.5 gives 5632.
  EXPECT_EQ(db_place_sel(dv(), &thing, 0), 1);
  EXPECT_EQ(v.x, 5632);
  EXPECT_EQ(v.y, -6144);
  // Only two rows are selected, so there is no third.
  EXPECT_EQ(db_place_sel(dv(), &thing, 3), -1);
  EXPECT_EQ(db_place_sel(dv(), nullptr, 1), -1);
  // Relative to the GENIUS's position.
  Vertex gv{};
  gv.x = 100;
  WorldObject genius{};
  genius.vertex1 = &gv;
  dv()->genius = &genius;
  EXPECT_EQ(db_place_sel(dv(), &thing, 1), 1);
  // The GENIUS's position is added to the row's own: 5632 + 100 = 5732.
  EXPECT_EQ(v.x, 5632 + 100);
}

TEST_F(Databases, PlaceSelSaturatesPositionsOutOfRange) {
  ASSERT_EQ(read("1e300,-1e300\n", "POS_X; POS_Y;"), 2) << "no real form: one count for each field";
  clean_world();
  // These numbers are read without a report. The limit applies on placing, as 9999999999 * 1024 is
  // far above INT32_MAX.
  ASSERT_EQ(read("9999999999,-9999999999\n", "POS_X; POS_Y;"), 0);
  Vertex v{};
  WorldObject thing{};
  thing.vertex1 = &v;
  EXPECT_EQ(db_place_sel(dv(), &thing, 1), 1);
  EXPECT_EQ(v.x, INT32_MAX);
  EXPECT_EQ(v.y, INT32_MIN);
}

TEST_F(Databases, TheSelectionKeepsItsLengthWhenTheDatabaseGrows) {
  ASSERT_EQ(read("a\nb\n", "STRING s1;"), 0);
  ASSERT_EQ(dv()->selection_count, 2);
  // The selection still has two entries, so a walk bounded by record_count would run past its end.
  db()->record_count = 5;  // as a reload that found more rows would leave it
  EXPECT_EQ(db_select(dv(), 0, "a"), 0);
  EXPECT_EQ(db_place_sel(dv(), nullptr, 1), -1);
  EXPECT_EQ(db_build(dv()), 1);
}

TEST_F(Databases, StatementsAfterTheBlocksAreRead) {
  EXPECT_EQ(read("a,b\n", "STRING s1; STRING s2;", "STRING after, \"yes\";\nSKILL later { VAL 3; }\n"), 0);
  EXPECT_NE(sym_lookup_typed("after", SYM_STRING), nullptr);
  EXPECT_NE(sym_lookup_typed("later", SYM_SKILL), nullptr);
  // Both are back at 0 after the blocks, so a later script starts outside any database.
  EXPECT_EQ(db_building, 0);
  EXPECT_EQ(sym_scope, 0u);
}

TEST_F(Databases, ViewLinesAreTheStringsOfARecord) {
  ASSERT_EQ(read("a,1,b\nc,2,d\n", "STRING s1; POS_X; STRING s2;"), 0);
  // Arguments are the record and then the field, both from 0, and record 0 is the newest row,
  // "c,2,d". A number field or an index out of range gives null.
  EXPECT_STREQ(db_view_line(dv(), 0, 0)->text, "c");
  EXPECT_STREQ(db_view_line(dv(), 1, 2)->text, "b");
  EXPECT_EQ(db_view_line(dv(), 0, 1), nullptr);
  EXPECT_EQ(db_view_line(dv(), 2, 0), nullptr);
  EXPECT_EQ(db_view_line(dv(), 0, 3), nullptr);
  EXPECT_EQ(db_view_line(nullptr, 0, 0), nullptr);

  // A TEXT bound to the view shows the record at VIEWPOS, one line a STRING column.
  StringDef* slots[3] = {};
  ScreenText text{};
  text.dataview = dv();
  text.strings = slots;
  text.string_count = 3;
  // The view position counts records from 0 in 1024ths, so 1024 is record 1, the row "a,1,b".
  text.viewpos = 1024;
  text.index = 2048;
  scr_text_visible_lines(&text);
  EXPECT_STREQ(slots[0]->text, "a");
  // The number column has no string to show, so its slot stays empty and b keeps the slot of its
  // own field.
  EXPECT_EQ(slots[1], nullptr);
  EXPECT_STREQ(slots[2]->text, "b");
  EXPECT_EQ(text.current, slots[2]);
  // Selecting the first line again takes the lines from the view.
  vm_select_list_element(&text, 1024);
  EXPECT_EQ(text.index, 1024);
  EXPECT_EQ(text.current, slots[0]);
  // Without a view the element itself is shown; an index out of the list is ignored.
  text.dataview = nullptr;
  // List elements count from 1, unlike VIEWPOS: 3 * 1024 selects slots[2].
  vm_select_list_element(&text, 3 * 1024);
  EXPECT_EQ(text.current, slots[2]);
  vm_select_list_element(&text, 4 * 1024);
  // 4 * 1024 lies past the three strings and 1023 is below the first, so both leave index and
  // current as they were.
  vm_select_list_element(&text, 1023);
  EXPECT_EQ(text.index, 3 * 1024);
  text.dataview = dv();
  text.viewpos = 2048;  // past the last record: nothing changes
  // Cleared first, so that any write by the call would show.
  text.current = nullptr;
  scr_text_visible_lines(&text);
  EXPECT_EQ(text.current, nullptr);
}

TEST(DatabaseSplitting, FieldsAndLines) {
  struct FieldCase {
    const char* text;
    Texts fields;
  };
  // A separator yields a field on each side even when they are empty, so "," gives two, but an
  // empty text gives none.
  const FieldCase field_cases[] = {
      {"a,,b", {"a", "", "b"}}, {"a,", {"a", ""}}, {"", {}}, {",", {"", ""}}, {"abc", {"abc"}},
  };
  for (const FieldCase& c : field_cases) {
    SCOPED_TRACE(c.text);
    // The splitter ends each field inside the text it is given, so it works on a copy.
    std::string buffer = c.text;
    Texts got;
    DbFieldSplit split = db_split_fields(buffer.data(), ',');
    for (char* f = db_next_field(&split); f; f = db_next_field(&split)) got.push_back(f);
    EXPECT_EQ(got, c.fields);
  }
  // Two splits taken in turn keep their own places.
  std::string outer_text = "a,b,c", inner_text = "x;y";
  DbFieldSplit outer = db_split_fields(outer_text.data(), ',');
  DbFieldSplit inner = db_split_fields(inner_text.data(), ';');
  Texts interleaved;
  // inner runs out after two fields, so the third round adds only c. A shared position would mix
  // the two texts.
  for (int i = 0; i < 3; ++i)
    for (DbFieldSplit* s : {&outer, &inner})
      if (char* f = db_next_field(s)) interleaved.push_back(f);
  EXPECT_EQ(interleaved, (Texts{"a", "x", "b", "y", "c"}));
  struct LineCase {
    const char* text;
    Texts pieces;
  };
  // The cases agree with one rule: a newline at the head of a piece is dropped, then the piece
  // runs to the next character of the set. In "a\r\n\r\nb", after a, the newline is dropped and \r
  // closes an empty piece, then the next newline is dropped and b follows.
  const LineCase line_cases[] = {
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\nb", {"a", "b"}},
      {"\nb", {"b"}},
      {"", {}},
  };
  for (const LineCase& c : line_cases) {
    SCOPED_TRACE(c.text);
    std::string buffer = c.text;
    // Each call moves the cursor on, so it holds the only state of the split.
    char* cursor = buffer.data();
    Texts got;
    while (char* piece = qsc_split_next(&cursor, "\n\r")) got.push_back(piece);
    EXPECT_EQ(got, c.pieces);
  }
  EXPECT_TRUE(qsc_char_in_set('\t', "\n\t"));
  EXPECT_FALSE(qsc_char_in_set('x', "\n\t"));
}

}  // namespace
