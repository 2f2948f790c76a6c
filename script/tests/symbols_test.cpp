/*
 * Checks the script's symbol table: comparing and hashing names, entering them by kind, hiding,
 * database scopes, sweeping and deleting. Table, options, scope and error count are globals, so
 * the fixture clears them around each test. sym_insert answers through its return value, sym_last
 * and the error count together, and the tests read all three, because -1 may mean a bad name or
 * just a name that is already there. Objects are compared by address only.
 */
#include "script/symbols.h"

#include <gtest/gtest.h>

#include <string>

#include "core/msg.h"
#include "core/options.h"
#include "script/tests/script_text.h"

namespace {

class SymbolTable : public ::testing::Test {
 protected:
  int objects[8] = {};  // stand-in object records

  void SetUp() override {
    reset_reports();
    clear_table();
  }
  void TearDown() override {
    clear_table();
    // Lifts the allocation limit, so that a test which ended early cannot make later ones run out
    // of memory.
    mem_fail_after(-1);
    reset_reports();
  }
  static void clear_table() {
    // Deletes by name until the bucket is empty; the entry taken may be another one of the same
    // name than the head, since visible entries go first. The 0 keeps sym_delete from freeing
    // objects, which here are members of the fixture.
    if (sym_table)
      for (int i = 0; i < SYM_BUCKETS; ++i)
        while (sym_table[i]) sym_delete(sym_table[i]->name, 0);
    // Deleting the last entry leaves the bucket array allocated; a sweep over an empty table gives
    // it back and sets sym_table to null.
    sym_sweep_all(SYM_SWEEP_NONE);
    opt.v308_names = 0;
    opt.compat368 = 0;
    db_building = 0;
    sym_scope = 0;
    sym_preferred_kind = 0;
  }
  // The distance from the table's start is the hash itself, which lets tests check it as a number;
  // it needs an existing table.
  int bucket_index(const char* name) {
    Symbol** bucket = sym_bucket_of(name);
    return bucket ? static_cast<int>(bucket - sym_table) : -1;
  }
};

TEST(SymbolNames, CompareWithoutRegardToCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"Door", "DOOR", 0}, {"door1", "door2", -1}, {"abc", "ab", 1}, {"", "", 0},
      {"[", "{", -1},  // only letters fold
      {"\xc4", "\xe4", -1},  // bytes above 127 are not letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    int r = sym_compare_nocase(c.a, c.b);
    // Reduces the result to -1, 0 or 1, as the table gives only the sign.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  // Shows that the difference is taken after folding: unfolded, 'a' - 'B' would be 31 instead of
  // -1.
  EXPECT_EQ(sym_compare_nocase("a", "B"), 'a' - 'b');
  EXPECT_EQ(sym_compare_nocase_n("if_start", "IF_", 3), 0);
  // "IF" ends before the third character, so a word shorter than the prefix does not match it.
  EXPECT_NE(sym_compare_nocase_n("IF", "IF_", 3), 0);
  // A limit beyond both ends is harmless, since the comparison stops at the terminator.
  EXPECT_EQ(sym_compare_nocase_n("key", "KEY", 10), 0);
  EXPECT_EQ(sym_compare_nocase_n("abc", "abd", 2), 0);
  EXPECT_EQ(sym_compare_nocase_n("x", "y", 0), 0);
}

TEST_F(SymbolTable, NamesAreFoundByKindWithoutRegardToCase) {
  ASSERT_EQ(sym_insert("Door", SYM_SKILL, &objects[0]), 0);
  EXPECT_EQ(sym_last->object, &objects[0]);
  ASSERT_EQ(sym_insert("door1", SYM_WALL, &objects[1]), 0);
  ASSERT_EQ(sym_insert("1door", SYM_THING, &objects[2]), 0);
  // The hash adds up the folded characters, so the same letters in another order share a bucket;
  // the lookups below must tell the two names apart within it.
  EXPECT_EQ(bucket_index("door1"), bucket_index("1DOOR"));
  EXPECT_EQ(sym_count, 3);

  EXPECT_EQ(sym_get_object("DOOR", SYM_SKILL), &objects[0]);
  EXPECT_EQ(sym_get_object("DOOR1", SYM_WALL), &objects[1]);
  EXPECT_EQ(sym_get_object("1door", SYM_ANY), &objects[2]);
  EXPECT_EQ(sym_lookup_typed("door", SYM_SKILL)->object, &objects[0]);
  EXPECT_EQ(sym_lookup_typed("door", SYM_WALL), nullptr);
  EXPECT_EQ(msg_error_count, 0);

  // A lookup of the wrong kind is reported only when the entry has an object.
  EXPECT_EQ(sym_lookup("door1", SYM_SKILL), nullptr);
  EXPECT_EQ(msg_error_count, 1);
  ASSERT_EQ(sym_insert("empty", SYM_TEXT, nullptr), 0);
  EXPECT_EQ(sym_lookup("empty", SYM_SKILL), nullptr);
  EXPECT_EQ(sym_lookup("missing", SYM_SKILL), nullptr);
  EXPECT_EQ(msg_error_count, 1);
  // Unlike sym_lookup, which stays silent on a missing name, sym_get_object reports it.
  EXPECT_EQ(sym_get_object("missing", SYM_SKILL), nullptr);
  EXPECT_EQ(msg_error_count, 2);
}

TEST_F(SymbolTable, InvalidNamesAreReportedAndNotEntered) {
  // The last name has 31 characters, one over the limit of 30.
  const char* names[] = {"a-b", "a.b", "", "name with blank", "\xe4pfel", "abcdefghijabcdefghijabcdefghijX"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    reset_reports();
    EXPECT_EQ(sym_insert(name, SYM_SKILL, &objects[0]), -1);
    EXPECT_EQ(msg_error_count, 1);
    EXPECT_EQ(sym_last, nullptr);
  }
  EXPECT_EQ(sym_count, 0);
  EXPECT_EQ(sym_insert(nullptr, SYM_SKILL, nullptr), -1);

  // With compat368 the same 31 characters are accepted.
  opt.compat368 = 1;
  reset_reports();
  EXPECT_EQ(sym_insert("abcdefghijabcdefghijabcdefghijX", SYM_SKILL, &objects[0]), 0);
  EXPECT_EQ(sym_insert("a_30_character_name_is_allowed", SYM_SKILL, &objects[0]), 0);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(SymbolTable, HashFoldsLongSums) {
  // Any entry will do: the fixture released the table, and the first insert creates the one that
  // bucket_index measures against.
  ASSERT_EQ(sym_insert("seed", SYM_SKILL, nullptr), 0);
  EXPECT_EQ(bucket_index("a"), 97);
  // 10 * 97 + 2 * 103 + 104 = 1280. This sum goes to the last bucket instead of folding to 0.
  EXPECT_EQ(bucket_index((std::string(10, 'a') + "ggh").c_str()), SYM_BUCKETS - 1);  // a sum of exactly 1280
  EXPECT_EQ(bucket_index((std::string(10, 'a') + "ggi").c_str()), 1);  // 1281 folds back
  // 20 * 122 = 2440, above the table size, so the size is taken off once.
  EXPECT_EQ(bucket_index("zzzzzzzzzzzzzzzzzzzz"), 20 * 122 - SYM_BUCKETS);
  // Only the first 20 characters count; the rest still tell names apart.
  const char* a = "aaaaaaaaaaaaaaaaaaaab";
  const char* b = "aaaaaaaaaaaaaaaaaaaac";
  EXPECT_EQ(bucket_index(a), bucket_index(b));
  ASSERT_EQ(sym_insert(a, SYM_WALL, &objects[0]), 0);
  ASSERT_EQ(sym_insert(b, SYM_WALL, &objects[1]), 0);
  EXPECT_EQ(sym_get_object(a, SYM_WALL), &objects[0]);
  EXPECT_EQ(sym_get_object(b, SYM_WALL), &objects[1]);
}

TEST_F(SymbolTable, SecondDefinitionReusesTheFirstEntry) {
  ASSERT_EQ(sym_insert("A", SYM_WALL, nullptr), 0);
  Symbol* first = sym_last;
  // The object is filled in after the insert, as a definition may enter its name before its record
  // exists.
  first->object = &objects[0];
  // A repeat of the same name and kind gives -1 without a report, and sym_last points at the
  // earlier entry, so a caller can go on with that one.
  EXPECT_EQ(sym_insert("a", SYM_WALL, nullptr), -1);
  EXPECT_EQ(sym_last, first);
  EXPECT_EQ(sym_count, 1);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(SymbolTable, KindClashIsAnErrorUnlessNamesMayCarryTwoKinds) {
  ASSERT_EQ(sym_insert("A", SYM_WALL, &objects[0]), 0);
  EXPECT_EQ(sym_insert("A", SYM_SKILL, &objects[1]), -1);
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_EQ(sym_count, 1);

  // The wall outranks the skill: the new skill entry is hidden.
  opt.v308_names = 1;
  reset_reports();
  // The insert succeeds although the entry is hidden. Hidden means passed over by a lookup of any
  // kind; asking for the skill by its kind still finds it.
  ASSERT_EQ(sym_insert("A", SYM_SKILL, &objects[1]), 0);
  EXPECT_TRUE(sym_last->flags & SYM_HIDDEN);
  EXPECT_EQ(sym_lookup("A", SYM_ANY)->object, &objects[0]);
  EXPECT_EQ(sym_lookup("A", SYM_SKILL)->object, &objects[1]);
  EXPECT_EQ(sym_lookup_typed("A", SYM_SKILL)->object, &objects[1]);
  // A second skill of that name is the hidden one again.
  Symbol* hidden = sym_last;
  EXPECT_EQ(sym_insert("A", SYM_SKILL, nullptr), -1);
  EXPECT_EQ(sym_last, hidden);

  // The other way round the existing skill loses.
  ASSERT_EQ(sym_insert("B", SYM_SKILL, &objects[2]), 0);
  Symbol* skill = sym_last;
  ASSERT_EQ(sym_insert("B", SYM_WALL, &objects[3]), 0);
  // The flag is put on the older entry here, so a later insert can change how an existing symbol
  // is found.
  EXPECT_TRUE(skill->flags & SYM_HIDDEN);
  EXPECT_FALSE(sym_last->flags & SYM_HIDDEN);
  EXPECT_EQ(sym_lookup("B", SYM_ANY)->object, &objects[3]);

  // Equal precedence: the newcomer is hidden.
  ASSERT_EQ(sym_insert("C", SYM_TEXTURE, &objects[4]), 0);
  ASSERT_EQ(sym_insert("C", SYM_TEXT, &objects[5]), 0);
  EXPECT_TRUE(sym_last->flags & SYM_HIDDEN);
  EXPECT_EQ(msg_error_count, 0);

  // A preferred kind is tried first by plain lookups.
  sym_preferred_kind = SYM_SKILL;
  // The preference beats hiding: the same lookup gave the wall while sym_preferred_kind was 0.
  EXPECT_EQ(sym_lookup("A", SYM_ANY)->object, &objects[1]);
}

TEST_F(SymbolTable, DatabaseRowsShadowGlobalNames) {
  ASSERT_EQ(sym_insert("T", SYM_THING, &objects[0]), 0);
  ASSERT_EQ(sym_insert("R", SYM_REGION, &objects[1]), 0);
  ASSERT_EQ(sym_insert("Act", SYM_ACTION, &objects[2]), 0);
  db_building = 1;
  sym_scope = 200;
  // Inside a scope the same name and kind make a second entry, stamped with the scope, where
  // outside it would be a repeat. The region and the action below already exist as globals and
  // come back as -1.
  ASSERT_EQ(sym_insert("T", SYM_THING, &objects[3]), 0);
  EXPECT_EQ(sym_last->scope, 200u);
  EXPECT_EQ(sym_insert("R", SYM_REGION, nullptr), -1);
  EXPECT_EQ(sym_insert("act", SYM_ACTION, nullptr), -1);
  EXPECT_EQ(sym_get_object("T", SYM_THING), &objects[3]);
  EXPECT_EQ(sym_get_object("R", SYM_REGION), &objects[1]);  // globals stay visible
  // Another scope does not see the row of scope 200 and falls back to the global entry.
  sym_scope = 300;
  EXPECT_EQ(sym_get_object("T", SYM_THING), &objects[0]);
  db_building = 0;
  EXPECT_EQ(sym_get_object("T", SYM_THING), &objects[0]);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(SymbolTable, SweepsByKindClass) {
  const SymbolKind kinds[] = {SYM_STRING, SYM_SKILL, SYM_FONT, SYM_FLIC, SYM_BMAP,
                              SYM_SOUND,  SYM_OVLY,  SYM_WALL, SYM_ACTION, SYM_VIEW};
  // Each name is built from the number of its kind, so "k2" is the wall and "k13" the bitmap. The
  // literal names below must follow when the enum's numbers change.
  for (SymbolKind kind : kinds) ASSERT_EQ(sym_insert(("k" + std::to_string(kind)).c_str(), kind, nullptr), 0);
  // This mask selects none of the kinds entered here, so all ten stay.
  sym_sweep_all(0x208);
  EXPECT_EQ(sym_count, 10);
  sym_sweep_all(SYM_SWEEP_OBJECTS);
  EXPECT_EQ(sym_count, 7);
  EXPECT_EQ(sym_lookup_typed("k2", SYM_WALL), nullptr);
  EXPECT_NE(sym_lookup_typed("k13", SYM_BMAP), nullptr);
  // The object sweep took three entries; adding the resources takes five more and leaves the
  // string and the skill, which neither class covers.
  sym_sweep_all(SYM_SWEEP_OBJECTS | SYM_SWEEP_RESOURCES);
  EXPECT_EQ(sym_count, 2);
  EXPECT_NE(sym_lookup_typed("k7", SYM_STRING), nullptr);
  EXPECT_NE(sym_lookup_typed("k12", SYM_SKILL), nullptr);
  // The newest entry was swept, so sym_last must not keep pointing at it.
  EXPECT_EQ(sym_last, nullptr);

  ASSERT_EQ(sym_delete("k7", 0), 0);
  ASSERT_EQ(sym_delete("K12", 0), 0);
  // Deleting the last names does not release the table; the sweep does, even with nothing
  // selected.
  EXPECT_NE(sym_table, nullptr);
  sym_sweep_all(SYM_SWEEP_NONE);
  EXPECT_EQ(sym_table, nullptr);
  ASSERT_EQ(sym_insert("again", SYM_WALL, nullptr), 0);  // the table comes back
  EXPECT_EQ(sym_count, 1);
}

TEST_F(SymbolTable, DeleteTakesTheVisibleEntryFirst) {
  opt.v308_names = 1;
  ASSERT_EQ(sym_insert("A", SYM_WALL, &objects[0]), 0);
  ASSERT_EQ(sym_insert("A", SYM_SKILL, &objects[1]), 0);  // hidden
  // Comes from mem_alloc because the delete with 1 below frees it; the fixture's own objects must
  // be deleted with 0.
  void* owned = mem_alloc(16);
  ASSERT_EQ(sym_insert("owned", SYM_TEXT, owned), 0);
  EXPECT_EQ(sym_delete("owned", 1), 0);  // frees the object as well
  // Takes the wall and leaves the hidden skill of the same name, so a second delete succeeds and
  // only the third finds nothing.
  EXPECT_EQ(sym_delete("A", 0), 0);
  EXPECT_EQ(sym_lookup_typed("A", SYM_WALL), nullptr);
  EXPECT_NE(sym_lookup_typed("A", SYM_SKILL), nullptr);
  EXPECT_EQ(sym_delete("A", 0), 0);
  EXPECT_EQ(sym_delete("A", 0), -1);
  EXPECT_EQ(sym_count, 0);
}

TEST_F(SymbolTable, OutOfMemoryEntersNothing) {
  // Creates the table while memory is still available, so the failure below hits the making of an
  // entry.
  ASSERT_EQ(sym_insert("first", SYM_WALL, nullptr), 0);
  mem_fail_after(0);
  // -2 sets lack of memory apart from the -1 of a refused or repeated name.
  EXPECT_EQ(sym_insert("second", SYM_WALL, nullptr), -2);
  mem_fail_after(-1);
  EXPECT_EQ(sym_count, 1);
  EXPECT_EQ(sym_lookup_typed("second", SYM_WALL), nullptr);
}

}  // namespace
