/*
 * Keeps named text values in a linked list and decides, statement by statement, whether script
 * text is parsed or skipped. qsc_preprocess works on a stack of skip flags, where nonzero means
 * skip, and sends DEFINE and UNDEF to the list functions. Word lookups read that same list through
 * qsc_substitute_define. Saving and restoring swap the global list head, so a caller must hand
 * back the list it received from the save.
 */
#include "script/base/defines.h"

#include <cstring>

#include "core/msg.h"
#include "script/base/lexer.h"
#include "script/base/parse_util.h"
#include "script/base/symbols.h"

Define* qsc_define_list = nullptr;

namespace {

// Names match without regard to case, so qsc_add_define reuses the node of "Foo" for "FOO" and the
// first spelling stays.
Define* find_define(const char* name) {
  for (Define* d = qsc_define_list; d; d = d->next)
    if (sym_compare_nocase(d->name, name) == 0) return d;
  return nullptr;
}

void free_node(Define* d) {
  mem_free(d->value);
  mem_free(d);
}

// Reads the name after a directive as written: a define's value must not stand
// in for the name that is tested or removed.
const char* read_directive_name() {
  uint8_t saved = qsc_lexer.no_substitution;
  qsc_lexer.no_substitution = 1;
  int found = qsc_next_token();
  qsc_lexer.no_substitution = saved;
  return found == 0 ? qsc_lexer.token : nullptr;
}

// Dropping to the base level abandons all open blocks at once; the base flag itself is left as it
// was.
int nesting_error(uint8_t** condition, uint8_t* base, const char* reason) {
  msg_report_error("%s", reason);
  *condition = base;
  return -1;
}

}  // namespace

int qsc_preprocess(uint8_t** condition, uint8_t* base) {
  const char* keyword = qsc_lexer.keyword;
  if (!keyword || !condition || !*condition || !base) return 0;
  // A reference to the lexer's own cell, so moving level here also changes which flag the lexer
  // sees.
  uint8_t*& level = *condition;
  if (level < base || level - base >= QSC_CONDITION_LEVELS) level = base;

  if (qsc_same_word(keyword, "endif")) {
    if (level <= base) return nesting_error(condition, base, "this ENDIF closes no IFDEF or IFNDEF");
    --level;
    return 1;
  }
  if (qsc_same_word(keyword, "ifelse")) {
    // A block inside a skipped one must stay skipped in both branches. With the enclosing flag 0,
    // a flag of 1 turns to 0 and back; with it 1, the result is 1.
    bool enclosing_skips = level > base && level[-1] != 0;
    *level = enclosing_skips || *level == 0 ? 1 : 0;
    return 1;
  }
  bool is_ifdef = qsc_same_word(keyword, "ifdef");
  if (is_ifdef || qsc_same_word(keyword, "ifndef")) {
    const char* name = read_directive_name();
    bool defined = name && qsc_is_defined(name);
    if (level - base >= QSC_CONDITION_LEVELS - 1)
      return nesting_error(condition, base, "IFDEF and IFNDEF nest deeper than the script reader follows");
    // For an undefined name, ifdef gives 1 (skip) and ifndef gives 0. Inside skipped text the new
    // level is 1 whatever the name, yet it is still pushed so that its endif has a level to pop.
    uint8_t skip = *level != 0 ? 1 : (defined == is_ifdef ? 0 : 1);
    ++level;
    *level = skip;
    return 1;
  }
  // Tested after the conditionals, which must be counted even in skipped text, and before DEFINE
  // and UNDEF, which must have no effect there.
  if (*level != 0) return 1;

  if (qsc_same_word(keyword, "DEFINE")) {
    qsc_lexer.no_substitution = 1;
    if (qsc_next_token() == 0) {
      const char* name = qsc_lexer.token;
      int32_t kind = qsc_lexer.token_kind;
      qsc_lexer.token_required = 0;
      // Without a value the name stands for itself, with its own token kind.
      const char* value = qsc_next_token_optional();
      if (value)
        kind = qsc_lexer.token_kind;
      else
        value = name;
      qsc_add_define(name, value, kind);
    }
    qsc_lexer.no_substitution = 0;
    return 1;
  }
  if (qsc_same_word(keyword, "UNDEF")) {
    const char* name = read_directive_name();
    if (!name) return -1;
    qsc_remove_define(name);
    return 1;
  }
  return 0;
}

int qsc_add_define(const char* name, const char* value, int kind) {
  if (!name || !value) {
    msg_report_error("a define needs a name");
    return -1;
  }
  if (!name[0] || !value[0]) return -1;
  Define* d = find_define(name);
  if (d && d->origin == DEFINE_LOCKED) return 0;
  // A redefined node keeps its place and its origin, unless the new kind locks it.
  if (d) {
    d->value = mem_free(d->value);
  } else {
    size_t name_size = std::strlen(name) + 1;
    d = static_cast<Define*>(mem_alloc(sizeof(Define) + name_size));
    if (!d) return -1;
    d->name = reinterpret_cast<char*>(d + 1);
    std::memcpy(d->name, name, name_size);
    d->next = qsc_define_list;
    qsc_define_list = d;
    d->origin = db_building ? DEFINE_BY_DATABASE : DEFINE_BY_SCRIPT;
  }
  if (kind == DEFINE_KIND_LOCKED) {
    d->origin = DEFINE_LOCKED;
    d->kind = TOK_WORD;
  } else {
    d->kind = kind;
  }
  size_t value_size = std::strlen(value) + 1;
  d->value = static_cast<char*>(mem_alloc(value_size));
  if (d->value) std::memcpy(d->value, value, value_size);
  return 0;
}

int qsc_remove_define(const char* name) {
  if (!name) return 0;
  Define** link = &qsc_define_list;
  while (*link) {
    Define* d = *link;
    if (sym_compare_nocase(d->name, name) == 0) {
      *link = d->next;
      free_node(d);
    } else {
      link = &d->next;
    }
  }
  return 0;
}

const char* qsc_is_defined(const char* name) {
  if (!name || !name[0]) return nullptr;
  Define* d = find_define(name);
  return d ? d->name : nullptr;
}

const char* qsc_substitute_define(const char* word) {
  if (!word || !word[0]) return word;
  Define* d = find_define(word);
  // A define whose value copy failed leaves the word unchanged. The returned value is not looked
  // up again here.
  if (!d || !d->value) return word;
  qsc_lexer.token_kind = d->kind;
  return d->value;
}

void qsc_save_defines(Define** saved) {
  Define* current = qsc_define_list;
  if (saved) *saved = current;
  // The list is detached first; otherwise qsc_add_define would find the original nodes and change
  // them instead of making copies.
  qsc_define_list = nullptr;
  for (Define* d = current; d; d = d->next)
    if (d->value) qsc_add_define(d->name, d->value, d->origin == DEFINE_LOCKED ? DEFINE_KIND_LOCKED : d->kind);
}

void qsc_restore_defines(Define* saved) {
  qsc_free_defines(DEFINES_FREE_ALL);
  qsc_define_list = saved;
}

void qsc_free_defines(int mode) {
  // link addresses the pointer that leads to the current node, so the head is unlinked like any
  // other node.
  Define** link = &qsc_define_list;
  while (*link) {
    Define* d = *link;
    bool drop = mode == DEFINES_FREE_UNLOCKED   ? d->origin != DEFINE_LOCKED
                : mode == DEFINES_FREE_DATABASE ? d->origin == DEFINE_BY_DATABASE
                                                : true;
    if (drop) {
      *link = d->next;
      free_node(d);
    } else {
      link = &d->next;
    }
  }
}
