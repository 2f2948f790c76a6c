/*
 * Keeps a table of named script objects, ignoring case, with a kind and a scope for each entry. An
 * insert checks the name through sym_bucket_of, looks for an entry that already has it, then links
 * the new one into two lists: its bucket, which removals over the whole table walk, and its
 * name-index slot, which searches by name walk. Both arrays come with the first sym_insert and
 * stay until sym_sweep_all finds no entry left. The globals below steer each search, so
 * db_building, sym_scope and sym_preferred_kind must be set before the call.
 */
#include "script/base/symbols.h"

#include <array>
#include <cstring>

#include "core/msg.h"
#include "core/options.h"
#include "script/base/skill_cells.h"

Symbol** sym_table = nullptr;
int32_t sym_count = 0;
// The entry the latest sym_insert made, or the one that stood in its way; a removal clears it when
// it points at the freed entry.
Symbol* sym_last = nullptr;
uint8_t db_building = 0;
uint32_t sym_scope = 0;
SymbolKind sym_preferred_kind = 0;

namespace {

// Hash value of each character; 0 makes it invalid in a name.
constexpr std::array<uint8_t, 256> kCharValues = [] {
  std::array<uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c);
  // Both cases get the lower-case value, so W1 and w1 sum to 119 + 49 = 168 and reach the same
  // bucket.
  for (int c = 'a'; c <= 'z'; ++c) {
    t[c] = static_cast<uint8_t>(c);
    t[c - 'a' + 'A'] = static_cast<uint8_t>(c);
  }
  t['_'] = '_';
  return t;
}();

// Which of two kinds keeps a name shared under -V308; kinds 1..19.
constexpr int kKindPrecedence[19] = {4, 4, 4, 4, 1, 1, 1, 2, 1, 1, 1, 3, 1, 0, 1, 1, 1, 1, 2};

int precedence(SymbolKind kind) { return kind >= 1 && kind <= 19 ? kKindPrecedence[kind - 1] : 1; }

// Each byte with ASCII letters in lower case: the name compare looks a byte
// up instead of testing it.
constexpr std::array<uint8_t, 256> kLower = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return t;
}();

inline int lower(const char* s, size_t i) { return kLower[static_cast<unsigned char>(s[i])]; }

bool same_name(const Symbol* s, const char* name) { return sym_compare_nocase(s->name, name) == 0; }

Symbol* head_of(const char* name) {
  Symbol** bucket = sym_bucket_of(name);
  return bucket ? *bucket : nullptr;
}

// The name index: a bucket's walk compares every name that sums alike (a
// map's w1 ... w99999 share a few dozen buckets), so the entries of one name
// are found through a hash of the whole name instead. Its slots hold the
// entries newest first, as the buckets do, so the entries of one name come in
// the same order either way; it doubles as entries are added, and lives and
// goes with the table.
constexpr uint32_t kFirstIndexSlots = 1024;
Symbol** name_index = nullptr;
uint32_t name_index_slots = 0;

// 32-bit FNV-1a over the lower-cased bytes. It must fold letters exactly as sym_compare_nocase
// does, or names that compare equal could land in different slots.
uint32_t hash_of(const char* name) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; name[i]; ++i) h = (h ^ static_cast<uint32_t>(lower(name, i))) * 16777619u;
  return h;
}

Symbol** slot_of(uint32_t hash) { return &name_index[hash & (name_index_slots - 1)]; }

// The first entry of the name, from `from` on along its slot, for which
// wanted(entry) holds.
template <typename F>
Symbol* entry_of_name(const char* name, uint32_t hash, Symbol* from, F wanted) {
  // Different names can share a slot: the stored hash is compared first because that is cheap, and
  // the name compare settles equal hashes.
  for (Symbol* s = from; s; s = s->name_next)
    if (s->name_hash == hash && same_name(s, name) && wanted(s)) return s;
  return nullptr;
}

template <typename F>
Symbol* first_of_name(const char* name, F wanted) {
  if (!name_index) return nullptr;
  uint32_t hash = hash_of(name);
  return entry_of_name(name, hash, *slot_of(hash), wanted);
}

// bucket_link and name_link hold the address of whichever pointer leads to the entry, be it an
// array slot or the next field of the entry before it, so unlink needs no walk. name_hash must be
// set before the call.
void push_front(Symbol* s, Symbol** bucket) {
  s->next = *bucket;
  s->bucket_link = bucket;
  if (s->next) s->next->bucket_link = &s->next;
  *bucket = s;
  Symbol** slot = slot_of(s->name_hash);
  s->name_next = *slot;
  s->name_link = slot;
  if (s->name_next) s->name_next->name_link = &s->name_next;
  *slot = s;
}

// Leaves the entry's memory, sym_count and sym_last to the caller.
void unlink(Symbol* s) {
  *s->bucket_link = s->next;
  if (s->next) s->next->bucket_link = s->bucket_link;
  *s->name_link = s->name_next;
  if (s->name_next) s->name_next->name_link = s->name_link;
}

// Twice the slots once there are more entries than slots. Each old slot's
// entries split between two new slots in their old order. Without memory the
// index keeps its size.
void grow_index() {
  if (static_cast<uint32_t>(sym_count) <= name_index_slots || name_index_slots >= (1u << 30)) return;
  uint32_t old_slots = name_index_slots;
  // Nothing here clears the new slots, so mem_alloc has to hand out zeroed memory for the unused
  // ones to read as empty.
  auto* slots = static_cast<Symbol**>(mem_alloc(2 * size_t{old_slots} * sizeof(Symbol*)));
  if (!slots) return;
  for (uint32_t i = 0; i < old_slots; ++i) {
    // For each half, the address of the pointer that takes the next entry. Appending there keeps
    // the order; pushing at the front would reverse it.
    Symbol** tails[2] = {&slots[i], &slots[i + old_slots]};
    for (Symbol* s = name_index[i]; s;) {
      Symbol* next = s->name_next;
      // With 1024 old slots, hashes 5 and 1029 share slot 5: the first has bit 1024 clear and
      // stays in slot 5, the second has it set and moves to slot 1029.
      Symbol**& tail = tails[(s->name_hash & old_slots) ? 1 : 0];
      s->name_link = tail;
      s->name_next = nullptr;
      *tail = s;
      tail = &s->name_next;
      s = next;
    }
  }
  mem_free(name_index);
  name_index = slots;
  name_index_slots = 2 * old_slots;
}

// The index has to go along with the table, since sym_insert creates both when it finds sym_table
// null.
void free_table_when_empty() {
  if (sym_table && sym_count == 0) {
    sym_table = mem_free(sym_table);
    name_index = mem_free(name_index);
    name_index_slots = 0;
  }
}

// Strings and skills survive any mask; kinds without a case of their own, such as walls, textures
// and actions, count as objects.
bool swept(SymbolKind kind, uint32_t mask) {
  switch (kind) {
    case SYM_FONT:
    case SYM_FLIC:
    case SYM_BMAP:
    case SYM_SOUND:
    case SYM_OVLY:
      return (mask & SYM_SWEEP_RESOURCES) != 0;
    case SYM_STRING:
    case SYM_SKILL:
      return false;
    default:
      return (mask & SYM_SWEEP_OBJECTS) != 0;
  }
}

// Indexed by SymbolKind; null for the codes no kind has.
constexpr const char* kKindPhrases[] = {
    nullptr,           "an object",         "a wall",              "a thing",    "a region",
    "a texture",       "a text",            "a string",            "an action",  "a palette",
    "a font",          "a FLIC",            "a skill",             "a BMAP",     "a way",
    "a sound",         "an overlay",        "an OVLY image",       "a panel",    "a synonym",
    nullptr,           "a database",        "a dataview",          "a feature",  "a model",
    "a number",        "a flag",            "a target",            "a target function", "a vertex",
    "a floor texture", "a ceiling texture", "an object's texture", "a view",
};
static_assert(std::size(kKindPhrases) == SYM_VIEW + 1, "a phrase for every kind code");

bool is_predefined_skill(const char* name) {
  for (const char* skill : vm_predefined_skill_names)
    if (sym_compare_nocase(skill, name) == 0) return true;
  return false;
}

// Two kinds cannot share a name (without -V308).
void report_kind_clash(const Symbol* existing, SymbolKind kind) {
  if (existing->kind == SYM_SKILL && is_predefined_skill(existing->name))
    msg_report_error("%s is a predefined skill and cannot name %s", existing->name, sym_kind_phrase(kind));
  else
    msg_report_error("%s is %s and cannot name %s", existing->name, sym_kind_phrase(existing->kind),
                     sym_kind_phrase(kind));
}

}  // namespace

const char* sym_global_array_name(const char* name) {
  for (const char* array : SYM_GLOBAL_ARRAYS)
    if (sym_compare_nocase(array, name) == 0) return array;
  return nullptr;
}

const char* sym_kind_phrase(SymbolKind kind) {
  const char* phrase = kind < std::size(kKindPhrases) ? kKindPhrases[kind] : nullptr;
  return phrase ? phrase : "a name";
}

// Skips the article: three characters of "an OVLY image", two of "a wall".
const char* sym_kind_noun(SymbolKind kind) {
  const char* phrase = sym_kind_phrase(kind);
  return phrase + (phrase[1] == 'n' ? 3 : 2);
}

// Null equals null and sorts before any string. Comparing wall with WALLS stops at index 4, where
// 0 - 115 gives a negative result.
int sym_compare_nocase(const char* a, const char* b) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (size_t i = 0;; ++i) {
    int ca = lower(a, i), cb = lower(b, i);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

int sym_compare_nocase_n(const char* a, const char* b, size_t n) {
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  for (size_t i = 0; i < n; ++i) {
    int ca = lower(a, i), cb = lower(b, i);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  return 0;
}

// The name is checked even without a table, so null means either a bad name, already reported, or
// no table, which is silent.
Symbol** sym_bucket_of(const char* name) {
  if (!name || !name[0]) {
    msg_report_error("a name is empty");
    return nullptr;
  }
  int sum = 0;
  size_t length = 0;
  for (; name[length]; ++length) {
    uint8_t value = kCharValues[static_cast<unsigned char>(name[length])];
    if (value == 0) {
      msg_report_error("%s is no name: a name holds letters, digits and _ only", name);
      return nullptr;
    }
    if (length < SYM_HASHED_CHARS) sum += value;
  }
  if (length > SYM_MAX_NAME && !opt.compat368) {
    msg_report_error("%s is longer than the %d characters of a name", name, SYM_MAX_NAME);
    return nullptr;
  }
  if (!sym_table) return nullptr;
  // One subtraction, not a modulo: a sum equal to SYM_BUCKETS, or one still too large after it,
  // lands in the last bucket.
  int index = sum > SYM_BUCKETS ? sum - SYM_BUCKETS : sum;
  if (index > SYM_BUCKETS - 1) index = SYM_BUCKETS - 1;
  return &sym_table[index];
}

// The bucket head only tells whether the name's bucket holds anything; the
// entries of the name are met through the name index, in bucket order.
Symbol* sym_find_typed(const char* name, Symbol* head, SymbolKind kind) {
  if (!name || !name[0] || !head) return nullptr;
  // The current scope comes first, so its entry shadows a global one of the same kind. SYM_HIDDEN
  // is ignored on purpose of the search by kind: a hidden entry is still reached this way.
  if (db_building)
    if (Symbol* s = first_of_name(name, [kind](const Symbol* e) { return e->kind == kind && e->scope == sym_scope; }))
      return s;
  return first_of_name(name, [kind](const Symbol* e) { return e->kind == kind && e->scope == 0; });
}

Symbol* sym_find(const char* name, Symbol* head) {
  if (!name || !name[0] || !head) return nullptr;
  if (sym_preferred_kind != 0) {
    Symbol* s = sym_find_typed(name, head, sym_preferred_kind);
    if (s) return s;
  }
  auto visible_in = [](uint32_t scope) {
    return [scope](const Symbol* e) { return e->scope == scope && !(e->flags & SYM_HIDDEN); };
  };
  if (db_building)
    if (Symbol* s = first_of_name(name, visible_in(sym_scope))) return s;
  return first_of_name(name, visible_in(0));
}

Symbol* sym_lookup_typed(const char* name, SymbolKind kind) {
  if (!sym_table || !name || !name[0]) return nullptr;
  return sym_find_typed(name, head_of(name), kind);
}

// Null gives the newest global entry; passing each result back gives the older ones, hidden
// entries included. The entry passed must still be linked, as its name_next carries the walk.
Symbol* sym_next_entry(const char* name, const Symbol* after) {
  if (!sym_table || !name || !name[0]) return nullptr;
  auto global = [](const Symbol* e) { return e->scope == 0; };
  if (after) return entry_of_name(name, after->name_hash, after->name_next, global);
  return head_of(name) ? first_of_name(name, global) : nullptr;
}

Symbol* sym_lookup(const char* name, SymbolKind kind) {
  if (!sym_table || !name || !name[0]) return nullptr;
  Symbol** bucket = sym_bucket_of(name);
  if (!bucket) return nullptr;
  Symbol* r = sym_find(name, *bucket);
  // SYM_ANY accepts even an entry without an object; a definite kind turns that into null without
  // a report.
  if (kind == SYM_ANY) return r;
  // One name may stand for several kinds here, so the wanted kind is fetched directly and the
  // mismatch report below cannot arise.
  if (opt.v308_names) r = sym_find_typed(name, *bucket, kind);
  if (!r || !r->object) return nullptr;
  if (r->kind == kind) return r;
  msg_report_error("%s is %s, and %s is wanted here", name, sym_kind_phrase(r->kind), sym_kind_phrase(kind));
  return nullptr;
}

void* sym_get_object(const char* name, SymbolKind kind) {
  if (!name || !name[0]) return nullptr;
  int32_t errors_before = msg_error_count;
  Symbol* r = sym_lookup(name, kind);
  if (r && r->object) return r->object;
  // A name of another kind is reported by the lookup; once is enough.
  if (msg_error_count == errors_before) msg_report_error("%s names no %s", name, sym_kind_noun(kind));
  return nullptr;
}

// Returns 0 when the entry was added, -1 when the table, the name or an existing entry prevents
// it, and -2 when there is no memory for the entry. The name is copied; the object is kept as a
// pointer.
int sym_insert(const char* name, SymbolKind kind, void* object) {
  sym_last = nullptr;
  if (!sym_table) {
    sym_table = static_cast<Symbol**>(mem_alloc(SYM_BUCKETS * sizeof(Symbol*)));
    name_index = static_cast<Symbol**>(mem_alloc(kFirstIndexSlots * sizeof(Symbol*)));
    // push_front writes to both arrays, so if either is missing both are given up and the next
    // insert starts afresh.
    if (!sym_table || !name_index) {
      sym_table = mem_free(sym_table);
      name_index = mem_free(name_index);
      return -1;
    }
    name_index_slots = kFirstIndexSlots;
  }
  Symbol** bucket = sym_bucket_of(name);
  if (!bucket) return -1;

  Symbol* r = sym_find(name, *bucket);
  sym_last = r;
  bool create_hidden = false;
  if (r && kind != SYM_ANY && r->object && r->kind != kind) {
    if (!opt.v308_names) {
      report_kind_clash(r, kind);
      return -1;
    }
    // The strictly higher rank takes the name: a wall (4) hides an earlier texture (1), while a
    // texture added after a wall starts hidden. On a tie, such as an action and a synonym (both
    // 2), the earlier entry stays visible.
    if (precedence(r->kind) < precedence(kind))
      r->flags |= SYM_HIDDEN;
    else
      create_hidden = true;
    r = sym_find_typed(name, *bucket, kind);
    sym_last = r;
  }
  if (r) {
    // While building, a repeated name is accepted and the newer entry is met before the older one
    // of its scope; regions and actions stay unique.
    if (!db_building) return -1;
    if (kind == SYM_REGION || kind == SYM_ACTION) return -1;
  }

  size_t name_size = std::strlen(name) + 1;
  // Record and name share one block, so a single mem_free releases both.
  Symbol* s = static_cast<Symbol*>(mem_alloc(sizeof(Symbol) + name_size));
  if (!s) return -2;
  s->name = reinterpret_cast<char*>(s + 1);
  std::memcpy(s->name, name, name_size);
  s->scope = db_building ? sym_scope : 0;
  s->kind = kind;
  s->object = object;
  s->flags = create_hidden ? SYM_HIDDEN : 0;
  s->name_hash = hash_of(name);
  push_front(s, bucket);
  sym_last = s;
  ++sym_count;
  grow_index();
  if (const char* array = s->scope == 0 ? sym_global_array_name(name) : nullptr)
    msg_warn("%s names the global array of that name: a field written %s.x is looked up there, never in this %s",
             array, array, sym_kind_noun(kind));
  return 0;
}

// Removes one entry per call, whatever its scope: the newest visible one, or the newest hidden one
// when none is visible.
int sym_delete(const char* name, int mode) {
  if (!sym_table) return -1;
  Symbol** bucket = sym_bucket_of(name);
  if (!bucket || !*bucket) return -1;
  Symbol* s = first_of_name(name, [](const Symbol* e) { return !(e->flags & SYM_HIDDEN); });
  if (!s) s = first_of_name(name, [](const Symbol*) { return true; });
  if (!s) return -1;
  unlink(s);
  if (sym_last == s) sym_last = nullptr;
  if (mode == 1) mem_free(s->object);
  mem_free(s);
  --sym_count;
  return 0;
}

// The name picks the bucket, so the entry must be readable; the walk then compares addresses,
// because other entries may bear the same name.
int sym_delete_entry(Symbol* entry) {
  if (!sym_table || !entry) return -1;
  Symbol** bucket = sym_bucket_of(entry->name);
  if (!bucket) return -1;
  for (Symbol* s = *bucket; s; s = s->next)
    if (s == entry) {
      unlink(entry);
      if (sym_last == entry) sym_last = nullptr;
      mem_free(entry);
      --sym_count;
      return 0;
    }
  return -1;
}

void sym_remove_if(bool (*goes)(const Symbol* entry, const void* context), const void* context) {
  if (!sym_table) return;
  for (int i = 0; i < SYM_BUCKETS; ++i) {
    Symbol* s = sym_table[i];
    while (s) {
      // Read ahead because s may be freed below; for the same reason the callback must not remove
      // entries itself.
      Symbol* next = s->next;
      if (goes(s, context)) {
        unlink(s);
        if (sym_last == s) sym_last = nullptr;
        mem_free(s);
        --sym_count;
      }
      s = next;
    }
  }
}

// SYM_SWEEP_NONE removes no entry, but sym_last is still dropped and an already empty table freed.
void sym_sweep_all(uint32_t mask) {
  if (!(mask & SYM_SWEEP_NONE))
    sym_remove_if([](const Symbol* s, const void* m) { return swept(s->kind, *static_cast<const uint32_t*>(m)); },
                  &mask);
  sym_last = nullptr;
  free_table_when_empty();
}
