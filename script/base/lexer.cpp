#include "script/base/lexer.h"

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/msg.h"
#include "script/base/defines.h"

QscLexer qsc_lexer{};

namespace {

// Translation tables: nonzero for a member, the value being what the
// statement text shows for it.
uint8_t white_table[256];
uint8_t separator_table[256];
bool classes_built = false;

// Reading level used while no parse loop has set up a condition stack.
uint8_t reading_level = 0;

int32_t text_length = 0;    // characters in statement_text
int32_t scanned_count = 0;  // tokens registered so far in the statement being scanned

// Tokens that stand for separators whose byte in the text is overwritten.
char slash_text[] = "/";
char angle_open_text[] = "<";
char angle_close_text[] = ">";

void text_append(char c) {
  if (text_length >= QSC_STATEMENT_TEXT_SIZE - 1) return;
  qsc_lexer.statement_text[text_length++] = c;
  qsc_lexer.statement_text[text_length] = 0;
}

void text_clear() {
  text_length = 0;
  qsc_lexer.statement_text[0] = 0;
}

void register_token(char* where, TokenKind kind) {
  int32_t n = scanned_count;
  qsc_lexer.tokens[n] = where;
  qsc_lexer.kinds[n] = kind;
  if (n < QSC_MAX_TOKENS) scanned_count = n + 1;
  qsc_lexer.tokens[scanned_count] = nullptr;
}

bool condition_skips() { return qsc_lexer.condition && *qsc_lexer.condition != 0; }

// The last byte a comment may look at: the first terminating zero.
char* text_last() { return qsc_lexer.end - 1; }

// Skips a comment to the end of its line: cursor ends after the line feed, or
// on the terminating zero.
void skip_line_comment(char* from) {
  char* p = from;
  char* last = text_last();
  while (p < last && *p != '\n') ++p;
  if (p < last) {
    ++qsc_lexer.line;
    ++p;
  }
  qsc_lexer.cursor = p;
}

// Skips a block comment whose opening "*" is at star; that star may also close it.
void skip_block_comment(char* star) {
  char* p = star;
  char* last = text_last();
  while (p < last) {
    if (p[0] == '*' && p[1] == '/') {
      qsc_lexer.cursor = p + 2;
      return;
    }
    if (*p == '\n') ++qsc_lexer.line;
    ++p;
  }
  qsc_lexer.cursor = last;
}

// One word of the statement; returns the character that stopped it (a
// separator, or 0 for white space and zero bytes).
int word_scan() {
  char* p = qsc_lexer.cursor;
  char* start = p;
  while (white_table[static_cast<uint8_t>(*p)]) {
    if (*p == '\n') {
      ++qsc_lexer.line;
      *p = ' ';
    }
    ++p;
  }
  if (p != start) *start = 0;
  qsc_lexer.cursor = p;
  if (*p == 0) return 0;

  for (;;) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (c == 0) {
      qsc_lexer.cursor = p;
      return 0;
    }
    // A colon that cannot end a label belongs to the word it stands in.
    bool label_colon = c == ':' && qsc_lexer.block_mode == BLOCK_ACTION && scanned_count == 1;
    if (separator_table[c] && (c != ':' || label_colon)) {
      text_append(static_cast<char>(separator_table[c]));
      *p = 0;
      qsc_lexer.cursor = p;
      return c;
    }
    if (white_table[c]) {
      if (c == '\n') ++qsc_lexer.line;
      text_append(static_cast<char>(white_table[c]));
      *p = 0;
      qsc_lexer.cursor = p;
      return 0;
    }
    text_append(static_cast<char>(c));
    if (p == qsc_lexer.cursor) register_token(p, TOK_WORD);
    ++p;
  }
}

QscInnerBlockCloser inner_block_closer = nullptr;

void close_block() {
  if (qsc_lexer.block_mode == BLOCK_ACTION && inner_block_closer && inner_block_closer() == 1) return;
  void (*end_handler)() = qsc_lexer.end_handler;
  if (end_handler) end_handler();
  qsc_lexer.end_handler = nullptr;
  qsc_lexer.body_handler = nullptr;
  qsc_lexer.block_mode = BLOCK_TOP;
}

locale_t c_locale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

QscInnerBlockCloser qsc_set_inner_block_closer(QscInnerBlockCloser closer) {
  QscInnerBlockCloser previous = inner_block_closer;
  inner_block_closer = closer;
  return previous;
}

void qsc_build_char_table(uint8_t* table, const char* keys, const char* values) {
  std::memset(table, 0, 256);
  for (size_t i = 0; keys[i] && values[i]; ++i) table[static_cast<uint8_t>(keys[i])] = static_cast<uint8_t>(values[i]);
}

QscLexer* qsc_lexer_save() {
  auto* saved = static_cast<QscLexer*>(mem_alloc(sizeof(QscLexer)));
  if (saved) std::memcpy(saved, &qsc_lexer, sizeof(QscLexer));
  return saved;
}

void qsc_lexer_restore(QscLexer* saved) {
  if (!saved) return;
  std::memcpy(&qsc_lexer, saved, sizeof(QscLexer));
  mem_free(saved);
}

void qsc_lexer_position(int32_t* line, const char** statement_text) {
  if (line) *line = qsc_lexer.line;
  if (statement_text) *statement_text = qsc_lexer.statement_text;
}

void qsc_init_char_classes() {
  qsc_build_char_table(white_table, " \n\t\r\b\f", " \n    ");
  qsc_build_char_table(separator_table, ":<>,;/{}#\"", ":<>,; {} \"");
  classes_built = true;
  if (!qsc_lexer.condition) qsc_lexer.condition = &reading_level;
  // Installed once: a later start-up must not drop the probes that the
  // interpreter adds beside this one.
  static bool probe_installed = false;
  if (!probe_installed) {
    MsgProbes probes{};
    probes.lexer_position = qsc_lexer_position;
    msg_set_probes(probes);
    probe_installed = true;
  }
}

char* qsc_load_source_file(const char* name, int32_t* length) {
  // file_load_named keeps the name and size for the loader's other readers; it
  // gives null for an empty resource.
  uint8_t* buffer = name && name[0] ? file_load_named(name) : nullptr;
  if (length) *length = buffer ? file_last_size : 0;
  return reinterpret_cast<char*>(buffer);
}

int qsc_begin_source(char* text, int32_t length) {
  QscLexer& lx = qsc_lexer;
  lx.token_required = 1;
  lx.line = 1;
  lx.block_mode = BLOCK_TOP;
  lx.body_handler = nullptr;
  lx.end_handler = nullptr;
  lx.token = nullptr;
  lx.keyword = nullptr;
  msg_reports_armed = 1;
  if (!lx.condition) lx.condition = &reading_level;
  lx.token_count = 0;
  lx.read_index = 0;
  lx.tokens[0] = nullptr;
  lx.last_string = nullptr;
  text_clear();
  if (!text || length <= 0) {
    lx.text = nullptr;
    lx.cursor = nullptr;
    lx.end = nullptr;
    return -1;
  }
  lx.text = text;
  lx.end = text + length + 1;
  *lx.end = 0;
  lx.cursor = text;
  return 0;
}

namespace {
int32_t block_brace_line = 0;
}  // namespace

int32_t qsc_block_opened_line() { return block_brace_line; }

const char* qsc_block_word(BlockMode mode) {
  switch (mode) {
    case BLOCK_THING: return "THING";
    case BLOCK_WALL: return "WALL";
    case BLOCK_ACTOR: return "ACTOR";
    case BLOCK_TEXTURE: return "TEXTURE";
    case BLOCK_TEXT: return "TEXT";
    case BLOCK_ACTION: return "ACTION";
    case BLOCK_REGION: return "REGION";
    case BLOCK_SKILL: return "SKILL";
    case BLOCK_PANEL: return "PANEL";
    case BLOCK_PALETTE: return "PALETTE";
    case BLOCK_SYNONYM: return "SYNONYM";
    case BLOCK_DATABASE: return "DATABASE";
    case BLOCK_OVERLAY: return "OVERLAY";
    case BLOCK_VIEW: return "VIEW";
    default: return nullptr;
  }
}

int qsc_scan_statement() {
  QscLexer& lx = qsc_lexer;
  if (!classes_built) msg_report_error("the script reader's character classes were never built");
  lx.token_count = 0;
  lx.read_index = 0;
  // Each token registered writes the null after it, and every reader stops at
  // token_count: clearing the 512 slots for each statement of a big map would
  // cost more than scanning it.
  lx.tokens[0] = nullptr;
  lx.last_string = nullptr;
  text_clear();
  scanned_count = 0;
  if (!lx.end || !lx.cursor || lx.cursor >= lx.end) {
    lx.cursor = lx.end;
    return -1;
  }

  for (;;) {
    int c = word_scan();
    switch (c) {
      case 0:
        if (lx.cursor >= lx.end) {
          // A text may end inside a block: its end handler does not run, which
          // loses nothing but for an action, whose jumps stay unlinked.
          if (lx.block_mode == BLOCK_ACTION) {
            text_clear();
            for (const char* p = "the text ends inside an ACTION or RULES block"; *p; ++p) text_append(*p);
            msg_report_error("a } is missing: the ACTION block opened at line %d is still open where the text ends",
                             block_brace_line);
          }
          scanned_count = 0;
          lx.token_count = 0;
          lx.read_index = 0;
          lx.tokens[0] = nullptr;
          return -1;
        }
        ++lx.cursor;
        continue;
      case ';':
        ++lx.cursor;
        break;
      case ',':
        ++lx.cursor;
        continue;
      case '"': {
        char* start = lx.cursor + 1;
        lx.cursor = start;
        register_token(start, TOK_STRING);
        qsc_read_string_literal();
        lx.last_string = start;
        continue;
      }
      case '#':
        skip_line_comment(lx.cursor + 1);
        continue;
      case '/': {
        char next = lx.cursor[1];
        if (next == '/') {
          skip_line_comment(lx.cursor + 2);
        } else if (next == '*') {
          skip_block_comment(lx.cursor + 1);
        } else {
          if (text_length > 0) lx.statement_text[text_length - 1] = '/';
          register_token(slash_text, TOK_WORD);
          ++lx.cursor;
        }
        continue;
      }
      case '<':
        register_token(angle_open_text, TOK_ANGLE_OPEN);
        ++lx.cursor;
        continue;
      case '>':
        if (scanned_count > 0) lx.kinds[scanned_count - 1] = TOK_FILE_NAME;
        register_token(angle_close_text, TOK_ANGLE_CLOSE);
        ++lx.cursor;
        continue;
      case ':':  // only a label colon comes back as a separator
        lx.kinds[0] = TOK_LABEL;
        ++lx.cursor;
        break;
      case '{':
        ++lx.cursor;
        if (condition_skips()) break;
        if (lx.block_mode == BLOCK_ACTION) {
          lx.block_open = 1;
        } else if (lx.block_mode == BLOCK_TOP) {
          lx.block_mode = BLOCK_HEADER;
          block_brace_line = lx.line;
        } else {
          const char* word = qsc_block_word(lx.block_mode);
          // Only IF, WHILE and ELSE in an action open a block within a block.
          msg_report_error("a { inside this block opens nothing: a } is missing before it (the %s block opened at "
                           "line %d is still open), or the { is one too many",
                           word ? word : "", block_brace_line);
          lx.body_handler = nullptr;
          lx.end_handler = nullptr;
          lx.block_mode = BLOCK_HEADER;
          block_brace_line = lx.line;
        }
        break;
      case '}':
        ++lx.cursor;
        if (scanned_count > 0) msg_report_error("the statement before this } lacks its ;");
        if (!condition_skips()) close_block();
        break;
      default:  // cannot happen: every separator has its case
        ++lx.cursor;
        continue;
    }
    break;
  }
  lx.token_count = scanned_count;
  lx.read_index = 0;
  lx.statement_text[text_length] = 0;
  return 0;
}

void qsc_read_string_literal() {
  QscLexer& lx = qsc_lexer;
  char* read = lx.cursor;
  char* write = read;
  char* first = read;
  // The statement text shows the literal as written, on one line.
  auto show = [](char c) { text_append(c == '\n' || c == '\r' ? ' ' : c); };
  for (;;) {
    char c = *read;
    if (c == 0) break;  // an unclosed string runs to the end of the text
    if (c == '\n') {
      ++lx.line;
      show(c);
      *write++ = c;
      ++read;
      continue;
    }
    if (c == '\\') {
      char next = read[1];
      show(c);
      if (next == 0) {  // a backslash at the very end stands for itself
        *write++ = c;
        ++read;
        break;
      }
      if (next == '\n') ++lx.line;
      show(next);
      *write++ = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
      read += 2;
      continue;
    }
    if (c == '"') {
      if (read > first && read[-1] == '\\') {
        show(c);
        *write++ = c;
        ++read;
        continue;
      }
      text_append('"');
      *read = 0;
      *write = 0;
      lx.cursor = read + 1;
      return;
    }
    show(c);
    *write++ = c;
    ++read;
  }
  *write = 0;
  lx.cursor = read;
}

const char* qsc_next_token_raw() {
  QscLexer& lx = qsc_lexer;
  while (lx.read_index < lx.token_count && lx.read_index < QSC_MAX_TOKENS) {
    int32_t i = lx.read_index++;
    TokenKind kind = lx.kinds[i];
    if (kind == TOK_ANGLE_OPEN || kind == TOK_ANGLE_CLOSE) continue;
    const char* word = lx.tokens[i];
    if (!word) return nullptr;
    lx.token_kind = kind;
    if (kind == TOK_STRING || lx.no_substitution) return word;
    return qsc_substitute_define(word);
  }
  return nullptr;
}

namespace {

int no_token_left(bool report) {
  QscLexer& lx = qsc_lexer;
  lx.token = nullptr;
  if (report && lx.token_required == 1) {
    if (lx.keyword)
      msg_report_error("the statement ends too soon: %s needs one more word", lx.keyword);
    else
      msg_report_error("the statement ends too soon: one more word is needed");
  }
  lx.token_required = 1;
  lx.number_fixed = 0;
  lx.number_int = 0;
  lx.number_real = 0;
  return -1;
}

// The value of a plain decimal word ("-12", "3.25") when it has at most 15
// digits and 22 after the point: the digits and the power of ten are then
// exact doubles and their quotient is rounded once, as strtod rounds it.
// False for any other word, which strtod reads.
bool plain_decimal(const char* word, double* value) {
  static constexpr double kTens[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = word;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint64_t digits = 0;
  int count = 0, after_point = 0;
  bool point = false, any = false;
  for (;; ++p) {
    if (*p >= '0' && *p <= '9') {
      any = true;
      if (digits == 0 && *p == '0') {
        if (point) ++after_point;
        continue;
      }
      if (++count > 15) return false;
      digits = digits * 10 + static_cast<uint64_t>(*p - '0');
      if (point) ++after_point;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (*p || !any || after_point > 22) return false;
  double v = static_cast<double>(digits) / kTens[after_point];
  *value = negative ? -v : v;
  return true;
}

int read_number_form(int form) {
  QscLexer& lx = qsc_lexer;
  const char* word = qsc_next_token_raw();
  if (!word) return no_token_left(true);
  if (!qsc_check_number(word, form)) {
    msg_report_error(form == QSC_NUMBER_INTEGER ? "%s is not a whole number" : "%s is not a number", word);
    lx.token = nullptr;
    lx.number_fixed = 0;
    lx.number_int = 0;
    lx.number_real = 0;
    lx.token_required = 1;
    return -1;
  }
  lx.token = word;
  if (!plain_decimal(word, &lx.number_real)) lx.number_real = qsc_strtod(word, nullptr);
  lx.number_fixed = qsc_real_to_fixed(lx.number_real);
  lx.number_int = lx.number_fixed >> 10;
  lx.token_required = 1;
  return 0;
}

}  // namespace

int qsc_next_token() {
  const char* word = qsc_next_token_raw();
  if (!word) return no_token_left(true);
  qsc_lexer.token = word;
  qsc_lexer.token_required = 1;
  return 0;
}

const char* qsc_next_token_optional() {
  const char* word = qsc_next_token_raw();
  if (!word) {
    no_token_left(false);
    return nullptr;
  }
  qsc_lexer.token = word;
  qsc_lexer.token_required = 1;
  return word;
}

bool qsc_tokens_left() {
  const QscLexer& lx = qsc_lexer;
  for (int32_t i = lx.read_index; i < lx.token_count && i < QSC_MAX_TOKENS; ++i) {
    if (!lx.tokens[i]) return false;
    if (lx.kinds[i] != TOK_ANGLE_OPEN && lx.kinds[i] != TOK_ANGLE_CLOSE) return true;
  }
  return false;
}

int qsc_discard_rest_of_statement() {
  qsc_lexer.read_index = qsc_lexer.token_count;
  return 1;
}

int qsc_read_number() { return read_number_form(QSC_NUMBER_REAL); }
int qsc_read_integer() { return read_number_form(QSC_NUMBER_INTEGER); }

bool qsc_check_number(const char* text, int form) {
  if (!text) return false;
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '+' || *p == '-') ++p;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == '.') {
    if (form == QSC_NUMBER_INTEGER) return false;
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
  }
  return *p == 0;
}

int qsc_join_tokens() {
  QscLexer& lx = qsc_lexer;
  text_clear();
  bool cut = false;
  int32_t last = lx.token_count < QSC_MAX_TOKENS ? lx.token_count : QSC_MAX_TOKENS;
  for (int32_t i = lx.read_index; i < last; ++i) {
    const char* word = lx.tokens[i];
    if (!word) break;
    for (const char* p = word; *p; ++p) {
      if (text_length >= QSC_STATEMENT_TEXT_SIZE - 1) {
        cut = true;
        break;
      }
      text_append(*p);
    }
  }
  lx.read_index = lx.token_count;
  lx.statement_text[text_length] = 0;
  if (cut) {
    msg_report_error("the statement is longer than the %d characters an expression may have",
                     QSC_STATEMENT_TEXT_SIZE - 1);
    return -1;
  }
  return 0;
}

double qsc_strtod(const char* text, char** end) {
  if (!text) {
    if (end) *end = nullptr;
    return 0;
  }
  locale_t locale = c_locale();
  if (locale) return strtod_l(text, end, locale);
  return std::strtod(text, end);
}

int qsc_format_number(char* buffer, size_t size, const char* format, ...) {
  locale_t locale = c_locale();
  locale_t previous = locale ? uselocale(locale) : static_cast<locale_t>(nullptr);
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  if (locale) uselocale(previous);
  return n;
}

int32_t qsc_real_to_fixed(double value) {
  double scaled = std::trunc(value * 1024.0);
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}
