/*
 * Reads a textual patch, whose header gives the size and SHA-256 of the original and of the
 * result, and applies its hunks in one forward pass into a buffer the caller owns. The header is
 * checked against the original before the first hunk is read, and a finished result is then
 * accepted by its digest or by comparison with known bytes. Lines are cut first and split into
 * words and numbers afterwards, so parsing never runs past the given end. Failures in the patch
 * functions leave a fixed text in the caller's message pointer. Index rows, which tie a digest and
 * a size to a name, go through the same word scanner.
 */
#include "core/common/patch_format.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kMagic[] = "VELMORPATCH 1";

struct Line {
  // Points into the patch buffer and is not NUL-terminated, so it is valid only while that buffer
  // is.
  const uint8_t* text;
  size_t length;  // without the line feed and a carriage return before it
  const uint8_t* next;
};

// The line at p, when it ends with a line feed within max characters.
bool take_line(const uint8_t* p, const uint8_t* end, size_t max, Line* line) {
  size_t avail = size_t(end - p);
  // One byte more than max is searched, so that a line of exactly max characters still finds its
  // line feed. A carriage return counts towards max.
  size_t look = avail < max + 1 ? avail : max + 1;
  const void* lf = std::memchr(p, '\n', look);
  if (!lf) return false;
  const uint8_t* nl = static_cast<const uint8_t*>(lf);
  line->text = p;
  line->length = size_t(nl - p);
  if (line->length && nl[-1] == '\r') --line->length;
  line->next = nl + 1;
  return true;
}

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Walks one line from p to end. A failed read may leave p in the middle of a word, so callers give
// up on the whole line.
struct Scanner {
  const uint8_t* p;
  const uint8_t* end;
  void skip_space() {
    while (p < end && is_space(*p)) ++p;
  }
  bool at_end() const { return p == end; }
  // A run of non-space characters, at most max of them.
  bool word(char* out, size_t max) {
    // The buffer needs max + 1 bytes for the terminator. A longer word fails instead of being cut
    // short, and so does one with a NUL inside, which would otherwise end the string early for
    // strcmp.
    skip_space();
    size_t n = 0;
    while (p < end && !is_space(*p)) {
      if (n == max || *p == 0) return false;
      out[n++] = char(*p++);
    }
    out[n] = 0;
    return n > 0;
  }
  // An unsigned decimal number (digits only) not above max.
  bool number(uint64_t max, uint64_t* out) {
    skip_space();
    if (p == end || !is_digit(*p)) return false;
    uint64_t v = 0;
    while (p < end && is_digit(*p)) {
      uint64_t d = uint64_t(*p++ - '0');
      // Tests v * 10 + d <= max without overflowing. With max 25 and v 2, digit 5 gives (25 - 5) /
      // 10 = 2 and passes, while digit 6 gives 19 / 10 = 1 and fails.
      if (v > (max - d) / 10) return false;
      v = v * 10 + d;
    }
    *out = v;
    return true;
  }
};

// Takes a line such as "in", 64 hex digits and a decimal size, with nothing but spaces after it.
bool parse_side(const Line& line, const char* keyword, Sha256Digest* digest, uint64_t* size) {
  Scanner s{line.text, line.text + line.length};
  char word[8], hex[65];
  if (!s.word(word, 7) || std::strcmp(word, keyword) != 0) return false;
  if (!s.word(hex, 64) || !sha256_from_hex(hex, digest)) return false;
  return s.number(PATCH_MAX_SIZE, size) && s.at_end();
}

// "@10 5 3" means: at original offset 10 drop 5 bytes and put in the 3 payload bytes that follow
// the line. The values are limited only by 64 bits here; apply_hunks checks them against the
// actual sizes.
bool parse_hunk(const Line& line, uint64_t* offset, uint64_t* removed, uint64_t* added) {
  Scanner s{line.text, line.text + line.length};
  s.skip_space();
  if (s.at_end() || *s.p != '@') return false;
  ++s.p;
  return s.number(UINT64_MAX, offset) && s.number(UINT64_MAX, removed) && s.number(UINT64_MAX, added) &&
         s.at_end();
}

// Callers may pass a null message when they do not want the reason.
void set(const char** message, const char* text) {
  if (message) *message = text;
}

}  // namespace

int patch_parse_header(const uint8_t** cursor, const uint8_t* end, PatchHeader* header, const char** message) {
  const uint8_t* p = cursor ? *cursor : nullptr;
  if (!p || !end || end < p) {
    set(message, "not an VELMORPATCH 1 file");
    return 0;
  }
  Line line;
  // The first line has to match exactly; even a trailing space changes its length and is refused.
  if (!take_line(p, end, PATCH_HEADER_LINE_MAX, &line) || line.length != sizeof kMagic - 1 ||
      std::memcmp(line.text, kMagic, line.length) != 0) {
    set(message, "not an VELMORPATCH 1 file");
    return 0;
  }
  PatchHeader h;
  if (!take_line(line.next, end, PATCH_HEADER_LINE_MAX, &line) ||
      !parse_side(line, "in", &h.in_digest, &h.in_size)) {
    set(message, "bad `in` line");
    return 0;
  }
  if (!take_line(line.next, end, PATCH_HEADER_LINE_MAX, &line) ||
      !parse_side(line, "out", &h.out_digest, &h.out_size)) {
    set(message, "bad `out` line");
    return 0;
  }
  // The header and the cursor are written only once all three lines have parsed, so a failure
  // leaves both as they were. On success the cursor stands at the first hunk.
  if (header) *header = h;
  *cursor = line.next;
  return 1;
}

int patch_parse_header_buf(const uint8_t* data, size_t length, PatchHeader* header, const char** message) {
  const uint8_t* p = data;
  return patch_parse_header(&p, data ? data + length : nullptr, header, message);
}

namespace {

// The header, then the original against it: its size (an absent original has
// none) and its digest. 1, or 0 with *message set.
int parse_against_original(const uint8_t** cursor, const uint8_t* end, size_t original_length, bool have_original,
                           const Sha256Digest& original_digest, PatchHeader* header, const char** message) {
  if (!patch_parse_header(cursor, end, header, message)) return 0;
  // An absent original is accepted only when the patch expects 0 bytes. By this point *header is
  // already filled, even if the function then fails.
  if (original_length != header->in_size || (!have_original && header->in_size)) {
    set(message, "the original is not the size the patch was made against");
    return 0;
  }
  if (!(original_digest == header->in_digest)) {
    set(message, "the original is not the file the patch was made against");
    return 0;
  }
  return 1;
}

}  // namespace

int64_t patch_apply(const uint8_t* patch, size_t patch_length, const uint8_t* original, size_t original_length,
                    uint8_t* out, size_t capacity, const char** message) {
  Sha256Digest digest;
  // An absent original is hashed as empty input, so a patch that creates a file names size 0 and
  // the digest of no bytes.
  sha256_digest(original, original ? original_length : 0, &digest);
  return patch_apply_known(patch, patch_length, original, original_length, digest, out, capacity, message);
}

namespace {

// Every check but the result's digest; the header goes to h.
int64_t apply_hunks(const uint8_t* patch, size_t patch_length, const uint8_t* original, size_t original_length,
                    const Sha256Digest& original_digest, uint8_t* out, size_t capacity, PatchHeader& h,
                    const char** message) {
  const uint8_t* p = patch;
  const uint8_t* end = patch ? patch + patch_length : nullptr;
  if (!parse_against_original(&p, end, original_length, original != nullptr, original_digest, &h, message))
    return -1;
  if (capacity < h.out_size || (!out && h.out_size)) {
    set(message, "no room for the result");
    return -1;
  }
  // read is the first original byte not yet copied or dropped, write the number of result bytes so
  // far. For a 20-byte original, "@10 5 3" copies bytes 0 to 9, adds 3 and leaves read 15 and
  // write 13; the last 5 bytes then bring the result to 18.
  uint64_t read = 0, write = 0;
  while (p < end) {
    Line line;
    uint64_t offset, removed, added;
    if (!take_line(p, end, PATCH_HUNK_LINE_MAX, &line) || !parse_hunk(line, &offset, &removed, &added)) {
      set(message, "bad hunk line");
      return -1;
    }
    // Hunks must come in ascending order without overlap. Testing offset against in_size first
    // keeps the subtraction from wrapping.
    if (offset < read || offset > h.in_size || h.in_size - offset < removed) {
      set(message, "hunk out of order or past the end of the original");
      return -1;
    }
    size_t left = size_t(end - line.next);
    if (added > left) {
      set(message, "hunk payload truncated");
      return -1;
    }
    uint64_t copy = offset - read;
    // write never exceeds out_size, so the difference cannot wrap, and out_size was checked
    // against capacity above. This test therefore keeps both copies inside out.
    if (copy + added > h.out_size - write) {
      set(message, "hunks produce more than the `out` size");
      return -1;
    }
    if (copy) std::memcpy(out + write, original + read, size_t(copy));
    if (added) std::memcpy(out + write + copy, line.next, size_t(added));
    const uint8_t* after = line.next + added;
    // The line feed is required even when nothing is added, so a pure removal is followed by an
    // empty line. The payload itself may hold line feeds, since it is taken by count.
    if (after == end || *after != '\n') {
      set(message, "hunk payload not followed by a line feed");
      return -1;
    }
    read = offset + removed;
    write += copy + added;
    p = after + 1;
  }
  // The untouched tail must fill the result exactly. A patch without hunks thus passes only if
  // both sizes are equal, and copies the original whole.
  uint64_t rest = h.in_size - read;
  if (rest != h.out_size - write) {
    set(message, "hunks do not produce the `out` size");
    return -1;
  }
  if (rest) std::memcpy(out + write, original + read, size_t(rest));
  return int64_t(h.out_size);
}

}  // namespace

int64_t patch_apply_known(const uint8_t* patch, size_t patch_length, const uint8_t* original,
                          size_t original_length, const Sha256Digest& original_digest, uint8_t* out, size_t capacity,
                          const char** message) {
  PatchHeader h;
  // The hunks are written to out before the digest can be checked, so after -1 the buffer may hold
  // a partial or wrong result.
  int64_t size = apply_hunks(patch, patch_length, original, original_length, original_digest, out, capacity, h, message);
  if (size < 0) return -1;
  Sha256Digest digest;
  sha256_digest(out, size_t(size), &digest);
  if (!(digest == h.out_digest)) {
    set(message, "the result does not match the patch's `out` hash");
    return -1;
  }
  return size;
}

int64_t patch_apply_expecting(const uint8_t* patch, size_t patch_length, const uint8_t* original,
                              size_t original_length, const Sha256Digest& original_digest, const uint8_t* expected,
                              size_t expected_length, uint8_t* out, size_t capacity, const char** message) {
  PatchHeader h;
  int64_t size = apply_hunks(patch, patch_length, original, original_length, original_digest, out, capacity, h, message);
  if (size < 0) return -1;
  // Comparing with the expected bytes takes the place of hashing the result; the header's out
  // digest is not consulted here.
  if (size_t(size) != expected_length || (size && std::memcmp(out, expected, size_t(size)) != 0)) {
    set(message, "the result is not the expected text");
    return -1;
  }
  return size;
}

int patch_parse_index_row(const char* line, size_t length, const PatchRowSizes& sizes, PatchIndexLine* row) {
  if (!line || length == 0 || length > PATCH_INDEX_LINE_MAX) return 0;
  // Comments and empty lines give 0 just as malformed rows do, so the caller cannot tell them
  // apart by the return value.
  if (line[0] == '#' || line[0] == '\r' || line[0] == '\n') return 0;
  const uint8_t* text = reinterpret_cast<const uint8_t*>(line);
  Scanner s{text, text + length};
  char hex[65], size_text[24];
  PatchIndexLine r;
  if (!s.word(hex, 64) || !sha256_from_hex(hex, &r.digest)) return 0;
  if (!s.word(size_text, sizeof size_text - 1)) return 0;
  const char* t = size_text;
  bool negative = *t == '-';
  if (*t == '+' || *t == '-') ++t;
  if (!*t) return 0;
  // Accumulated as a negative number, so that INT64_MIN fits.
  int64_t v = 0;
  for (; *t; ++t) {
    if (!is_digit(uint8_t(*t))) return 0;
    int digit = *t - '0';
    // The division rounds towards zero, which makes the limit exact: at -922337203685477580 a
    // further digit 8 reaches INT64_MIN and passes, while 9 is refused.
    if (v < (INT64_MIN + digit) / 10) return 0;
    v = v * 10 - digit;
  }
  if (!negative) {
    // INT64_MIN has no positive counterpart, so negating it would overflow.
    if (v == INT64_MIN) return 0;
    v = -v;
  }
  if (v < sizes.min || v > sizes.max) return 0;
  r.size = v;
  if (!s.word(r.name, PATCH_NAME_MAX)) return 0;
  // The row is stored only when every field is good. Words after the name are ignored.
  if (row) *row = r;
  return 1;
}

int patch_format_index_row(const Sha256Digest& digest, int64_t size, const char* name, char* out, size_t out_size) {
  char hex[SHA256_HEX_SIZE];
  sha256_to_hex(digest, hex);
  int n = std::snprintf(out, out_size, "%s %ld %s\n", hex, long(size), name ? name : "");
  // A row that does not fit gives -1, though out may already hold its cut-off beginning. The count
  // excludes the terminator, so n equal to out_size is already too long.
  return n < 0 || size_t(n) >= out_size ? -1 : n;
}

void patch_file_name(const Sha256Digest& original, char out[PATCH_FILE_NAME_SIZE]) {
  sha256_to_hex(original, out);
  // The 7 bytes include the terminator and start right after the 64 hex digits, over the NUL that
  // ended them.
  std::memcpy(out + 64, ".patch", 7);
}

int patch_check_before_apply(const uint8_t* patch, size_t patch_length, size_t original_length,
                             const Sha256Digest& original_digest, PatchHeader* header, const char** message) {
  PatchHeader h;
  const uint8_t* p = patch;
  // Needs only the original's length and digest, not its bytes, and passes true because an absent
  // original is not told apart here. Hunks are not read, so patch_apply can still fail after this
  // succeeds.
  if (!parse_against_original(&p, patch ? patch + patch_length : nullptr, original_length, true, original_digest,
                              &h, message))
    return 0;
  // Every result byte is an original byte or an added byte of the patch.
  if (h.out_size > h.in_size + uint64_t(patch_length)) {
    set(message, "hunks do not produce the `out` size");
    return 0;
  }
  if (header) *header = h;
  return 1;
}
