/*
 * Drives the symbol table through its calls and checks name comparison, hashing, lookups by kind,
 * hiding, database scopes, sweeps and deletes. The table, its counters and the switches that steer
 * it are global, so the fixture empties and resets them around each of its tests. The short tests
 * pin one rule apiece with hand-picked names. The last one sends thousands of random edits through
 * both the table and a model of plain lists, and compares the two at intervals. The model holds
 * the table's own Symbol pointers, so it must read an entry before the table frees it.
 */
#include "script/base/symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/msg.h"
#include "core/options.h"
#include "script/base/tests/lexer_text.h"

namespace {

class SymbolTable : public ::testing::Test {
 protected:
  // Only the addresses matter. They are not heap blocks, so entries that carry them must be
  // deleted with 0 as the second argument.
  int objects[8] = {};  // stand-in object records

  void SetUp() override {
    reset_reports();
    clear_table();
  }
  // Runs after a failed ASSERT too, so a test that stops with allocation failures armed or a
  // switch set does not spoil the next one.
  void TearDown() override {
    clear_table();
    mem_fail_after(-1);
    reset_reports();
  }
  static void clear_table() {
    // Deletes by the name of the bucket's head until the bucket is empty. The entry that goes may
    // be another of the same name, since visible ones go first, but the bucket still shrinks by
    // one per call.
    if (sym_table)
      for (int i = 0; i < SYM_BUCKETS; ++i)
        while (sym_table[i]) sym_delete(sym_table[i]->name, 0);
    // Removes no entry, but frees the table now that it is empty; the next insert makes a new one.
    sym_sweep_all(SYM_SWEEP_NONE);
    opt.v308_names = 0;
    opt.compat368 = 0;
    db_building = 0;
    sym_scope = 0;
    sym_preferred_kind = 0;
  }
  int bucket_index(const char* name) {
    Symbol** bucket = sym_bucket_of(name);
    return bucket ? static_cast<int>(bucket - sym_table) : -1;
  }
};

TEST(SymbolNames, CompareWithoutRegardToCase) {
  // '[' and '{' are 91 and 123, and 0xC4 and 0xE4 are 196 and 228: both pairs lie 32 apart, just
  // like the two cases of a letter. A fold that flipped that bit without checking for a letter
  // would call them equal.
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
    // Only the sign is compared here, so the result is reduced to -1, 0 or 1 first.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  // The difference is taken after folding: 97 - 98 = -1. Without folding it would be 97 - 66 = 31,
  // with the wrong sign.
  EXPECT_EQ(sym_compare_nocase("a", "B"), 'a' - 'b');
  EXPECT_EQ(sym_compare_nocase_n("if_start", "IF_", 3), 0);
  // "IF" ends inside the limit of 3, so its closing zero is compared with '_' and the two differ.
  // In the next check both names end together before the limit, which counts as equal.
  EXPECT_NE(sym_compare_nocase_n("IF", "IF_", 3), 0);
  EXPECT_EQ(sym_compare_nocase_n("key", "KEY", 10), 0);
  EXPECT_EQ(sym_compare_nocase_n("abc", "abd", 2), 0);
  EXPECT_EQ(sym_compare_nocase_n("x", "y", 0), 0);
}

TEST_F(SymbolTable, NamesAreFoundByKindWithoutRegardToCase) {
  ASSERT_EQ(sym_insert("Door", SYM_SKILL, &objects[0]), 0);
  EXPECT_EQ(sym_last->object, &objects[0]);
  ASSERT_EQ(sym_insert("door1", SYM_WALL, &objects[1]), 0);
  ASSERT_EQ(sym_insert("1door", SYM_THING, &objects[2]), 0);
  // The hash is a sum of the folded characters, so their order does not count: both names give 100
  // + 111 + 111 + 114 + 49 = 485. Entries in one bucket must therefore be told apart by comparing
  // names.
  EXPECT_EQ(bucket_index("door1"), bucket_index("1DOOR"));
  EXPECT_EQ(sym_count, 3);

  EXPECT_EQ(sym_get_object("DOOR", SYM_SKILL), &objects[0]);
  EXPECT_EQ(sym_get_object("DOOR1", SYM_WALL), &objects[1]);
  EXPECT_EQ(sym_get_object("1door", SYM_ANY), &objects[2]);
  EXPECT_EQ(sym_lookup_typed("door", SYM_SKILL)->object, &objects[0]);
  // A typed lookup passes over an entry of another kind without a report, so the error count is
  // still 0 below.
  EXPECT_EQ(sym_lookup_typed("door", SYM_WALL), nullptr);
  EXPECT_EQ(msg_error_count, 0);

  // A lookup of the wrong kind is reported only when the entry has an object.
  EXPECT_EQ(sym_lookup("door1", SYM_SKILL), nullptr);
  EXPECT_EQ(msg_error_count, 1);
  ASSERT_EQ(sym_insert("empty", SYM_TEXT, nullptr), 0);
  EXPECT_EQ(sym_lookup("empty", SYM_SKILL), nullptr);
  EXPECT_EQ(sym_lookup("missing", SYM_SKILL), nullptr);
  EXPECT_EQ(msg_error_count, 1);
  // Here a missing name is an error, whereas sym_lookup just returned null for it; the count goes
  // from 1 to 2.
  EXPECT_EQ(sym_get_object("missing", SYM_SKILL), nullptr);
  EXPECT_EQ(msg_error_count, 2);
}

TEST_F(SymbolTable, InvalidNamesAreReportedAndNotEntered) {
  const char* names[] = {"a-b", "a.b", "", "name with blank", "\xe4pfel", "abcdefghijabcdefghijabcdefghijX"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    reset_reports();
    EXPECT_EQ(sym_insert(name, SYM_SKILL, &objects[0]), -1);
    EXPECT_EQ(msg_error_count, 1);
    // A refused name leaves sym_last null. A repeated definition also returns -1 but sets
    // sym_last, which is how the two can be told apart.
    EXPECT_EQ(sym_last, nullptr);
  }
  EXPECT_EQ(sym_count, 0);
  EXPECT_EQ(sym_insert(nullptr, SYM_SKILL, nullptr), -1);

  // The 31-character name refused above goes in once this switch is set.
  opt.compat368 = 1;
  reset_reports();
  EXPECT_EQ(sym_insert("abcdefghijabcdefghijabcdefghijX", SYM_SKILL, &objects[0]), 0);
  EXPECT_EQ(sym_insert("a_30_character_name_is_allowed", SYM_SKILL, &objects[0]), 0);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(SymbolTable, HashFoldsLongSums) {
  // SetUp leaves no table, and bucket numbers need one; this insert makes it.
  ASSERT_EQ(sym_insert("seed", SYM_SKILL, nullptr), 0);
  EXPECT_EQ(bucket_index("a"), 97);
  // 10 * 97 + 2 * 103 + 104 = 1280, which must still land in the last bucket; with 'i' (105) at
  // the end the sum is 1281.
  EXPECT_EQ(bucket_index((std::string(10, 'a') + "ggh").c_str()), SYM_BUCKETS - 1);  // a sum of exactly 1280
  EXPECT_EQ(bucket_index((std::string(10, 'a') + "ggi").c_str()), 1);  // 1281 folds back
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
  first->object = &objects[0];
  // No new entry is made, and sym_last is moved to the existing one. A repeat of the same kind is
  // no clash, even though the entry already has an object.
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
  ASSERT_EQ(sym_insert("A", SYM_SKILL, &objects[1]), 0);
  EXPECT_TRUE(sym_last->flags & SYM_HIDDEN);
  // A lookup for any kind skips the hidden entry, while the lookups by kind below still reach it.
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
  // An insert can change an older entry: the skill was visible until the wall of that name
  // arrived.
  ASSERT_EQ(sym_insert("B", SYM_WALL, &objects[3]), 0);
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
  // The preferred kind wins even though its entry is hidden: the skill's object comes back, not
  // the wall's.
  EXPECT_EQ(sym_lookup("A", SYM_ANY)->object, &objects[1]);
}

TEST_F(SymbolTable, DatabaseRowsShadowGlobalNames) {
  ASSERT_EQ(sym_insert("T", SYM_THING, &objects[0]), 0);
  ASSERT_EQ(sym_insert("R", SYM_REGION, &objects[1]), 0);
  ASSERT_EQ(sym_insert("Act", SYM_ACTION, &objects[2]), 0);
  // From here on new entries take sym_scope as their scope, and lookups try that scope before the
  // global one.
  db_building = 1;
  sym_scope = 200;
  ASSERT_EQ(sym_insert("T", SYM_THING, &objects[3]), 0);
  EXPECT_EQ(sym_last->scope, 200u);
  // Unlike the thing above, a region or action that exists globally gets no second entry for the
  // row; the insert reports a repeat.
  EXPECT_EQ(sym_insert("R", SYM_REGION, nullptr), -1);
  EXPECT_EQ(sym_insert("act", SYM_ACTION, nullptr), -1);
  EXPECT_EQ(sym_get_object("T", SYM_THING), &objects[3]);
  EXPECT_EQ(sym_get_object("R", SYM_REGION), &objects[1]);  // globals stay visible
  sym_scope = 300;
  EXPECT_EQ(sym_get_object("T", SYM_THING), &objects[0]);
  // With building off sym_scope no longer counts, although it is still 300.
  db_building = 0;
  EXPECT_EQ(sym_get_object("T", SYM_THING), &objects[0]);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(SymbolTable, SweepsByKindClass) {
  const SymbolKind kinds[] = {SYM_STRING, SYM_SKILL, SYM_FONT, SYM_FLIC, SYM_BMAP,
                              SYM_SOUND,  SYM_OVLY,  SYM_WALL, SYM_ACTION, SYM_VIEW};
  // Names carry the number of their kind, so "k2" is the wall, "k7" the string, "k12" the skill
  // and "k13" the bitmap.
  for (SymbolKind kind : kinds) ASSERT_EQ(sym_insert(("k" + std::to_string(kind)).c_str(), kind, nullptr), 0);
  sym_sweep_all(0x208);
  EXPECT_EQ(sym_count, 10);
  // Three of the ten entries go, the wall among them. With the resource bit added five more go,
  // which leaves the string and the skill: they survive both bits and must be deleted by name.
  sym_sweep_all(SYM_SWEEP_OBJECTS);
  EXPECT_EQ(sym_count, 7);
  EXPECT_EQ(sym_lookup_typed("k2", SYM_WALL), nullptr);
  EXPECT_NE(sym_lookup_typed("k13", SYM_BMAP), nullptr);
  sym_sweep_all(SYM_SWEEP_OBJECTS | SYM_SWEEP_RESOURCES);
  EXPECT_EQ(sym_count, 2);
  EXPECT_NE(sym_lookup_typed("k7", SYM_STRING), nullptr);
  EXPECT_NE(sym_lookup_typed("k12", SYM_SKILL), nullptr);
  // The entry inserted last was swept, so sym_last must not go on pointing at it.
  EXPECT_EQ(sym_last, nullptr);

  ASSERT_EQ(sym_delete("k7", 0), 0);
  ASSERT_EQ(sym_delete("K12", 0), 0);
  // Deleting the last entry keeps the empty table; it takes a sweep to free it.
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
  // Must come from mem_alloc, because the delete with 1 hands it back to the allocator.
  void* owned = mem_alloc(16);
  ASSERT_EQ(sym_insert("owned", SYM_TEXT, owned), 0);
  EXPECT_EQ(sym_delete("owned", 1), 0);  // frees the object as well
  // The wall goes although the skill is newer, because the skill is hidden. The second delete then
  // takes the skill, and the third finds nothing.
  EXPECT_EQ(sym_delete("A", 0), 0);
  EXPECT_EQ(sym_lookup_typed("A", SYM_WALL), nullptr);
  EXPECT_NE(sym_lookup_typed("A", SYM_SKILL), nullptr);
  EXPECT_EQ(sym_delete("A", 0), 0);
  EXPECT_EQ(sym_delete("A", 0), -1);
  EXPECT_EQ(sym_count, 0);
}

TEST_F(SymbolTable, OutOfMemoryEntersNothing) {
  // Makes the table before failures are armed, so the failure below concerns only the second
  // entry.
  ASSERT_EQ(sym_insert("first", SYM_WALL, nullptr), 0);
  mem_fail_after(0);
  EXPECT_EQ(sym_insert("second", SYM_WALL, nullptr), -2);
  mem_fail_after(-1);
  EXPECT_EQ(sym_count, 1);
  EXPECT_EQ(sym_lookup_typed("second", SYM_WALL), nullptr);
}

// The entries of each name, newest first, as a plain list per name: what a
// lookup, a delete and a walk over a name's entries must find whatever the
// table does to be quick about it.
struct TableModel {
  // Keyed by the folded name. The entries belong to the table; the model reads their flags and
  // scope through the pointers, so it sees hiding done by later inserts without copying it.
  std::map<std::string, std::vector<Symbol*>> by_name;

  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  static std::string folded(const char* name) {
    std::string f(name);
    for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return f;
  }
  // Asking for an unknown name adds an empty list, which is harmless since size() counts entries
  // and not names.
  std::vector<Symbol*>& of(const char* name) { return by_name[folded(name)]; }
  size_t size() const {
    size_t n = 0;
    for (const auto& [name, entries] : by_name) n += entries.size();
    return n;
  }
  template <typename F>
  Symbol* first(const char* name, F wanted) {
    for (Symbol* s : of(name))
      if (wanted(s)) return s;
    return nullptr;
  }
  Symbol* find(const char* name) {
    if (db_building)
      if (Symbol* s = first(name, [](Symbol* e) { return e->scope == sym_scope && !(e->flags & SYM_HIDDEN); }))
        return s;
    return first(name, [](Symbol* e) { return e->scope == 0 && !(e->flags & SYM_HIDDEN); });
  }
  // Ignores the hidden flag, unlike find: a skill hidden behind a wall is still found by its kind.
  Symbol* find_typed(const char* name, SymbolKind kind) {
    if (db_building)
      if (Symbol* s = first(name, [&](Symbol* e) { return e->kind == kind && e->scope == sym_scope; })) return s;
    return first(name, [&](Symbol* e) { return e->kind == kind && e->scope == 0; });
  }
  // The entry a delete takes: the first visible one, else the first hidden.
  Symbol* deleted(const char* name) {
    // Scope plays no part: the newest visible entry goes, even one that belongs to another row.
    Symbol* s = first(name, [](Symbol* e) { return !(e->flags & SYM_HIDDEN); });
    return s ? s : first(name, [](Symbol*) { return true; });
  }
  template <typename F>
  void remove_if(F goes) {
    for (auto& [name, entries] : by_name)
      entries.erase(std::remove_if(entries.begin(), entries.end(), goes), entries.end());
  }
};

bool in_scope_300(const Symbol* s, const void*) { return s->scope == 300; }

// Thousands of names (so that the index grows several times), of a few
// kinds, in either case, some of them shadowed in database rows or carrying
// two kinds: after inserts, deletes, sweeps by kind class, a row's entries
// forgotten and the table emptied and made again, every name finds what the
// model's list of its entries says, and its entries come in the model's order.
TEST_F(SymbolTable, EveryNameFindsItsNewestEntryThroughAnyEdits) {
  constexpr int kNames = 6000;
  const SymbolKind kinds[] = {SYM_WALL, SYM_THING, SYM_REGION, SYM_STRING, SYM_SKILL, SYM_BMAP, SYM_ACTION};
  std::vector<std::string> names;
  for (int i = 0; i < kNames; ++i) names.push_back((i % 3 ? "n" : "N") + std::to_string(i));
  // The fixed seed repeats the same run, so a failing step can be reached again.
  std::mt19937 random(80);
  TableModel model;

  auto check_all = [&](int step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(static_cast<size_t>(sym_count), model.size());
    for (int i = 0; i < kNames; ++i) {
      // Even numbers are looked up in lower case, so "N6" is entered but "n6" is asked for.
      std::string name = i % 2 ? names[i] : TableModel::folded(names[i].c_str());
      const char* n = name.c_str();
      Symbol** bucket = sym_table ? sym_bucket_of(n) : nullptr;
      ASSERT_EQ(bucket ? sym_find(n, *bucket) : nullptr, model.find(n)) << n;
      for (SymbolKind kind : {SYM_WALL, SYM_SKILL})
        ASSERT_EQ(sym_lookup_typed(n, kind), model.find_typed(n, kind)) << n;
      std::vector<Symbol*> globals;
      // The walk starts from null and continues from the entry it last returned. It yields only
      // global entries, hidden ones included, so the model leaves out those with a scope.
      for (Symbol* s = sym_next_entry(n, nullptr); s; s = sym_next_entry(n, s)) globals.push_back(s);
      std::vector<Symbol*> wanted;
      for (Symbol* s : model.of(n))
        if (s->scope == 0) wanted.push_back(s);
      ASSERT_EQ(globals, wanted) << n;
    }
  };

  // The model reads the entries before the table frees them.
  auto sweep = [&](uint32_t mask) {
    model.remove_if([mask](Symbol* s) {
      if (s->kind == SYM_STRING || s->kind == SYM_SKILL) return false;
      return (mask & (s->kind == SYM_BMAP ? SYM_SWEEP_RESOURCES : SYM_SWEEP_OBJECTS)) != 0;
    });
    sym_sweep_all(mask);
  };

  for (int step = 0; step < 36000; ++step) {
    // Flips at steps 7500 and 22500, so two kinds per name are allowed only between those steps.
    if (step % 15000 == 7500) opt.v308_names = !opt.v308_names;
    uint32_t roll = random() % 1000;
    const std::string& name = names[random() % kNames];
    const char* n = name.c_str();
    if (step == 12000 || step == 24000) {
      // A release: everything goes, strings and skills by name, and the next
      // insert makes the table again.
      sweep(SYM_SWEEP_OBJECTS | SYM_SWEEP_RESOURCES);
      for (auto& [folded, entries] : model.by_name)
        while (!entries.empty()) {
          // The model picks and drops its entry first, because deleted() reads flags that are gone
          // once sym_delete has run.
          entries.erase(std::find(entries.begin(), entries.end(), model.deleted(folded.c_str())));
          ASSERT_EQ(sym_delete(folded.c_str(), 0), 0);
        }
      sym_sweep_all(SYM_SWEEP_NONE);
      ASSERT_EQ(sym_table, nullptr);
    } else if (roll < 10) {
      // A database row begins or ends.
      db_building = !db_building;
      sym_scope = db_building ? 100 * (1 + random() % 3) : 0;
    } else if (roll < 750) {
      SymbolKind kind = kinds[random() % std::size(kinds)];
      // Only 0 means a new entry, which goes to the front as the newest. After a clash or a repeat
      // the model must stay as it is.
      if (sym_insert(n, kind, random() % 2 ? &objects[random() % 8] : nullptr) == 0)
        model.of(n).insert(model.of(n).begin(), sym_last);
    } else if (roll < 996) {
      // Chosen before the delete, while its flags can still be read; afterwards only the pointer's
      // value is compared.
      Symbol* gone = model.deleted(n);
      ASSERT_EQ(sym_delete(n, 0), gone ? 0 : -1);
      if (gone) model.of(n).erase(std::find(model.of(n).begin(), model.of(n).end(), gone));
    } else if (roll < 998) {
      sweep((random() % 2 ? SYM_SWEEP_OBJECTS : 0) | (random() % 2 ? SYM_SWEEP_RESOURCES : 0));
    } else {
      model.remove_if([](Symbol* s) { return s->scope == 300; });
      sym_remove_if(in_scope_300, nullptr);
    }
    if (step % 3000 == 2999) check_all(step);
    // A failed ASSERT inside check_all leaves only the lambda, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
  check_all(36000);
}

}  // namespace
